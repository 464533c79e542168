/*
 * Collects a Mac's hardware and system facts into one snapshot, on a pool worker or on the calling
 * thread; both ways end in scanFrom. There a single system profile is fetched as JSON and handed
 * to the section builders, along with facts read separately. The readiness diagnostics look at the
 * finished security section, so they come after the sections. The snapshot is filled last, when
 * both lists can be moved into it.
 */
#include "inventory/MacInventoryService.h"

#include "inventory/BatterySection.h"
#include "inventory/BatteryTelemetry.h"
#include "inventory/CommandRunner.h"
#include "inventory/HardwareSections.h"
#include "inventory/IdentitySections.h"
#include "inventory/InstalledMacOSDetector.h"
#include "inventory/MacInventoryLookups.h"
#include "inventory/NetworkSection.h"
#include "inventory/ReadinessDiagnostics.h"
#include "inventory/SecuritySections.h"

#include <QDateTime>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace VarneloRecovery {

MacInventoryService::MacInventoryService(QString systemRoot)
    : m_systemRoot(std::move(systemRoot))
{
    if (m_systemRoot.isEmpty())
        m_systemRoot = QStringLiteral("/");
}

QFuture<InventorySnapshot> MacInventoryService::scan(QThreadPool& pool) const
{
    // The duration counts the wait for a free worker too.
    const auto started = std::chrono::steady_clock::now();
    // The task works on its own copy, so this object may be gone before a free worker picks the
    // task up.
    const MacInventoryService service = *this;
    auto work = [service, started] { return service.scanFrom(started); };
    return QtConcurrent::run(&pool, std::move(work));
}

InventorySnapshot MacInventoryService::scanBlocking() const { return scanFrom(std::chrono::steady_clock::now()); }

InventorySnapshot MacInventoryService::scanFrom(std::chrono::steady_clock::time_point started) const
{
    using namespace HardwareSections;
    using namespace IdentitySections;
    using namespace SecuritySections;
    // When the command gives no JSON, an empty object stands in, and the builders find absent keys
    // instead of having no profile at all.
    const nlohmann::json profile = CommandRunner::json(
        QStringLiteral("system_profiler SPHardwareDataType SPPowerDataType SPDisplaysDataType SPNVMeDataType "
                       "SPSerialATADataType SPCameraDataType SPAudioDataType SPAirPortDataType "
                       "SPMemoryDataType -json"))
                                       .value_or(nlohmann::json::object());
    // This is a reference that may point into profile, so profile has to outlive every use of it.
    const nlohmann::json& hardware = MacInventoryLookups::first(profile, "SPHardwareDataType");
    // Read once and shared, so the battery section and the diagnostics judge the same reading.
    const std::optional<BatteryTelemetry> telemetry = readBatteryTelemetry();
    const IdentityFacts facts = identityFacts(hardware);
    const QString architecture = CommandRunner::run(QStringLiteral("uname -m")).stdoutText;
    const InstalledMacOS installedOS = InstalledMacOSDetector(m_systemRoot).detect();

    QList<InventorySection> sections;
    sections.reserve(10);
    sections.append(
        identitySection(hardware, facts.machineName, facts.modelIdentifier, facts.modelNumber, facts.serial));
    sections.append(firmwareSection(hardware));
    sections.append(processorSection(hardware, architecture));
    sections.append(memorySection(profile, hardware));
    sections.append(drivesSection(profile));
    sections.append(graphicsSection(profile));
    sections.append(BatterySection::batterySection(profile, telemetry));
    sections.append(NetworkSection::networkSection(profile));
    sections.append(securitySection());
    sections.append(osSection(installedOS, architecture));

    // Points into the list itself and stays null if no section has the key. Nothing may be
    // appended to or moved out of sections until the diagnostics are built.
    const InventorySection* security = nullptr;
    for (const InventorySection& section : sections) {
        if (section.key == QLatin1String("security")) {
            security = &section;
            break;
        }
    }
    QList<DiagnosticItem> diagnostics
        = ReadinessDiagnostics::diagnosticItems(profile, facts.machineName, security, telemetry);

    InventorySnapshot snapshot;
    snapshot.collectedAt = QDateTime::currentDateTime();
    // Measured on the steady clock, so a change of the system time during the scan does not
    // distort it.
    snapshot.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Without a model number the name stands alone, with no trailing space.
    snapshot.model
        = facts.modelNumber.isEmpty() ? facts.machineName : facts.machineName + QLatin1Char(' ') + facts.modelNumber;
    snapshot.serial = facts.serial;
    snapshot.architecture = architecture;
    snapshot.osVersion = installedOS.fullVersion();
    snapshot.sections = std::move(sections);
    snapshot.diagnostics = std::move(diagnostics);
    return snapshot;
}

} // namespace VarneloRecovery
