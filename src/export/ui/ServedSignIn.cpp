/*
 * Decides whether a request, a reply or an answer still belongs to the sign-in it began under.
 * Sessions are compared by pointer, so a second sign-in of the same technician is a different one.
 * After construction only serve() replaces the served session, and it cancels the reads of the old
 * one before doing so.
 */
#include "export/ui/ServedSignIn.h"

#include "gateway/MacOrvekApiClient.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace VarneloRecovery {

ServedSignIn::ServedSignIn(const MacOrvekApiClient& api)
    : m_api(api)
    , m_session(api.loginSession())
    , m_readsCancel(std::make_shared<std::atomic_bool>(false))
    , m_writesCancel(std::make_shared<std::atomic_bool>(false))
{
}

bool ServedSignIn::signedIn() const { return m_session && m_api.loginSession() == m_session; }

std::function<std::optional<QString>()> ServedSignIn::tokenOf(Session session) const
{
    const MacOrvekApiClient* api = &m_api;
    return [api, session = std::move(session)]() -> std::optional<QString> {
        // Asked again at each call. Holding `session` keeps that object alive, so a later sign-in
        // cannot get the same address and pass for it.
        const Session now = api->loginSession();
        if (!now || now != session)
            return std::nullopt;
        return now->accessToken;
    };
}

ServedSignIn::Change ServedSignIn::serve(Session session, bool signingIn)
{
    Change change { session != m_session, signingIn != m_signingIn };
    m_signingIn = signingIn;
    if (change.served) {
        // What was read under the sign-in that ended is answered for nobody: it ends now.
        cancelReads();
        m_session = std::move(session);
    }
    return change;
}

ServedSignIn::Change ServedSignIn::follow() { return serve(m_api.loginSession(), false); }

ServedSignIn::Change ServedSignIn::awaitSignIn() { return serve(nullptr, true); }

void ServedSignIn::cancelReads()
{
    m_readsCancel->store(true);
    // Requests under way keep the old flag, now set. The new flag starts from the writes' one, so
    // after cancelAll() a read started later is cancelled from the outset.
    m_readsCancel = std::make_shared<std::atomic_bool>(m_writesCancel->load());
}

void ServedSignIn::cancelAll()
{
    m_writesCancel->store(true);
    m_readsCancel->store(true);
}

void ServedSignIn::confirm(
    QMessageBox* alert, QPushButton* confirmButton, QObject* receiver, Ticket ticket, Answers answers) const
{
    QObject::connect(alert, &QMessageBox::finished, alert,
        [this, alert, confirmed = QPointer<QPushButton>(confirmButton), guard = QPointer<QObject>(receiver),
            ticket = std::move(ticket), answers = std::move(answers)] {
            if (!guard)
                return;
            // Answered after the sign-out: what was confirmed would go out for nobody, or
            // under another technician's sign-in.
            const std::function<void()>& answer = !serves(ticket)  ? answers.dropped
                : confirmed && alert->clickedButton() == confirmed ? answers.confirmed
                                                                   : answers.declined;
            if (answer)
                answer();
        });
    alert->open();
}

// Compares the users and not the pointers, as serves() does, so signing out and in again as the
// same user gives true.
bool sameTechnician(const ServedSignIn::Session& one, const ServedSignIn::Session& other)
{
    return one && other && one->user.userId == other->user.userId && one->user.username == other->user.username;
}

} // namespace VarneloRecovery
