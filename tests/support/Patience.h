#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace VarneloRecovery::Testing {

// How many times its base every deadline of the tests is: VARNELO_TEST_PATIENCE, a whole number
// from 1 (1 when unset), which a machine slower than a busy CI runner sets. The script tests read
// it too, and scripts/test.sh scales CTest's limit for one test by it. A value that is no such
// number ends the program with the reason rather than being guessed at.
inline int patienceFactor()
{
    static const int factor = [] {
        const char* given = std::getenv("VARNELO_TEST_PATIENCE");
        if (!given || !*given)
            return 1;
        char* end = nullptr;
        const long value = std::strtol(given, &end, 10);
        if (*end != '\0' || value < 1 || value > 1000) {
            std::fprintf(stderr, "VARNELO_TEST_PATIENCE must be a whole number from 1 to 1000, not \"%s\"\n", given);
            std::exit(2);
        }
        return static_cast<int>(value);
    }();
    return factor;
}

// How long a test waits for a condition before it fails. A wait ends as soon as its
// condition holds, so this only bounds a failing test: it is far beyond what a sanitizer
// build on two busy cores needs, and below CTest's limit for one test.
inline const int patienceMs = 120000 * patienceFactor();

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
