/*
 * Fills a gateway configuration from the build settings and supplies the real retry sleeper, which
 * blocks the calling thread until the time is up or the wait is called off.
 */
#include "gateway/GatewayConfig.h"

#include "gateway/BuildSettings.h"

#include <thread>

namespace VarneloRecovery {

GatewayConfig GatewayConfig::fromBuildSettings()
{
    GatewayConfig config;
    config.rootUrl = BuildSettings::gatewayUrl();
    config.caFile = BuildSettings::gatewayCaFile();
    return config;
}

RetrySleeper GatewayConfig::realSleeper()
{
    return [](std::chrono::milliseconds wait, const WaitOver& over) {
        // Short slices so that a cancel or a sign-out ends the wait promptly.
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + wait;
        while (!over()) {
            const auto now = Clock::now();
            if (now >= end)
                return;
            // The last slice is cut to the time left, so a wait of 50 ms sleeps for about 20, 20
            // and 10 ms.
            std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
        }
    };
}

} // namespace VarneloRecovery
