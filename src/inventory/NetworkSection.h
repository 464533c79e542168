#pragma once

#include "records/InventoryRecords.h"

#include <QString>

#include <nlohmann/json.hpp>

// Physical network adapters: Wi-Fi from the system profile, wired ports from the
// system's list of hardware ports.
namespace VarneloRecovery::NetworkSection {

inline constexpr const char* hardwarePortsCommand = "networksetup -listallhardwareports 2>/dev/null";

// Runs the hardware-port listing for the wired ports.
InventorySection networkSection(const nlohmann::json& profile);
InventorySection networkSection(const nlohmann::json& profile, const QString& hardwarePorts);
QString hardwarePortListing();

} // namespace VarneloRecovery::NetworkSection
