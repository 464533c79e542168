/*
 * Turns the system profile's memory, storage and graphics lists into labelled rows for three
 * inventory sections. Each function fetches its lists with objectList, reads fields through the
 * lookup helpers and appends rows in the order of the profile. A missing field either drops its
 * row or shows a fallback text, and a section without details carries a message instead. The
 * functions share no changing state, so they can be called in any order.
 */
#include "inventory/HardwareSections.h"
#include "inventory/MacInventoryLookups.h"
#include "inventory/ProfileAccess.h"

#include <QSet>

namespace VarneloRecovery {

using MacInventoryLookups::intText;
using MacInventoryLookups::moduleIndexMessage;
using MacInventoryLookups::objectList;
using MacInventoryLookups::recursiveDictionaries;
using MacInventoryLookups::text;

namespace {

    using nlohmann::json;
    using ProfileAccess::textAt;

    const QString separator = QStringLiteral(" | ");

    void appendIfPresent(QList<InventoryValue>& values, const QString& label, const QString& value)
    {
        if (!value.isEmpty())
            values.append({ label, value });
    }

    // Only presence counts: a key whose value is null or empty still gives true.
    bool has(const json& object, const char* key) { return object.is_object() && object.contains(key); }

} // namespace

InventorySection HardwareSections::memorySection(const nlohmann::json& profile, const nlohmann::json& hardware)
{
    QList<InventoryValue> values {
        { QStringLiteral("Installed"),
            text(hardware, { QStringLiteral("physical_memory") }, QStringLiteral("Not reported")) },
    };
    // Numbering runs across every item, and a module that shows nothing still takes
    // its number, so a gap in the labels shows where a slot said nothing.
    int module = 0;
    if (const json* items = objectList(profile, "SPMemoryDataType")) {
        for (const json& item : *items) {
            // Modules can sit at any depth below an item, so each nested object is examined. The
            // pointers refer into profile and own nothing.
            for (const json* object : recursiveDictionaries(item)) {
                // Either key marks a module. Grouping objects with neither are passed over without
                // using up a number.
                if (!has(*object, "dimm_size") && !has(*object, "dimm_speed"))
                    continue;
                const QString label = QStringLiteral("Module ") + QString::number(++module);
                // A module with a speed but no size shows its _name here, and the row is left out
                // when that is blank too.
                appendIfPresent(
                    values, label, text(*object, { QStringLiteral("dimm_size"), QStringLiteral("_name") }, QString()));
                appendIfPresent(values, label + QStringLiteral(" speed"), textAt(*object, "dimm_speed"));
                appendIfPresent(values, label + QStringLiteral(" manufacturer"), textAt(*object, "dimm_manufacturer"));
                appendIfPresent(values, label + QStringLiteral(" part"), textAt(*object, "dimm_part_number"));
            }
        }
    }
    // This must follow the loop, because the message depends on the row count: a lone Installed
    // row means no module row was added.
    const auto message = moduleIndexMessage(values);
    return { QStringLiteral("memory"), QStringLiteral("Memory"), QStringLiteral("memorychip"), values, message };
}

InventorySection HardwareSections::drivesSection(const nlohmann::json& profile)
{
    QList<InventoryValue> values;
    // Shared by both data types, so a drive that turns up twice, in one list or across the two,
    // gives one set of rows.
    QSet<QString> seen;
    int drive = 0;
    for (const char* dataType : { "SPNVMeDataType", "SPSerialATADataType" }) {
        const json* items = objectList(profile, dataType);
        if (items == nullptr)
            continue;
        for (const json& item : *items) {
            for (const json* object : recursiveDictionaries(item)) {
                // A drive names its model; a partition-less whole disk at least has
                // volumes beside its BSD name and size. Volumes themselves have neither.
                const bool candidate = has(*object, "device_model")
                    || (has(*object, "bsd_name") && has(*object, "size") && has(*object, "volumes"));
                if (!candidate)
                    continue;
                const QString bsdName = textAt(*object, "bsd_name");
                const QString model
                    = text(*object, { QStringLiteral("device_model"), QStringLiteral("_name") }, QString());
                // Either part may be empty, so both are joined: "disk0|Model A" and "disk1|Model
                // A" stay two drives, while objects equal in both parts count as one.
                const QString identity = bsdName + QLatin1Char('|') + model;
                if (seen.contains(identity))
                    continue;
                seen.insert(identity);

                const QString no = QStringLiteral("no");
                // A missing flag counts as "no", so a drive is left out only when the profile says
                // it is detachable or removable. Lower-casing makes "Yes" and "yes" equal.
                const QString detachable = text(*object, { QStringLiteral("detachable_drive") }, no).toLower();
                const QString removable = text(*object, { QStringLiteral("removable_media") }, no).toLower();
                if (detachable == QLatin1String("yes") || removable == QLatin1String("yes"))
                    continue;

                // The number is taken after all the skips, so duplicates and removable drives
                // leave no gap: if the second of three drives is removable, the others become Disk
                // 1 and Disk 2.
                const QString label = QStringLiteral("Disk ") + QString::number(++drive);
                const QString size = text(*object, { QStringLiteral("size") }, QStringLiteral("Not reported"));
                // A drive without a model borrows its number. With no size either, the second
                // drive reads "Not reported | Internal storage 2".
                const QString name
                    = model.isEmpty() ? QStringLiteral("Internal storage ") + QString::number(drive) : model;
                values.append({ label, size + separator + name });
                appendIfPresent(values, label + QStringLiteral(" device"), bsdName);
                appendIfPresent(values, label + QStringLiteral(" serial"), textAt(*object, "device_serial"));
                appendIfPresent(values, label + QStringLiteral(" firmware"), textAt(*object, "device_revision"));
                appendIfPresent(values, label + QStringLiteral(" SMART"), textAt(*object, "smart_status"));
            }
        }
    }
    // An empty list here can mean that the profile had no drives or that all of them were
    // removable; the message covers both.
    std::optional<QString> message;
    if (values.isEmpty())
        message = QStringLiteral("No internal physical storage details were reported.");
    return { QStringLiteral("drives"), QStringLiteral("Internal Storage"), QStringLiteral("internaldrive"), values,
        message };
}

InventorySection HardwareSections::graphicsSection(const nlohmann::json& profile)
{
    QList<InventoryValue> values;
    if (const json* controllers = objectList(profile, "SPDisplaysDataType")) {
        qsizetype position = 0;
        for (const json& controller : *controllers) {
            // The first controller carries no number and the next starts at 2, giving "Graphics",
            // "Graphics 2", "Graphics 3".
            const QString label = position == 0 ? QStringLiteral("Graphics")
                                                : QStringLiteral("Graphics ") + QString::number(position + 1);
            ++position;
            values.append({ label,
                text(controller, { QStringLiteral("sppci_model"), QStringLiteral("_name") },
                    QStringLiteral("Not reported")) });
            if (const auto cores = intText(controller, "sppci_cores"))
                values.append({ label + QStringLiteral(" cores"), *cores });

            const json* displays = objectList(controller, "spdisplays_ndrvs");
            // A controller without a usable display list keeps the rows added above. The position
            // has already advanced, so skipping ahead does not disturb later labels.
            if (displays == nullptr)
                continue;
            // Display numbers restart for each controller, so two controllers with one display
            // each both produce a row labelled "Display".
            const bool single = displays->size() == 1;
            qsizetype index = 0;
            for (const json& display : *displays) {
                ++index;
                const QString displayLabel
                    = single ? QStringLiteral("Display") : QStringLiteral("Display ") + QString::number(index);
                const QString name = text(display, { QStringLiteral("_name") }, displayLabel);
                // The keys are tried in this order, and the first that holds non-blank text or a
                // number wins.
                const QString resolution = text(display,
                    { QStringLiteral("_spdisplays_resolution"), QStringLiteral("spdisplays_pixelresolution"),
                        QStringLiteral("_spdisplays_pixels") },
                    QStringLiteral("Resolution not reported"));
                values.append({ displayLabel, name + separator + resolution });
            }
        }
    }
    // Each controller adds at least its model row, so values stays empty only when objectList gave
    // null or an empty list.
    std::optional<QString> message;
    if (values.isEmpty())
        message = QStringLiteral("No display controller details were reported.");
    return { QStringLiteral("graphics"), QStringLiteral("Graphics & Displays"), QStringLiteral("display"), values,
        message };
}

} // namespace VarneloRecovery
