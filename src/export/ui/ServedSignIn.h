#pragma once

#include "gateway/OrvekRecords.h"
#include "utils/MainThreadDelivery.h"

#include <QFuture>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace VarneloRecovery {

class MacOrvekApiClient;

// The Kelvane sign-in an export window serves: the main window's sign-in as the window was
// last told of it. Each request of the window takes a ticket as it starts, and its reply
// counts only while the window still serves the sign-in of that ticket: a reply that answers
// a sign-in which has ended changes nothing, whoever has signed in since, the same technician
// included. Requests go out with their ticket's cancel flag, which the end of their sign-in
// sets. Main thread only; the flags are shared with the requests on the pool.
class ServedSignIn {
public:
    using Session = std::shared_ptr<const OrvekLoginResponse>;
    struct Ticket {
        Session session;
        std::shared_ptr<const std::atomic_bool> cancel;
    };

    // Serves the client's sign-in of now. `api` must outlive this.
    explicit ServedSignIn(const MacOrvekApiClient& api);

    // The sign-in served; none while signed out.
    const Session& session() const { return m_session; }
    // A sign-in is served and the main window still holds it: only then may a request go out.
    bool signedIn() const;
    Ticket ticket() const { return { m_session, m_cancel }; }
    bool serves(const Ticket& ticket) const { return ticket.session == m_session; }

    // Takes up the client's sign-in of now. When it is another one, the requests sent under
    // the one served until now are cancelled and their replies no longer count. Returns
    // whether it was another one.
    bool follow();
    // Ends the requests under way and every one started later; for the program's end.
    void cancelAll();

    // deliverOnMainThread for a reply to a request that took `ticket`: `handler` gets the
    // finished future while this still serves the ticket's sign-in, else `dropped` runs in its
    // place (to end the busy state the request held), when given. This must outlive `receiver`.
    template <typename T, typename Handler>
    void deliver(
        QFuture<T> future, QObject* receiver, Ticket ticket, std::function<void()> dropped, Handler&& handler) const
    {
        deliverOnMainThread(std::move(future), receiver,
            [this, ticket = std::move(ticket), dropped = std::move(dropped), handler = std::forward<Handler>(handler)](
                QFuture<T> done) mutable {
                if (!serves(ticket)) {
                    if (dropped)
                        dropped();
                    return;
                }
                handler(std::move(done));
            });
    }

private:
    const MacOrvekApiClient& m_api;
    Session m_session;
    std::shared_ptr<std::atomic_bool> m_cancel;
    bool m_ending = false;
};

// Whether two sign-ins are the same technician's: both present, with the same user.
bool sameTechnician(const ServedSignIn::Session& one, const ServedSignIn::Session& other);

} // namespace VarneloRecovery
