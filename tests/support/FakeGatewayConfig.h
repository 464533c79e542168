#pragma once

#include "FakeGateway.h"
#include "Patience.h"
#include "gateway/GatewayConfig.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace VarneloRecovery::Testing {

// The clients' settings for a fake gateway: its root and test CA, no retry waits, and
// connection limits that a slow sanitizer build under load never reaches (a test of a
// limit sets its own).
inline GatewayConfig fakeGatewayConfig(const FakeGateway& gateway)
{
    GatewayConfig config;
    config.rootUrl = QString::fromStdString(gateway.rootUrl());
    config.caFile = QString::fromStdString(gateway.caFile());
    config.connectTimeout = config.idleTimeout = config.requestTimeout = std::chrono::milliseconds(patienceMs);
    config.sleeper = [](std::chrono::milliseconds, const WaitOver&) {};
    return config;
}

// A fresh fake gateway, and client settings for it whose retry waits are recorded in
// `waits` instead of slept.
class FakeGatewayTest : public ::testing::Test {
protected:
    GatewayConfig config()
    {
        GatewayConfig c = fakeGatewayConfig(gateway);
        c.sleeper = [this](std::chrono::milliseconds wait, const WaitOver&) { waits.push_back(wait.count()); };
        return c;
    }

    FakeGateway gateway;
    std::vector<long long> waits;
};

} // namespace VarneloRecovery::Testing
