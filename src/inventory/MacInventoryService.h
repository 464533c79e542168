#pragma once

#include "records/InventoryRecords.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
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
    // The same work on the calling thread.
    InventorySnapshot scanBlocking() const;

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

    // The list of objects under the key, or none when absent, of another type or
    // holding anything but objects.
    static const nlohmann::json* objectList(const nlohmann::json& object, const char* key);
    // Decimal text of a JSON number (true and false give "1" and "0"); none for
    // anything else or a number that is not finite.
    static std::optional<QString> numberText(const nlohmann::json& value);

    // ---- Identity, firmware, processor, memory, storage, graphics and network -------

    // What the profile says the Mac is, trimmed; derived once per scan.
    struct IdentityFacts {
        QString machineName;     // never empty: "Mac" at worst
        QString modelIdentifier; // "Not reported" when absent
        QString modelNumber;     // with the chassis-table fallback; may be empty
        QString serial;          // "Not reported" when absent
    };
    static IdentityFacts identityFacts(const nlohmann::json& hardware);

    static constexpr const char* processorBrandCommand = "sysctl -n machdep.cpu.brand_string 2>/dev/null";
    static constexpr const char* hardwarePortsCommand = "networksetup -listallhardwareports 2>/dev/null";

    static InventorySection identitySection(const nlohmann::json& hardware, const QString& machineName,
                                            const QString& modelIdentifier, const QString& modelNumber,
                                            const QString& serial);
    static InventorySection firmwareSection(const nlohmann::json& hardware);
    // Runs the brand-string command unless the architecture is exactly "arm64".
    static InventorySection processorSection(const nlohmann::json& hardware, const QString& architecture);
    // brandText: what the brand-string command printed; not read on "arm64".
    static InventorySection processorSection(const nlohmann::json& hardware, const QString& architecture,
                                             const QString& brandText);
    static QString processorBrandString();

    static InventorySection memorySection(const nlohmann::json& profile, const nlohmann::json& hardware);
    static InventorySection drivesSection(const nlohmann::json& profile);
    static InventorySection graphicsSection(const nlohmann::json& profile);

    // Runs the hardware-port listing for the wired ports.
    static InventorySection networkSection(const nlohmann::json& profile);
    static InventorySection networkSection(const nlohmann::json& profile, const QString& hardwarePorts);
    static QString hardwarePortListing();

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
    // A drive's SMART status, trimmed, is "Verified" (any case); "Not verified" is not.
    static bool smartStatusVerified(const QString& status);
    // The same for "Failing": a drive that must be reviewed whatever the others report.
    static bool smartStatusFailing(const QString& status);

private:
    QString m_systemRoot = QStringLiteral("/");
    InventorySnapshot scanFrom(std::chrono::steady_clock::time_point started) const;
};

} // namespace VarneloRecovery
