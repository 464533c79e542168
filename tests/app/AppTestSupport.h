#pragma once

#include "FakeGateway.h"
#include "app/VarneloRecoveryApp.h"
#include "gateway/GatewayConfig.h"

#include <chrono>
#include <utility>

namespace VarneloRecovery {

// Reaches the application's state where a test needs it without running the work
// that would fill it.
struct AppTestAccess {
    static void storeSnapshot(VarneloRecoveryApp& app, InventorySnapshot snapshot)
    {
        app.m_hardwareSnapshot = std::move(snapshot);
    }
};

namespace Testing {

// The application's gateway settings for a fake gateway: its root and test CA, no retry waits.
inline GatewayConfig gatewayConfigFor(const FakeGateway& gateway)
{
    GatewayConfig config;
    config.rootUrl = QString::fromStdString(gateway.rootUrl());
    config.caFile = QString::fromStdString(gateway.caFile());
    config.sleeper = [](std::chrono::milliseconds, const std::atomic_bool*) {};
    return config;
}

} // namespace Testing

} // namespace VarneloRecovery
