#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>

#include <optional>
#include <type_traits>
#include <utility>

namespace VarneloRecovery {

namespace Delivery {

    // Calls `handler` with the finished `done` in the form it takes: the future itself, or the
    // plain result (nothing for QFuture<void>); in the second form a future that ended in an
    // exception calls nothing, as QFuture::then would.
    template <typename T, typename Handler> void hand(Handler& handler, QFuture<T>& done)
    {
        if constexpr (std::is_invocable_v<Handler&, QFuture<T>>) {
            handler(std::move(done));
        } else if constexpr (std::is_void_v<T>) {
            try {
                done.waitForFinished();
            } catch (...) {
                return;
            }
            handler();
        } else {
            std::optional<T> value;
            try {
                value.emplace(done.result());
            } catch (...) {
                return;
            }
            handler(std::move(*value));
        }
    }

} // namespace Delivery

// Calls `handler` on the main thread once `future` has finished, unless `receiver` is gone by then.
// The continuation hangs on the application object, which outlives every window and controller:
// Qt 6.4 asserts (debug) or silently drops (release) a continuation whose own context died first, so
// `future.then(this, ...)` is never used for work that can outlive `this`.
// `handler` takes the finished QFuture<T>, or the plain result (see Delivery::hand).
template <typename T, typename Handler>
void deliverOnMainThread(QFuture<T> future, QObject* receiver, Handler&& handler)
{
    future.then(QCoreApplication::instance(),
        [guard = QPointer<QObject>(receiver), handler = std::forward<Handler>(handler)](QFuture<T> done) mutable {
            if (!guard)
                return;
            Delivery::hand<T>(handler, done);
        });
}

} // namespace VarneloRecovery
