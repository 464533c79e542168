#include "export/ui/ServedSignIn.h"

#include "gateway/MacOrvekApiClient.h"

namespace VarneloRecovery {

ServedSignIn::ServedSignIn(const MacOrvekApiClient& api)
    : m_api(api)
    , m_session(api.loginSession())
    , m_cancel(std::make_shared<std::atomic_bool>(false))
{
}

bool ServedSignIn::signedIn() const { return m_session && m_api.loginSession() == m_session; }

bool ServedSignIn::follow()
{
    Session now = m_api.loginSession();
    if (now == m_session)
        return false;
    // What was sent under the sign-in that ended is answered for nobody: it ends now, and
    // a retry never goes out under a later sign-in's token.
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic_bool>(m_ending);
    m_session = std::move(now);
    return true;
}

void ServedSignIn::cancelAll()
{
    m_ending = true;
    m_cancel->store(true);
}

bool sameTechnician(const ServedSignIn::Session& one, const ServedSignIn::Session& other)
{
    return one && other && one->user.userId == other->user.userId && one->user.username == other->user.username;
}

} // namespace VarneloRecovery
