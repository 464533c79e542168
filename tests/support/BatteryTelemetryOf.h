#pragma once

#include "inventory/BatteryTelemetry.h"

#include <cstdint>
#include <optional>

namespace VarneloRecovery::Testing {

// A battery registry reading written compactly: capacities in mAh, then the cycle counts.
inline BatteryTelemetry telemetryOf(std::optional<double> design, std::optional<double> full,
    std::optional<double> nominal, std::optional<std::int64_t> cycles = std::nullopt,
    std::optional<std::int64_t> designCycles = std::nullopt)
{
    BatteryTelemetry telemetry;
    telemetry.designCapacity = design;
    telemetry.fullChargeCapacity = full;
    telemetry.nominalChargeCapacity = nominal;
    telemetry.cycleCount = cycles;
    telemetry.designCycleCount = designCycles;
    return telemetry;
}

} // namespace VarneloRecovery::Testing
