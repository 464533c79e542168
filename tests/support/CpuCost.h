#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>

// What a call costs in CPU time, for tests that tell a linear step from a quadratic one by
// comparing it with a linear reference on the same input. CPU time does not grow while
// the thread waits on a loaded machine, and a ratio does not depend on the machine's speed.
namespace VarneloRecovery::Testing {

inline std::chrono::microseconds threadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

// The cheapest of three calls (noise only ever adds). A call above `hopeless` ends the
// trials: no noise accounts for it.
template <typename Call>
std::chrono::microseconds cheapestRun(
    Call&& call, std::chrono::microseconds hopeless = std::chrono::microseconds::max())
{
    auto cheapest = std::chrono::microseconds::max();
    for (int run = 0; run < 3 && (run == 0 || cheapest <= hopeless); ++run) {
        const auto start = threadCpuTime();
        call();
        cheapest = std::min(cheapest, threadCpuTime() - start);
    }
    return cheapest;
}

} // namespace VarneloRecovery::Testing
