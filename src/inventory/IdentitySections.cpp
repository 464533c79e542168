/*
 * Builds the identity, firmware and processor sections from the profile's hardware object.
 * identityFacts derives the trimmed names and numbers that identitySection takes as parameters, so
 * it has to run before that section can be built from them. firmwareSection needs the hardware
 * object alone. processorSection has two forms: the shorter one may run a shell command for the
 * brand string, then passes its text to the longer one, which only formats and starts no process.
 */
#include "inventory/IdentitySections.h"
#include "inventory/MacInventoryLookups.h"

#include "inventory/CommandRunner.h"
#include "records/LaptopRule.h"

namespace VarneloRecovery {

using MacInventoryLookups::first;
using MacInventoryLookups::knownChassisNumber;
using MacInventoryLookups::numberText;
using MacInventoryLookups::text;

namespace {

    const QString notReported = QStringLiteral("Not reported");

} // namespace

IdentitySections::IdentityFacts IdentitySections::identityFacts(const nlohmann::json& hardware)
{
    // Trimmed: a stray blank around the model identifier would otherwise miss the
    // chassis table and end up in the serial that leaves the Mac.
    IdentityFacts facts;
    // The result cannot be empty even after trimming, because text() passes over blank strings and
    // ends at "Mac".
    facts.machineName
        = text(hardware, { QStringLiteral("machine_name"), QStringLiteral("machine_model") }, QStringLiteral("Mac"))
              .trimmed();
    facts.modelIdentifier = text(hardware, { QStringLiteral("machine_model") }, notReported).trimmed();
    facts.modelNumber = text(hardware, { QStringLiteral("model_number") }, QString()).trimmed();
    // The profile's own number wins. The table needs an exact match, so modelIdentifier must
    // already be set and trimmed: "Macmini9,1" gives A2348, while an identifier it does not list,
    // "Not reported" included, leaves the number empty.
    if (facts.modelNumber.isEmpty())
        facts.modelNumber = knownChassisNumber(facts.modelIdentifier);
    facts.serial = text(hardware, { QStringLiteral("serial_number") }, notReported).trimmed();
    return facts;
}

InventorySection IdentitySections::identitySection(const nlohmann::json& hardware, const QString& machineName,
    const QString& modelIdentifier, const QString& modelNumber, const QString& serial)
{
    QList<InventoryValue> values {
        { QStringLiteral("Manufacturer"), QStringLiteral("Apple") },
        { QStringLiteral("Model"), machineName },
        { QStringLiteral("Model identifier"), modelIdentifier },
        { QStringLiteral("Serial number"), serial },
    };
    // The four rows above always appear; the model number and the UUID have no fallback text, so
    // their rows are left out when empty.
    if (!modelNumber.isEmpty())
        values.append({ QStringLiteral("Model number"), modelNumber });
    const QString uuid = text(hardware, { QStringLiteral("platform_UUID") }, QString());
    if (!uuid.isEmpty())
        values.append({ QStringLiteral("System UUID"), uuid });

    // The icon follows the machine name, not the model identifier.
    const bool laptop = isLaptopModel(machineName);
    return { QStringLiteral("identity"), QStringLiteral("Mac Identity"),
        laptop ? QStringLiteral("laptopcomputer") : QStringLiteral("desktopcomputer"), values, std::nullopt };
}

InventorySection IdentitySections::firmwareSection(const nlohmann::json& hardware)
{
    QList<InventoryValue> values;
    const std::pair<const char*, QString> entries[] = {
        { "boot_rom_version", QStringLiteral("System firmware") },
        { "os_loader_version", QStringLiteral("OS loader") },
        { "activation_lock_status", QStringLiteral("Activation Lock") },
    };
    for (const auto& [key, label] : entries) {
        // text() also translates known tokens, so "activation_lock_enabled" shows as "Enabled",
        // while version strings pass through unchanged.
        const QString value = text(hardware, { QString::fromLatin1(key) }, QString());
        if (!value.isEmpty())
            values.append({ label, value });
    }
    std::optional<QString> message;
    if (values.isEmpty())
        message = QStringLiteral("Firmware details were not reported.");
    return { QStringLiteral("firmware"), QStringLiteral("Firmware & Platform"), QStringLiteral("cpu"), values,
        message };
}

QString IdentitySections::processorBrandString()
{
    // Waits for the command, up to the default 25 seconds of run(). After a failed launch or a
    // time-out the text is empty, and processorSection then shows "Not reported" unless the
    // profile names a chip.
    return CommandRunner::run(QString::fromLatin1(processorBrandCommand)).stdoutText;
}

InventorySection IdentitySections::processorSection(const nlohmann::json& hardware, const QString& architecture)
{
    // Apple silicon names its chip in the profile; only Intel Macs need the brand string.
    const bool appleSilicon = architecture == QLatin1String("arm64");
    return processorSection(hardware, architecture, appleSilicon ? QString() : processorBrandString());
}

InventorySection IdentitySections::processorSection(
    const nlohmann::json& hardware, const QString& architecture, const QString& brandText)
{
    const bool appleSilicon = architecture == QLatin1String("arm64");
    const QString chip = text(hardware, { QStringLiteral("chip_type"), QStringLiteral("processor_name") }, QString());
    const QString brand = appleSilicon ? QString() : brandText;
    // The order of preference is chip_type, processor_name, the brand string, then "Not reported".
    QString name = notReported;
    if (!chip.isEmpty())
        name = chip;
    else if (!brand.isEmpty())
        name = brand;

    QList<InventoryValue> values {
        { appleSilicon ? QStringLiteral("Apple silicon") : QStringLiteral("Processor"), name },
        { QStringLiteral("Architecture"), architecture },
    };

    // Without a hardware object the section still has the name and architecture rows.
    if (hardware.is_object()) {
        if (const auto speed = hardware.find("processor_speed"); speed != hardware.end() && speed->is_string())
            values.append(
                { QStringLiteral("Reported speed"), QString::fromStdString(speed->get_ref<const std::string&>()) });

        const auto cores = hardware.find("number_cores");
        const auto processors = hardware.find("number_processors");
        // numberText gives nothing for a string, so a number_cores stored as text leaves the
        // decision to number_processors.
        const std::optional<QString> coreCount = cores != hardware.end() ? numberText(*cores) : std::nullopt;
        if (coreCount) {
            values.append({ QStringLiteral("Physical cores"), *coreCount });
        } else if (processors != hardware.end() && processors->is_string()) {
            // Apple silicon writes "proc 8:6:2": all cores, then each cluster's.
            const QString topology = QString::fromStdString(processors->get_ref<const std::string&>());
            // "proc 8:6:2" splits into "proc" and "8:6:2", and the second piece into 8, 6 and 2,
            // so the row says 8 CPU cores. Text without a second piece, such as "8", leaves counts
            // empty and is shown whole as the topology.
            const QStringList pieces = topology.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QStringList counts
                = pieces.size() >= 2 ? pieces.at(1).split(QLatin1Char(':'), Qt::SkipEmptyParts) : QStringList();
            if (!counts.isEmpty())
                values.append({ QStringLiteral("CPU cores"), counts.first() });
            else
                values.append({ QStringLiteral("Processor topology"), topology });
        }
    }
    return { QStringLiteral("processor"), QStringLiteral("Processor"), QStringLiteral("cpu"), values, std::nullopt };
}

} // namespace VarneloRecovery
