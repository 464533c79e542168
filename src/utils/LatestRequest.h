#pragma once

#include <QtGlobal>

namespace VarneloRecovery {

// Tells the answer of the latest request from answers that have gone stale, with one rule:
// an answer counts only when no request was started and nothing was dropped since its own
// request began. (deliverOnMainThread already drops an answer whose receiver is gone.)
// A window starts each request with start() and calls drop() when what the running request
// asked no longer holds: an input it was sent changed, or the test ended.
// Main thread only.
class LatestRequest {
public:
    using Ticket = quint64;

    // A new request; the answers of every earlier one no longer count.
    Ticket start() { return ++m_latest; }
    // The answers of every request started so far no longer count.
    void drop() { ++m_latest; }
    bool isCurrent(Ticket ticket) const { return ticket == m_latest; }

private:
    Ticket m_latest = 0;
};

} // namespace VarneloRecovery
