/*
 * Runs three macOS commands, turns their output into a capture of the USB devices and the power
 * state, and compares two captures for a summary text and a JSON evidence document. capture() only
 * runs the commands; scanFromReplies() parses the replies, walks the device tree, sorts what it
 * found and keeps the two JSON replies as compact text. compare() matches devices by identity key,
 * and both summary() and evidenceJSON() build on it. A failed USB report leaves its reason in the
 * capture's error, while the power state is still filled in.
 */
#include "usb/USBPortScanService.h"

#include "inventory/MacInventoryLookups.h"
#include "records/ReportProduct.h"
#include "utils/JsonLookups.h"
#include "utils/OutsideJson.h"
#include "utils/WholeFile.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace VarneloRecovery::USBPortScanService {

namespace {

    using nlohmann::json;

    using JsonLookups::member;

    // nlohmann's strings must hold UTF-8, as dump() throws on invalid bytes by default.
    std::string utf8(const QString& text) { return text.toStdString(); }

    // An absent current becomes null, which keeps it distinct from a reported 0.
    json optionalNumber(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(nullptr); }

    // A reply as a capture keeps it: compact, keys sorted (as nlohmann's objects keep them).
    QByteArray compactText(const json* reply)
    {
        // The pointer is null when there is no power reply, and points to a JSON null when the USB
        // reply was unreadable. Both give "{}", so the evidence file gets an object either way.
        if (!reply || !reply->is_object())
            return QByteArrayLiteral("{}");
        // The parser let only valid UTF-8 in, so nothing is replaced.
        return QByteArray::fromStdString(reply->dump(-1, ' ', false, json::error_handler_t::replace));
    }

    // writeEvidence() copies this text unquoted, so an empty one would leave a key without a value
    // and break the document.
    std::string rawText(const QByteArray& raw) { return raw.isEmpty() ? std::string("{}") : raw.toStdString(); }

    // Walks the USB tree depth first, each item before its children. Iterative, so a
    // reply nested without end cannot exhaust the stack of the worker running it.
    void walk(const json& topLevel, QList<USBDeviceEvidence>& devices, QStringList& busNames)
    {
        // One list being walked: `next` is the index of its first unvisited item, `parent` the bus
        // name its devices get. `list` points into the reply, which has to outlive the walk.
        struct Frame {
            const json* list;
            std::size_t next;
            QString parent;
        };
        std::vector<Frame> stack;
        stack.push_back({ &topLevel, 0, QStringLiteral("USB bus") });
        while (!stack.empty()) {
            // Valid only until the stack changes: pop_back() ends this frame, and push_back() may
            // move all of them.
            Frame& frame = stack.back();
            if (frame.next >= frame.list->size()) {
                stack.pop_back();
                continue;
            }
            // `next` moves on before any children are pushed, so the walk resumes at the following
            // sibling once their frame is popped.
            const json& item = (*frame.list)[frame.next++];
            const QString name = asString(member(item, "_name"));
            const json* children = MacInventoryLookups::objectList(item, "_items");
            const bool hasChildren = children != nullptr && !children->empty();
            const QString location = asString(member(item, "location_id"));
            // An item with a location is never a bus. Without one it is a bus when its name
            // contains "bus" in any case, or when it has children but no product ID. So "USB31Bus"
            // without a location is a bus, while "Hub" with a product ID counts as a device even
            // if its location is missing.
            const bool isBus = location.isEmpty()
                && (name.toLower().contains(QStringLiteral("bus"))
                    || (hasChildren && asString(member(item, "product_id")).isEmpty()));
            if (isBus) {
                if (!name.isEmpty())
                    busNames.append(name);
            } else if (!name.isEmpty()) {
                // The values are assigned by position, so they must follow the order of the fields
                // in USBDeviceEvidence. "bus_power_used" is the requested current, "bus_power" the
                // available one.
                devices.append(USBDeviceEvidence {
                    name,
                    asString(member(item, "manufacturer")),
                    asString(member(item, "vendor_id")),
                    asString(member(item, "product_id")),
                    asString(member(item, "serial_num")),
                    location,
                    asString(member(item, "device_speed")),
                    frame.parent,
                    milliAmps(member(item, "bus_power_used")),
                    milliAmps(member(item, "bus_power")),
                    milliAmps(member(item, "extra_current_used")),
                });
            }
            // Children are walked even when the item itself had no name and was left out. Below a
            // bus they get the bus's name; below a device they inherit that device's parent, so a
            // stick behind a hub shows the bus and not the hub.
            if (hasChildren) {
                QString childParent = isBus ? name : frame.parent;
                stack.push_back({ children, 0, std::move(childParent) }); // frame is not used past here
            }
        }
    }

    // Ascending identity key in code point order (UTF-8 byte order is code point order;
    // UTF-16 order is not); devices with equal keys keep the order of the walk.
    void sortByIdentity(QList<USBDeviceEvidence>& devices)
    {
        // Pairs each device with its key, so a key is built once and not again for every
        // comparison.
        std::vector<std::pair<QByteArray, USBDeviceEvidence>> keyed;
        keyed.reserve(std::size_t(devices.size()));
        // std::move only casts here: the device is moved inside emplace_back(), after its key has
        // been made.
        for (USBDeviceEvidence& device : devices)
            keyed.emplace_back(device.identityKey().toUtf8(), std::move(device));
        // For example, U+FF5E sorts before U+1F600 here, as its first byte EF is below F0. In
        // UTF-16 the second would come first, because its surrogate D83D is below FF5E.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        devices.clear();
        for (auto& entry : keyed)
            devices.append(std::move(entry.second));
    }

    json deviceObject(const USBDeviceEvidence& device)
    {
        return json {
            { "name", utf8(device.name) },
            { "manufacturer", utf8(device.manufacturer) },
            { "vendor_id", utf8(device.vendorID) },
            { "product_id", utf8(device.productID) },
            { "serial_number", utf8(device.serialNumber) },
            { "location_id", utf8(device.locationID) },
            { "speed", utf8(device.speed) },
            { "parent_bus", utf8(device.parentBus) },
            { "requested_mA", optionalNumber(device.requestedMilliAmps) },
            { "available_mA", optionalNumber(device.availableMilliAmps) },
            { "extra_mA", optionalNumber(device.extraMilliAmps) },
        };
    }

    // The key names steer the writing: writeEvidence() copies members starting with "raw_"
    // unquoted. Such a member must be a string that holds valid JSON, and no other member's key
    // may start that way.
    json scanObject(const USBScanEvidence& scan)
    {
        json devices = json::array();
        for (const USBDeviceEvidence& device : scan.devices)
            devices.push_back(deviceObject(device));
        json buses = json::array();
        for (const QString& bus : scan.busNames)
            buses.push_back(utf8(bus));
        return json {
            // ISODate of a UTC time: whole seconds and a trailing "Z".
            { "captured_at", utf8(scan.capturedAt.toUTC().toString(Qt::ISODate)) },
            { "detected_devices", std::move(devices) },
            { "usb_buses", std::move(buses) },
            { "host_charging", utf8(scan.hostCharging) },
            // Already JSON text: written as they stand.
            { "raw_system_profiler_usb", rawText(scan.rawUSB) },
            { "raw_system_profiler_power", rawText(scan.rawPower) },
        };
    }

    // The evidence's own members in nlohmann's pretty layout (two spaces a level), each raw
    // reply compact: a reply may nest 256 levels, and indenting every line of it by its
    // depth makes the file hundreds of times the reply. Walks the document only, which is
    // four levels deep; the replies are written as the capture keeps them.
    void writeEvidence(const json& value, std::size_t indent, std::string& out)
    {
        const bool isObject = value.is_object();
        // Scalars and empty containers end the recursion: an empty list of added devices is
        // written as [] and not as two brackets on separate lines.
        if ((!isObject && !value.is_array()) || value.empty()) {
            out += value.dump();
            return;
        }
        out += isObject ? "{\n" : "[\n";
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ",\n";
            first = false;
            out.append(indent + 2, ' ');
            // items() gives array elements their index as key ("0", "1"), so arrays leave here
            // before a key is written.
            if (!isObject) {
                writeEvidence(member, indent + 2, out);
                continue;
            }
            // Dumping the key as a JSON string adds its quotes and escapes.
            out += json(key).dump();
            out += ": ";
            // A search limited to position 0 can match only at the start, which makes this a
            // prefix test. get_ref() throws if the member is not a string.
            if (key.rfind("raw_", 0) == 0)
                out += member.get_ref<const std::string&>();
            else
                writeEvidence(member, indent + 2, out);
        }
        out += '\n';
        out.append(indent, ' ');
        out += isObject ? '}' : ']';
    }

    json summaryLines(const QList<USBDeviceEvidence>& devices)
    {
        json lines = json::array();
        for (const USBDeviceEvidence& device : devices)
            lines.push_back(utf8(device.summary()));
        return lines;
    }

} // namespace

USBScanEvidence capture()
{
    // Taken before the commands run, so it marks the start of a capture that may last over a
    // minute.
    const QDateTime capturedAt = QDateTime::currentDateTimeUtc();
    // Uses run() and not json(), because scanFromReplies() needs the status and the error text to
    // tell a timeout from an oversized or unreadable reply.
    const auto usb
        = CommandRunner::run(QStringLiteral("system_profiler SPUSBDataType -json 2>/dev/null"), 40, maximumReplyBytes);
    const auto power
        = CommandRunner::json(QStringLiteral("system_profiler SPPowerDataType -json 2>/dev/null"), maximumReplyBytes);
    const auto pmset = CommandRunner::run(QStringLiteral("pmset -g batt 2>/dev/null"), 8);
    return scanFromReplies(capturedAt, usb, power, pmset.stdoutText);
}

USBScanEvidence scanFromReplies(const QDateTime& capturedAt, const CommandRunner::Result& usbReply,
    const std::optional<nlohmann::json>& powerReply, const QString& pmsetText)
{
    USBScanEvidence scan;
    scan.capturedAt = capturedAt;
    json usb; // null unless the reply is an object
    if (usbReply.status == 0) {
        std::optional<json> parsed = OutsideJson::parse(usbReply.stdoutText.toUtf8());
        if (parsed && parsed->is_object())
            usb = std::move(*parsed);
    }
    // contains() is false for a JSON null too, so a failed command, unreadable text and an object
    // without this key all end here.
    if (!usb.contains("SPUSBDataType")) {
        // Only the wording of the error depends on these cases. In the second, 4 × 1024 × 1024
        // bytes divided by 1024 × 1024 prints as "over 4 MB".
        if (usbReply.status == 124)
            scan.error = QStringLiteral("USB capture timed out.");
        else if (usbReply.status != 0 && usbReply.stderrText == QLatin1String(CommandRunner::outputTooLargeText))
            scan.error = QStringLiteral("macOS returned more USB hardware data than the test reads (over ")
                + QString::number(maximumReplyBytes / (qsizetype(1024) * 1024)) + QStringLiteral(" MB).");
        else
            scan.error = QStringLiteral("macOS did not return readable USB hardware data.");
    }
    // Set after a failed USB report as well, so the capture still says how the Mac was powered.
    scan.hostCharging = hostCharging(pmsetText);
    // `top` points into `usb`, which must stay unchanged until the walk is done.
    if (const json* top = MacInventoryLookups::objectList(usb, "SPUSBDataType"))
        walk(*top, scan.devices, scan.busNames);
    sortByIdentity(scan.devices);
    // An object that lacked the expected key is still kept here, so the evidence shows what macOS
    // returned.
    scan.rawUSB = compactText(&usb);
    scan.rawPower = compactText(powerReply ? &*powerReply : nullptr);
    return scan; // the reply's tree is freed here, on the capturing thread
}

QString hostCharging(const QString& pmsetText)
{
    // Comes before the test for external power, so a Mac without a battery is not described by a
    // battery's state. The empty text of a failed command ends here too.
    if (!pmsetText.contains(QStringLiteral("InternalBattery"))
        && !pmsetText.contains(QStringLiteral("Battery-0"), Qt::CaseInsensitive))
        return QStringLiteral("No host battery charge telemetry (desktop or unavailable)");
    if (!pmsetText.contains(QStringLiteral("AC Power")))
        return QStringLiteral("Mac running from battery");
    // "charging" as a word of its own: "discharging" and "AC attached; not charging" (a
    // charge limit or optimised charging) say the battery is not charging. One pass: a
    // "not" before the word is part of its match, as the leftmost match takes it in.
    static const QRegularExpression word(
        QStringLiteral("(\\bnot\\s+)?\\bcharging\\b"), QRegularExpression::CaseInsensitiveOption);
    // "AC Power; charging" matches without the first group and gives true. "not charging" matches
    // with it and does not count, and "discharging" does not match, as there is no word boundary
    // before its "charging". With several matches, one without "not" is enough.
    bool batteryCharging = false;
    for (auto it = word.globalMatch(pmsetText); it.hasNext() && !batteryCharging;)
        batteryCharging = !it.next().hasCaptured(1);
    if (batteryCharging)
        return QStringLiteral("Mac battery charging from external power");
    return QStringLiteral("External power connected to Mac (battery not necessarily charging)");
}

QString asString(const nlohmann::json* value)
{
    if (value == nullptr)
        return {};
    // Trimming makes a text of blanks empty, so walk() treats a blank name or location as missing.
    if (value->is_string())
        return QString::fromStdString(value->get_ref<const std::string&>()).trimmed();
    return MacInventoryLookups::numberText(*value).value_or(QString());
}

// Gives no value for a missing member, a text without digits or a number out of range, so a caller
// never sees 0 for something unreadable.
std::optional<std::int64_t> milliAmps(const nlohmann::json* value)
{
    // The first run of characters that Unicode counts as numeric; only ASCII digits read.
    const QList<uint> codePoints = asString(value).toUcs4();
    // Collects one run only: "500 mA (max 900)" stops at the space after "500" and gives 500.
    QString digits;
    for (const uint c : codePoints) {
        if (QChar::isNumber(char32_t(c)))
            digits.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
        else if (!digits.isEmpty())
            break;
    }
    if (digits.isEmpty())
        return std::nullopt;
    // A numeric character such as "½" belongs to the run but is no ASCII digit. It rejects the
    // whole value: "5½" gives none and not 5.
    for (const QChar c : std::as_const(digits)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // A run beyond the 64-bit range clears `ok`: 9223372036854775808 gives none and not a wrapped
    // number.
    const qlonglong number = digits.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return std::int64_t(number);
}

QList<USBDeviceEvidence> difference(const QList<USBDeviceEvidence>& a, const QList<USBDeviceEvidence>& b)
{
    // For each key, how many devices of `b` are still unmatched.
    QHash<QString, qsizetype> remaining;
    for (const USBDeviceEvidence& device : b)
        ++remaining[device.identityKey()];
    QList<USBDeviceEvidence> kept;
    for (const USBDeviceEvidence& device : a) {
        // Each match uses up one device of `b`. With two identical sticks in `a` and one in `b`,
        // the first lowers the count from 1 to 0 and the second is kept.
        const auto it = remaining.find(device.identityKey());
        if (it == remaining.end() || it.value() == 0)
            kept.append(device);
        else
            --it.value();
    }
    return kept;
}

USBChangeEvidence compare(const USBScanEvidence& baseline, const USBScanEvidence& latest)
{
    USBChangeEvidence change;
    if (baseline.hostCharging != latest.hostCharging) {
        change.powerChanges.append(
            QStringLiteral("Mac input power: ") + baseline.hostCharging + QStringLiteral(" → ") + latest.hostCharging);
    }
    // Holds pointers into baseline.devices, which stays unchanged during the call. Of several
    // devices with one key the first is stored, and each later device with that key is compared
    // with it.
    QHash<QString, const USBDeviceEvidence*> firstInBaseline;
    for (const USBDeviceEvidence& device : baseline.devices) {
        const QString key = device.identityKey();
        if (!firstInBaseline.contains(key))
            firstInBaseline.insert(key, &device);
    }
    for (const USBDeviceEvidence& device : latest.devices) {
        const auto it = firstInBaseline.constFind(device.identityKey());
        // A device that the baseline lacks is no power change; difference() reports it as added.
        if (it == firstInBaseline.constEnd())
            continue;
        const USBDeviceEvidence& before = *it.value();
        // Comparing optionals counts a change between absent and 0 as well. The extra current
        // takes no part.
        if (before.requestedMilliAmps != device.requestedMilliAmps
            || before.availableMilliAmps != device.availableMilliAmps)
            change.powerChanges.append(device.name + QStringLiteral(": reported requested/available current changed"));
    }
    // The same function serves both directions: swapping the arguments turns "new since the
    // baseline" into "gone since the baseline".
    change.added = difference(latest.devices, baseline.devices);
    change.removed = difference(baseline.devices, latest.devices);
    return change;
}

QString summary(const USBScanEvidence& baseline, const USBScanEvidence& latest)
{
    const USBChangeEvidence change = compare(baseline, latest);
    QString news = QStringLiteral("No newly enumerated USB device");
    if (!change.added.isEmpty()) {
        QStringList names;
        for (const USBDeviceEvidence& device : change.added)
            names.append(device.name);
        news = QStringLiteral("NEW DEVICE DETECTED: ") + names.join(QStringLiteral(", "));
    }
    QString current = QStringLiteral("No USB devices enumerated");
    if (!latest.devices.isEmpty()) {
        QStringList lines;
        // Lists all devices of the later capture, not just the new ones.
        for (const USBDeviceEvidence& device : latest.devices)
            lines.append(device.summary());
        current = lines.join(QStringLiteral(" | "));
    }
    return news + QStringLiteral(". Current: ") + current + QStringLiteral(". Mac power: ") + latest.hostCharging
        + QStringLiteral(". ")
        + QStringLiteral(
            "USB current values are device-reported requests, NOT measurements of actual charging current.");
}

std::optional<QByteArray> evidenceJSON(const USBScanEvidence& baseline, const USBScanEvidence& latest, QString* reason)
{
    // The comparison is inside the block too, since its lists and strings allocate memory and may
    // throw.
    try {
        const USBChangeEvidence change = compare(baseline, latest);
        json powerChanges = json::array();
        for (const QString& line : change.powerChanges)
            powerChanges.push_back(utf8(line));
        const json document {
            { "product", reportProduct },
            { "test", "USB connectivity and reported power" },
            { "baseline", scanObject(baseline) },
            { "latest", scanObject(latest) },
            { "added", summaryLines(change.added) },
            { "removed", summaryLines(change.removed) },
            { "host_power_changes", std::move(powerChanges) },
            { "charging_caveat",
                "Reported USB bus current is requested/described by device. It is not independently metered draw. "
                "Charging-only peripherals can supply/receive power without data enumeration; an external electrical "
                "tester is necessary to verify actual output power." },
        };
        // nlohmann's objects keep their keys sorted, at every level, raw replies included.
        std::string text;
        writeEvidence(document, 0, text);
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is a std::exception as well, so it has to be caught first to get its own
        // sentence.
        if (reason)
            *reason = QStringLiteral("Not enough memory.");
    } catch (const std::exception& error) {
        if (reason)
            *reason = QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

// Whole seconds since the epoch do not depend on the time zone, but two calls within one second
// propose the same name.
QString proposedEvidenceFileName(const QDateTime& now)
{
    return QStringLiteral("Orvek-USB-Test-") + QString::number(now.toSecsSinceEpoch()) + QStringLiteral(".json");
}

// No value means success, the reverse of evidenceJSON(), where no value means failure.
std::optional<QString> writeEvidenceFile(const QString& path, const QByteArray& document, QString* notKept)
{
    return WholeFile::save(path, document, notKept);
}

} // namespace VarneloRecovery::USBPortScanService
