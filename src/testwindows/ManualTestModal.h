#pragma once

#include <functional>

class QWidget;

namespace VarneloRecovery {

// Runs test windows as application-modal sessions on the main thread.
//
// A controller shows its window with run(), which returns once the session has
// ended; its finish step calls end() and hands the completion to afterEnd(), so
// the completion runs on a later turn of the main thread, after run() (and the
// controller's present()) have returned.
namespace ManualTestModal {

    // Shows the window application-modal over the parent and blocks in a nested event
    // loop until end() stops it; then hides the window. Main thread only.
    void run(QWidget* window, QWidget* over);
    // Stops the current modal session (if any) and hides the window. Without a window
    // it does nothing. Main thread only.
    void end(QWidget* window);
    // Runs the block once, later, on the main thread, whether or not a session is
    // running. May be called from any thread.
    void schedule(std::function<void()> block);
    // Runs the block on the main thread once the window's session has ended and run()
    // has returned; at once (on a later turn) when no session of that window runs.
    // Main thread only.
    void afterEnd(QWidget* window, std::function<void()> block);
    // True while a session of this window runs.
    bool isRunning(const QWidget* window);

} // namespace ManualTestModal

} // namespace VarneloRecovery
