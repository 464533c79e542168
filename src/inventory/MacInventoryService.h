#pragma once

#include "records/InventoryRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace VarneloRecovery {

struct InstalledMacOS;

// Gathers the Mac's hardware inventory into one snapshot. Keeps no state; every
// builder reads the one system profile and never fails.
class MacInventoryService {
public:
    struct BatteryTelemetry; // defined in BatteryTelemetry.h

    MacInventoryService() = default;

    // Runs every command one after another on the application's worker pool.
    // (declared and built with the scan)

    // ---- Lookups over the system profile -------------------------------------------
    // A value of an unexpected JSON type counts as absent everywhere.
    static const nlohmann::json& first(const nlohmann::json& object, const char* key);
    static QString text(const nlohmann::json& object, const QStringList& keys, const QString& fallback);
    static std::optional<QString> textOptional(const nlohmann::json& object, const char* key);
    static std::optional<QString> intText(const nlohmann::json& object, const char* key, const QString& suffix = {});
    static QString humanize(const QString& value);
    static QList<const nlohmann::json*> recursiveDictionaries(const nlohmann::json& value);
    static std::optional<QString> moduleIndexMessage(const QList<InventoryValue>& values);
    static QString knownChassisNumber(const QString& identifier);

    // ---- Identity, firmware, processor, memory, storage, graphics and network -------

    // ---- Battery, security, installed macOS, diagnostics ------------------------------
};

} // namespace VarneloRecovery
