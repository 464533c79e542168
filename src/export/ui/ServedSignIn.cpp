#include "export/ui/ServedSignIn.h"

#include "gateway/MacOrvekApiClient.h"

namespace VarneloRecovery {

ServedSignIn::ServedSignIn(const MacOrvekApiClient& api)
    : m_api(api)
    , m_session(api.loginSession())
    , m_readsCancel(std::make_shared<std::atomic_bool>(false))
    , m_writesCancel(std::make_shared<std::atomic_bool>(false))
{
}

bool ServedSignIn::signedIn() const { return m_session && m_api.loginSession() == m_session; }

bool ServedSignIn::serve(Session session)
{
    if (session == m_session)
        return false;
    // What was read under the sign-in that ended is answered for nobody: it ends now.
    cancelReads();
    m_session = std::move(session);
    return true;
}

bool ServedSignIn::follow()
{
    m_signingIn = false;
    return serve(m_api.loginSession());
}

bool ServedSignIn::awaitSignIn()
{
    m_signingIn = true;
    return serve(nullptr);
}

void ServedSignIn::cancelReads()
{
    m_readsCancel->store(true);
    m_readsCancel = std::make_shared<std::atomic_bool>(m_writesCancel->load());
}

void ServedSignIn::cancelAll()
{
    m_writesCancel->store(true);
    m_readsCancel->store(true);
}

bool sameTechnician(const ServedSignIn::Session& one, const ServedSignIn::Session& other)
{
    return one && other && one->user.userId == other->user.userId && one->user.username == other->user.username;
}

} // namespace VarneloRecovery
