/*
 * Builds the network section from two sources: Wi-Fi interfaces out of the system profile, and
 * wired ports out of the text listing of hardware ports. The overload without a listing runs the
 * command and passes its text to the other one, which does all the parsing and starts no command
 * itself. Both sources append to one list of rows, Wi-Fi first, and a source with nothing usable
 * simply adds none.
 */
#include "inventory/NetworkSection.h"
#include "inventory/MacInventoryLookups.h"
#include "inventory/ProfileAccess.h"

#include "inventory/CommandRunner.h"

namespace VarneloRecovery {

using MacInventoryLookups::first;
using MacInventoryLookups::intText;
using MacInventoryLookups::objectList;
using MacInventoryLookups::text;

namespace {

    using nlohmann::json;
    using ProfileAccess::objectAt;
    using ProfileAccess::textAt;

    const QString separator = QStringLiteral(" | ");

    QString trimSpacesAndTabs(const QString& text)
    {
        // Narrows a half-open range from both ends. The second loop stops at begin, so a text of
        // blanks alone gives an empty result. Other white space, such as a carriage return, is
        // kept.
        qsizetype begin = 0;
        qsizetype end = text.size();
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (begin < end && blank(text.at(begin)))
            ++begin;
        while (end > begin && blank(text.at(end - 1)))
            --end;
        return text.mid(begin, end - begin);
    }

    // The first line starting with the prefix, with the prefix removed wherever it occurs.
    std::optional<QString> field(const QStringList& lines, const QString& prefix)
    {
        for (const QString& line : lines) {
            // "Hardware Port: Ethernet" gives "Ethernet". A line with nothing after the prefix
            // gives an empty text, which is not the same as no such line.
            if (line.startsWith(prefix))
                return trimSpacesAndTabs(QString(line).remove(prefix));
        }
        return std::nullopt;
    }

    // The exclusions are tested first and win: "Bluetooth LAN" is refused although it mentions
    // LAN. A name with none of these words, such as "FireWire", is refused too.
    bool isWiredPort(const QString& port)
    {
        const auto mentions
            = [&port](const char* word) { return port.contains(QLatin1String(word), Qt::CaseInsensitive); };
        // The Wi-Fi port is reported from the profile; Bluetooth and the bridge are not adapters.
        if (mentions("Bluetooth") || mentions("Thunderbolt Bridge") || mentions("Wi-Fi"))
            return false;
        return mentions("Ethernet") || mentions("LAN");
    }

} // namespace

QString NetworkSection::hardwarePortListing()
{
    // Only the text counts here; an empty listing leads to no wired rows, not to a failure.
    return CommandRunner::run(QString::fromLatin1(hardwarePortsCommand)).stdoutText;
}

InventorySection NetworkSection::networkSection(const nlohmann::json& profile)
{
    return networkSection(profile, hardwarePortListing());
}

InventorySection NetworkSection::networkSection(const nlohmann::json& profile, const QString& hardwarePorts)
{
    QList<InventoryValue> values;

    const json& airport = first(profile, "SPAirPortDataType");
    if (const json* interfaces = objectList(airport, "spairport_airport_interfaces")) {
        for (const json& interface : *interfaces) {
            const QString name = text(interface, { QStringLiteral("_name") }, QStringLiteral("Wi-Fi"));
            const QString status
                = text(interface, { QStringLiteral("spairport_status_information") }, QStringLiteral("Unknown"));
            // Added for every interface, even one without a status, which shows as "Unknown".
            values.append({ QStringLiteral("Wi-Fi"), name + separator + status });

            const QString address = textAt(interface, "spairport_wireless_mac_address");
            if (!address.isEmpty())
                values.append({ QStringLiteral("Wi-Fi MAC"), address });
            const QString modes = textAt(interface, "spairport_supported_phymodes");
            if (!modes.isEmpty())
                values.append({ QStringLiteral("Wi-Fi modes"), modes });

            // An interface with no current network keeps the rows added above and only lacks the
            // link row.
            const json* current = objectAt(interface, "spairport_current_network_information");
            if (!current)
                continue;
            QStringList link {
                textAt(*current, "spairport_network_phymode"),
                textAt(*current, "spairport_network_channel"),
                intText(*current, "spairport_network_rate", QStringLiteral(" Mbps")).value_or(QString()),
                textAt(*current, "spairport_signal_noise"),
            };
            // Absent parts come in as empty texts and are dropped before joining, so a link with
            // only a mode and a rate reads "802.11ax | 866 Mbps" without stray separators.
            link.removeAll(QString());
            if (!link.isEmpty())
                values.append({ QStringLiteral("Current Wi-Fi link"), link.join(separator) });
        }
    }

    const QString blockBreak = QStringLiteral("\n\n");
    // A blank line parts one port from the next. Splitting there first keeps a device or address
    // from being paired with another block's port.
    for (const QString& block : hardwarePorts.split(blockBreak)) {
        const QStringList lines = block.split(QLatin1Char('\n'));
        const auto port = field(lines, QStringLiteral("Hardware Port:"));
        const auto device = field(lines, QStringLiteral("Device:"));
        if (!port || !device || !isWiredPort(*port))
            continue;
        // The address is optional, unlike port and device: a missing line and an empty one both
        // leave the device name alone in the row.
        const QString address = field(lines, QStringLiteral("Ethernet Address:")).value_or(QString());
        values.append({ *port, address.isEmpty() ? *device : *device + separator + address });
    }

    std::optional<QString> message;
    // The message appears only when neither source gave a row.
    if (values.isEmpty())
        message = QStringLiteral("No physical network adapters were reported.");
    return { QStringLiteral("network"), QStringLiteral("Physical Network"), QStringLiteral("network"), values,
        message };
}

} // namespace VarneloRecovery
