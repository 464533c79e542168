#pragma once

#include <chrono>
#include <thread>

namespace VarneloRecovery::Testing {

// How long a test waits for a condition before it fails. A wait ends as soon as its
// condition holds, so this only bounds a failing test: it is far beyond what a sanitizer
// build on two loaded cores needs, and below CTest's limit for one test.
constexpr int patienceMs = 120000;

// Polls `done` every `every` from a thread with no event loop until it holds or `withinMs` has
// passed; says whether it held. The main thread of a Qt test waits with QTest::qWaitFor instead,
// which runs its events.
template <typename Condition>
bool pollUntil(
    Condition done, int withinMs = patienceMs, std::chrono::milliseconds every = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(every);
    }
    return true;
}

} // namespace VarneloRecovery::Testing
