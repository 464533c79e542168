#pragma once

#include "records/InventoryRecords.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

class QThreadPool;

namespace VarneloRecovery {

struct InstalledMacOS;

// Gathers the Mac's hardware inventory into one snapshot. Keeps no state; every
// builder reads the one system profile and never fails.
class MacInventoryService {
public:
    struct BatteryTelemetry; // defined in BatteryTelemetry.h

    MacInventoryService() = default;
    // systemRoot: where the installed-macOS detector reads "/System" and "/Volumes"
    // ("/" on a Mac; a fixture tree in tests).
    explicit MacInventoryService(QString systemRoot);

    // Runs every command one after another on one task of the application's worker
    // pool and yields the snapshot; the elapsed time counts from this call. Never fails.
    QFuture<InventorySnapshot> scan(QThreadPool* pool) const;
    // The same work on the calling thread; elapsed time counts from startedAtMs
    // (QDateTime::currentMSecsSinceEpoch() when negative).
    InventorySnapshot scanBlocking(qint64 startedAtMs = -1) const;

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
    // Each step that runs commands has a pure overload that takes the command texts.
    static std::optional<BatteryTelemetry> readBatteryTelemetry();
    static InventorySection batterySection(const nlohmann::json& profile,
                                           const std::optional<BatteryTelemetry>& telemetry);

    static InventorySection securitySection();
    static InventorySection securitySection(const QString& sip, const QString& gatekeeper, const QString& fileVault,
                                            const QString& enrollment);
    static bool integrityProtectionEnabled(const QString& csrutilReply);
    static bool fileVaultOn(const QString& fdesetupReply);

    static InventorySection osSection(const InstalledMacOS& installedOS, const QString& architecture);
    static InventorySection osSection(const InstalledMacOS& installedOS, const QString& architecture,
                                      const QString& uptime, const QString& bootRecord);

    static QList<DiagnosticItem> diagnosticItems(const nlohmann::json& profile, const QString& machineName,
                                                 const InventorySection* security,
                                                 const std::optional<BatteryTelemetry>& batteryTelemetry);
    static QList<DiagnosticItem> diagnosticItems(const nlohmann::json& profile, const QString& machineName,
                                                 const InventorySection* security,
                                                 const std::optional<BatteryTelemetry>& batteryTelemetry,
                                                 const QString& biometricReply, const QString& thermalReply);
    static bool smartStatusVerified(const QString& status);

private:
    QString m_systemRoot = QStringLiteral("/");
};

} // namespace VarneloRecovery
