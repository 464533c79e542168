#pragma once

#include "inventory/BatteryTelemetry.h"
#include "records/InventoryRecords.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The readiness diagnostics of a scan, judged from the profile, the security section
// and the battery reading. The overload without replies runs the biometric and thermal
// commands itself.
namespace VarneloRecovery::ReadinessDiagnostics {

QList<DiagnosticItem> diagnosticItems(const nlohmann::json& profile, const QString& machineName,
    const InventorySection* security, const std::optional<BatteryTelemetry>& batteryTelemetry);
QList<DiagnosticItem> diagnosticItems(const nlohmann::json& profile, const QString& machineName,
    const InventorySection* security, const std::optional<BatteryTelemetry>& batteryTelemetry,
    const QString& biometricReply, const QString& thermalReply);
// A drive's SMART status, trimmed, is "Verified" (any case); "Not verified" is not.
bool smartStatusVerified(const QString& status);
// The same for "Failing": a drive that must be reviewed whatever the others report.
bool smartStatusFailing(const QString& status);

} // namespace VarneloRecovery::ReadinessDiagnostics
