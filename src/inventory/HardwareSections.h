#pragma once

#include "records/InventoryRecords.h"

#include <nlohmann/json.hpp>

// Memory, storage and graphics sections, built from the system profile alone.
namespace VarneloRecovery::HardwareSections {

InventorySection memorySection(const nlohmann::json& profile, const nlohmann::json& hardware);
InventorySection drivesSection(const nlohmann::json& profile);
InventorySection graphicsSection(const nlohmann::json& profile);

} // namespace VarneloRecovery::HardwareSections
