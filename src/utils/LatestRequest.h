#pragma once

#include "utils/MainThreadDelivery.h"

#include <QFuture>
#include <QObject>
#include <QtGlobal>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace VarneloRecovery {

// Tells the answer of the latest request from answers that have gone stale, with one rule:
// an answer counts only when no request was started and nothing was dropped since its own
// request began. A window starts each request with start(), hands its answer back through
// deliver() (or whileLatest() for an answer that comes as a call), and calls drop() when what
// the running request asked no longer holds: an input it was sent changed, or the test ended.
// Main thread only.
class LatestRequest {
public:
    using Ticket = quint64;

    // A new request; the answers of every earlier one no longer count.
    Ticket start() { return ++m_latest; }
    // The answers of every request started so far no longer count.
    void drop() { ++m_latest; }

    // deliverOnMainThread for the answer to the request of `ticket`, by the rule of whileLatest().
    // This must live as long as `receiver` (a field of it, as a rule).
    template <typename T, typename Latest, typename Stale = std::nullptr_t>
    void deliver(QFuture<T> future, QObject* receiver, Ticket ticket, Latest&& latest, Stale&& stale = nullptr) const
    {
        deliverOnMainThread(std::move(future), receiver,
            [this, ticket, latest = std::forward<Latest>(latest), stale = std::forward<Stale>(stale)](
                QFuture<T> done) mutable {
                if (ticket == m_latest)
                    Delivery::hand<T>(latest, done);
                else if constexpr (!std::is_null_pointer_v<std::decay_t<Stale>>)
                    Delivery::hand<T>(stale, done);
            });
    }

    // `latest` wrapped so that it runs only while the request of `ticket` is still the latest;
    // otherwise `stale` runs in its place when given (to free what the answer holds, or to end a
    // busy state it kept). For answers that come as calls (a player's end, another delivery).
    // The wrapper must not outlive this.
    template <typename Latest, typename Stale = std::nullptr_t>
    auto whileLatest(Ticket ticket, Latest&& latest, Stale&& stale = nullptr) const
    {
        return [this, ticket, latest = std::forward<Latest>(latest), stale = std::forward<Stale>(stale)](
                   auto&&... answer) mutable {
            if (ticket == m_latest)
                latest(std::forward<decltype(answer)>(answer)...);
            else if constexpr (!std::is_null_pointer_v<std::decay_t<Stale>>)
                stale(std::forward<decltype(answer)>(answer)...);
        };
    }

private:
    Ticket m_latest = 0;
};

} // namespace VarneloRecovery
