#pragma once

#include "gateway/OrvekRecords.h"
#include "utils/MainThreadDelivery.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMessageBox;
class QPushButton;

namespace VarneloRecovery {

class MacOrvekApiClient;

// The Kelvane sign-in an export window serves: the main window's sign-in as the window was
// last told of it, none while the main window is signed out or still signing in. Each request
// of the window takes a ticket as it starts.
//
// A read (lots, resolve, project lookup, duplicate check) answers only the sign-in it was sent
// under: its reply counts only while the window still serves that sign-in (whoever has signed
// in since, the same technician included), and its cancel flag is set when that sign-in ends.
// A write (commit, upload) that has gone out is followed to its outcome whatever happens to
// the sign-in: its flag is set only when every request of the window ends, and its client
// sends no further attempt, nor waits for one, once its sign-in has ended. Main thread only; the flags are shared
// with the requests on the pool.
class ServedSignIn {
public:
    using Session = std::shared_ptr<const OrvekLoginResponse>;
    struct Ticket {
        Session session;
        std::shared_ptr<const std::atomic_bool> cancel;
    };
    // What news of the main window's sign-in changed.
    struct Change {
        bool served = false; // the sign-in served is another one
        bool signingIn = false; // whether a sign-in is on its way
    };

    // Serves the client's sign-in of now. `api` must outlive this.
    explicit ServedSignIn(const MacOrvekApiClient& api);

    // The sign-in served; none while signed out or signing in.
    const Session& session() const { return m_session; }
    // A sign-in is served and the main window still holds it: only then may a request go out.
    bool signedIn() const;
    // The main window has started a sign-in that has not ended yet.
    bool signingIn() const { return m_signingIn; }
    Ticket ticket() const { return { m_session, m_readsCancel }; }
    Ticket writeTicket() const { return { m_session, m_writesCancel }; }
    bool serves(const Ticket& ticket) const { return ticket.session == m_session; }
    // The bearer token of `session` for a Sheets client, asked before each attempt: none once
    // the main window no longer holds that sign-in, so that nothing goes out after a sign-out
    // and a request made for one technician never carries another's token.
    std::function<std::optional<QString>()> tokenOf(Session session) const;

    // Takes up the client's sign-in of now, the main window's sign-in having ended (whatever
    // its outcome). When it is another one, the reads sent under the one served until now are
    // cancelled and their replies no longer count.
    Change follow();
    // The main window has started a sign-in: until it ends (follow), none is served, whatever
    // the client already holds of it.
    Change awaitSignIn();
    // Ends the reads under way; for the window's close.
    void cancelReads();
    // Ends the requests under way, writes included, and every one started later; for the
    // program's end and a controller that goes.
    void cancelAll();

    // deliverOnMainThread for the reply to a read that took `ticket`: `handler` gets the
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

    // What becomes of a confirmation asked under a sign-in, once it is answered.
    struct Answers {
        std::function<void()> confirmed; // confirmed while the sign-in is still served
        std::function<void()> declined; // cancelled or closed while it is still served
        std::function<void()> dropped; // answered after the sign-in served changed
    };
    // Opens `alert`, asked under `ticket`'s sign-in: once it is answered, one of `answers` runs
    // (`confirmed` when `confirmButton` was clicked), unless `receiver` is gone. Any of them
    // may be left empty.
    void confirm(
        QMessageBox* alert, QPushButton* confirmButton, QObject* receiver, Ticket ticket, Answers answers) const;

    // Sends a read: `request`, given the read's cancel flag, runs on `pool` under the sign-in
    // served now, and its reply is delivered as by deliver().
    template <typename Request, typename Handler>
    void read(
        QThreadPool* pool, QObject* receiver, Request request, std::function<void()> dropped, Handler&& handler) const
    {
        const Ticket signIn = ticket();
        deliver(QtConcurrent::run(
                    pool, [request = std::move(request), cancel = signIn.cancel] { return request(cancel.get()); }),
            receiver, signIn, std::move(dropped), std::forward<Handler>(handler));
    }

private:
    // Serves `session` from now on, a sign-in being on its way or not.
    Change serve(Session session, bool signingIn);

    const MacOrvekApiClient& m_api;
    Session m_session;
    bool m_signingIn = false;
    std::shared_ptr<std::atomic_bool> m_readsCancel;
    const std::shared_ptr<std::atomic_bool> m_writesCancel;
};

// Whether two sign-ins are the same technician's: both present, with the same user.
bool sameTechnician(const ServedSignIn::Session& one, const ServedSignIn::Session& other);

} // namespace VarneloRecovery
