/*
 * Declares the builder of the battery section, which accepts a missing registry reading as an
 * empty optional.
 */
#pragma once

#include "inventory/BatteryTelemetry.h"
#include "records/InventoryRecords.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace VarneloRecovery::BatterySection {

InventorySection batterySection(const nlohmann::json& profile, const std::optional<BatteryTelemetry>& telemetry);

} // namespace VarneloRecovery::BatterySection
