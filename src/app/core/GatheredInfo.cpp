/*
 * Turns an inventory snapshot into the texts of a display grid. fromSnapshot() finds each text by
 * section key and value label through value(), and display() puts a fallback in place of a blank
 * one. The memory part number and the macOS line have helpers of their own, since one matches a
 * label by substring and the other joins two values. The result holds its own strings and keeps no
 * pointer into the snapshot.
 */
#include "app/core/GatheredInfo.h"

#include "records/LaptopRule.h"

#include <QStringList>

namespace VarneloRecovery {

namespace {

    // Memory modules label their part numbers "Module N part".
    QString memoryPartValue(const InventorySnapshot& snapshot)
    {
        // The first label containing "part" ends the search, so with "Module 1 part" and "Module 2
        // part" only the first module's number is returned, even when it is blank.
        if (const InventorySection* memory = snapshot.section(QStringLiteral("memory"))) {
            for (const InventoryValue& value : memory->values) {
                if (value.label.contains(QLatin1String("part"), Qt::CaseSensitive))
                    return value.value;
            }
        }
        return {};
    }

    QString macOSText(const InventorySnapshot& snapshot)
    {
        const QString name = GatheredInfo::value(snapshot, QStringLiteral("macos"), QStringLiteral("Version Name"));
        const QString version = GatheredInfo::value(snapshot, QStringLiteral("macos"), QStringLiteral("Version"));
        // This is the literal text stored as the value; a missing version comes back from value()
        // as an empty string instead and does not match.
        if (version == QLatin1String("Not reported"))
            return QStringLiteral("Not detected");
        QStringList parts;
        // The prefix is added below, so a name that is just "macOS" is dropped: "macOS" with
        // "14.5" gives "macOS 14.5", while "Sonoma" with "14.5" gives "macOS Sonoma 14.5".
        if (!name.isEmpty() && name != QLatin1String("macOS"))
            parts << name;
        if (!version.isEmpty())
            parts << version;
        return QStringLiteral("macOS ") + parts.join(QLatin1Char(' '));
    }

} // namespace

QString GatheredInfo::value(const InventorySnapshot& snapshot, const QString& key, const QString& label)
{
    const InventorySection* section = snapshot.section(key);
    return section ? section->value(label) : QString();
}

QString GatheredInfo::display(const QString& text, const QString& fallback)
{
    return text.trimmed().isEmpty() ? fallback : text;
}

GatheredInfo GatheredInfo::fromSnapshot(const InventorySnapshot& snapshot)
{
    const auto shown
        = [&](const char* key, const QString& label, const QString& fallback = QStringLiteral("Not reported")) {
              return display(value(snapshot, QLatin1String(key), label), fallback);
          };

    GatheredInfo info;
    info.model = shown("identity", QStringLiteral("Model"));
    info.modelNumber = shown("identity", QStringLiteral("Model number"));
    const bool appleSilicon = snapshot.architecture == QLatin1String("arm64");
    // The label to look up depends on the architecture; anything but "arm64", an empty text
    // included, is looked up as "Processor".
    info.processor = shown("processor", appleSilicon ? QStringLiteral("Apple silicon") : QStringLiteral("Processor"));
    info.memory = shown("memory", QStringLiteral("Installed"));
    info.memoryPart = display(memoryPartValue(snapshot), QStringLiteral("Unified / soldered or not exposed"));
    // The separators are changed in the returned copy, so the snapshot keeps its " | ". A missing
    // disk stays empty through the replacement and still gets the fallback.
    info.storage = display(value(snapshot, QStringLiteral("drives"), QStringLiteral("Disk 1"))
                               .replace(QStringLiteral(" | "), QStringLiteral(" \u2022 ")),
        QStringLiteral("Storage not reported"));
    info.storageSerial = shown("drives", QStringLiteral("Disk 1 serial"));
    info.graphics = shown("graphics", QStringLiteral("Graphics"));
    info.firmware = shown("firmware", QStringLiteral("System firmware"));
    info.macOS = macOSText(snapshot);
    info.osBuild = shown("macos", QStringLiteral("Build"));
    info.osSource = shown("macos", QStringLiteral("OS Source"));

    const InventorySection* battery = snapshot.section(QStringLiteral("battery"));
    // A battery section without values counts as no battery. With at least one value, each of the
    // three texts falls back on its own.
    if (battery && !battery->values.isEmpty()) {
        info.batteryOverall = shown("battery", QStringLiteral("Overall health"), QStringLiteral("Cannot calculate"));
        info.batteryMax = shown("battery", QStringLiteral("Maximum capacity"));
        info.batteryCycles = shown("battery", QStringLiteral("Cycle count"));
    } else {
        // The laptop rule decides what a missing battery means.
        const QString placeholder = isLaptopModel(snapshot.model) ? QStringLiteral("Unavailable in this environment")
                                                                  : QStringLiteral("N/A \u2022 desktop Mac");
        info.batteryOverall = info.batteryMax = info.batteryCycles = placeholder;
    }
    return info;
}

} // namespace VarneloRecovery
