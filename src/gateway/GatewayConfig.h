#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace VarneloRecovery {

// Whether a retry wait is over before its time: the request was cancelled, or the attempt
// it waits for could no longer go out (its sign-in has ended). Asked on the waiting thread.
using WaitOver = std::function<bool()>;
// Waits before a retry. Returns early once over() holds.
using RetrySleeper = std::function<void(std::chrono::milliseconds wait, const WaitOver& over)>;

// Where and how the clients reach the gateway. The program uses fromBuildSettings();
// tests pass a loopback root, a CA made at test time and an instant sleeper.
struct GatewayConfig {
    QString rootUrl; // absolute https address ending in "/"
    QString caFile; // extra CA bundle trusted besides the system's; empty for none
    std::chrono::milliseconds connectTimeout { 35000 };
    std::chrono::milliseconds idleTimeout { 35000 }; // longest silence: no byte received or sent
    std::chrono::milliseconds requestTimeout { 45000 }; // whole request
    // Headers and body of any one reply: the most any operation may receive (lots and
    // categories). Each operation asks for no more than it carries (MacOrvekApiClient,
    // MacSheetsClient), as a reply once read takes from 25 to 90 times its bytes.
    qint64 maximumReplyBytes = qint64(16) * 1024 * 1024;
    RetrySleeper sleeper = realSleeper();

    static GatewayConfig fromBuildSettings();
    static RetrySleeper realSleeper();
};

} // namespace VarneloRecovery
