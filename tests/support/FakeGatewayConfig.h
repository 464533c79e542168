#pragma once

#include "FakeGateway.h"
#include "Patience.h"
#include "gateway/GatewayConfig.h"

#include <QString>

#include <chrono>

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
    config.sleeper = [](std::chrono::milliseconds, const std::atomic_bool*) {};
    return config;
}

} // namespace VarneloRecovery::Testing
