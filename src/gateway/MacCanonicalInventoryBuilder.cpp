/*
 * Turns an inventory snapshot into the JSON record sent to the gateway. build() assembles the
 * common record from one helper per section, and buildResolveBody() and buildCommit() each start
 * from that record and add lot, category and identity keys at its top level. Labelled readings
 * mostly pass through value(), which turns a missing row or a placeholder into empty text; known()
 * and put() then leave the key out. Measurements go through firstNumber(), which gives none when
 * the text holds no usable number. The helpers only read the snapshot, so the result depends on
 * it, the arguments, the build version and, in a commit without a given id, a fresh UUID.
 */
#include "gateway/MacCanonicalInventoryBuilder.h"

#include "gateway/BuildSettings.h"
#include "records/LaptopRule.h"
#include "records/RecoveryOutcomePolicy.h"
#include "records/RowIds.h"
#include "utils/JsonNumbers.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace VarneloRecovery::MacCanonicalInventoryBuilder {

using nlohmann::json;

namespace {

    const QString notReported = QStringLiteral("Not reported");
    const QString cannotCalculate = QStringLiteral("Cannot calculate");

    std::string utf8(const QString& text) { return text.toStdString(); }

    // The first value whose label matches in any case, trimmed; the scan's placeholders count as no value.
    QString value(const InventorySection& section, const QString& label)
    {
        const InventoryValue* found = section.find(label, Qt::CaseInsensitive);
        if (!found)
            return {};
        QString text = found->value.trimmed();
        // Only the whole text counts as a placeholder: "not reported" becomes empty, while a
        // longer text that merely contains those words is kept.
        if (text.compare(notReported, Qt::CaseInsensitive) == 0
            || text.compare(cannotCalculate, Qt::CaseInsensitive) == 0)
            return {};
        return text;
    }

    // Writes plain text under the key, or nothing when the text is blank, so an absent reading
    // shows as an absent key and not as an empty string.
    void put(json& object, const char* key, const QString& text)
    {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            object[key] = utf8(trimmed);
    }

    // The wrapped form used for the entries of "fields"; other sections carry a "state" of their
    // own beside their data.
    json observation(json value) { return json { { "state", "known" }, { "value", std::move(value) } }; }

    json unknown() { return json { { "state", "unknown" } }; }

    // Skips empty text, so a missing field has no entry at all instead of one with the state
    // "unknown". Unlike put() it does not trim, as value() has already done so.
    void known(json& object, const char* key, const QString& text)
    {
        if (!text.isEmpty())
            object[key] = observation(utf8(text));
    }

    // Narrower than QChar::isDigit(), which also accepts the digits of other scripts.
    bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    // The C locale keeps the point as the decimal sign whatever the user's regional settings are.
    // A number too large for a double gives none, so no infinity gets into the record from here.
    std::optional<double> finiteNumber(const QString& digits)
    {
        bool ok = false;
        const double number = QLocale::c().toDouble(digits, &ok);
        if (!ok || !std::isfinite(number))
            return std::nullopt;
        return number;
    }

    // The leftmost run of ASCII digits, with a fraction when a point and a digit follow;
    // no sign, exponent or grouping. Scanned by hand: it is the leftmost, greedy match of
    // [0-9]+(?:\.[0-9]+)? and runs for every number of the record.
    std::optional<double> firstNumber(const QString& text)
    {
        const qsizetype size = text.size();
        qsizetype start = 0;
        while (start < size && !isAsciiDigit(text[start]))
            ++start;
        if (start == size)
            return std::nullopt;
        qsizetype end = start;
        while (end < size && isAsciiDigit(text[end]))
            ++end;
        // The length test keeps text[end + 1] inside the string. "16.5 GB" gives 16.5, "16. GB"
        // gives 16 because no digit follows the point, and "1,024 MB" gives 1 because the comma
        // ends the run.
        if (end + 1 < size && text[end] == u'.' && isAsciiDigit(text[end + 1])) {
            end += 1;
            while (end < size && isAsciiDigit(text[end]))
                ++end;
        }
        // A run too long for a double is no measurement.
        return finiteNumber(text.mid(start, end - start));
    }

    // Pieces of a composed value: split at "|", empty pieces dropped, blanks and tabs
    // trimmed (line breaks kept). A piece of blanks only stays, as the empty text.
    bool isBlankOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

    QStringList pieces(const QString& text)
    {
        // Callers read pieces by position, and dropping an empty one moves the later ones up: "500
        // GB||APPLE SSD" gives two pieces with the model at index 1, while "500 GB| |APPLE SSD"
        // gives three with an empty text at index 1.
        QStringList result = text.split(u'|', Qt::SkipEmptyParts);
        for (auto& piece : result) {
            qsizetype begin = 0;
            qsizetype end = piece.size();
            while (begin < end && isBlankOrTab(piece[begin]))
                ++begin;
            while (end > begin && isBlankOrTab(piece[end - 1]))
                --end;
            piece = piece.mid(begin, end - begin);
        }
        return result;
    }

    // The comparison is exact and respects case. Its result decides the memory layout, the storage
    // install type and the graphics vendor.
    bool isArm64(const InventorySnapshot& snapshot) { return snapshot.architecture == QLatin1String("arm64"); }

    QString collectedAt(const QDateTime& moment)
    {
        // build() writes "collected_at" in either case, so an invalid time is sent as an empty
        // string.
        if (!moment.isValid())
            return {};
        // ISODate drops the milliseconds and, for a Qt::UTC date-time, writes "Z" (one in the UTC
        // time zone would write "+00:00").
        return moment.toUTC().toString(Qt::ISODate);
    }

    json buildFields(const InventorySnapshot& snapshot)
    {
        const auto identity = snapshot.sectionOrEmpty(QStringLiteral("identity"));
        const auto processor = snapshot.sectionOrEmpty(QStringLiteral("processor"));
        const auto macos = snapshot.sectionOrEmpty(QStringLiteral("macos"));
        const auto firmware = snapshot.sectionOrEmpty(QStringLiteral("firmware"));

        json fields = json::object();
        known(fields, "manufacturer", value(identity, QStringLiteral("Manufacturer")));
        known(fields, "unit_model", value(identity, QStringLiteral("Model")));

        // The "Apple silicon" row wins when it holds a reading; "Processor" is only the fallback.
        const QString appleSilicon = value(processor, QStringLiteral("Apple silicon"));
        known(fields, "processor_model",
            appleSilicon.isEmpty() ? value(processor, QStringLiteral("Processor")) : appleSilicon);

        const QString version = value(macos, QStringLiteral("Version"));
        const QString name = value(macos, QStringLiteral("Version Name"));
        if (!version.isEmpty()) {
            // Version "14.5" with the name "Sonoma" gives "macOS Sonoma 14.5". With no name, or
            // with the name "macOS", it gives "macOS 14.5", as the word would otherwise appear
            // twice. A name without a version writes nothing.
            const QString prefix = (name.isEmpty() || name == QLatin1String("macOS")) ? QString() : name + u' ';
            known(fields, "operating_system", QStringLiteral("macOS ") + prefix + version);
        }

        known(fields, "bios_version", value(firmware, QStringLiteral("System firmware")));
        known(fields, "os_build", value(macos, QStringLiteral("Build")));
        fields["keyboard_language"] = observation("US English");
        return fields;
    }

    json buildMemory(const InventorySnapshot& snapshot)
    {
        const auto memory = snapshot.sectionOrEmpty(QStringLiteral("memory"));
        const auto total = firstNumber(value(memory, QStringLiteral("Installed")));
        // The total decides for the whole section: without it the modules are not reported either,
        // even if their rows are present.
        if (!total)
            return unknown();

        json result = { { "state", "known" }, { "total_gb", *total } };
        // Unified memory is reported as a single soldered module of the full size, and module rows
        // in the snapshot are not read. No "slot_count" is written on this path.
        if (isArm64(snapshot)) {
            result["architecture"] = "unified_memory";
            result["modules"] = json::array(
                { { { "slot", "Unified Memory" }, { "size_gb", *total }, { "install_type", "integrated_soldered" } } });
            return result;
        }

        json modules = json::array();
        for (const auto& v : memory.values) {
            // Rows that describe a module share its prefix, so "Module 1" passes and "Module 1
            // speed" does not. These tests respect case, so a new kind of detail row needs its
            // word added here, or a number in it would be taken as a size.
            if (!v.label.startsWith(QLatin1String("Module ")) || v.label.contains(QLatin1String("speed"))
                || v.label.contains(QLatin1String("manufacturer")) || v.label.contains(QLatin1String("part")))
                continue;
            const auto size = firstNumber(v.value);
            // A row without a number, a placeholder included, adds no module.
            if (!size)
                continue;
            modules.push_back({ { "slot", utf8(v.label) }, { "size_gb", *size }, { "install_type", "unknown" } });
        }
        if (!modules.empty()) {
            // The count is taken before the move, because a moved-from json value is null and has
            // size 0.
            result["slot_count"] = modules.size();
            result["modules"] = std::move(modules);
        }
        return result;
    }

    json buildStorage(const InventorySnapshot& snapshot)
    {
        const auto drives = snapshot.sectionOrEmpty(QStringLiteral("drives"));
        json devices = json::array();
        for (const auto& v : drives.values) {
            if (!v.label.startsWith(QLatin1String("Disk ")))
                continue;
            // Exactly two words mark the drive's own row: "Disk 0" passes, while "Disk 0 serial"
            // has three and is looked up by name further down.
            const QStringList words = v.label.split(u' ', Qt::SkipEmptyParts);
            if (words.size() != 2)
                continue;
            const QString& n = words[1];
            const QStringList parts = pieces(v.value);

            json drive = { { "slot", utf8(v.label) },
                { "install_type", isArm64(snapshot) ? "integrated_soldered" : "unknown" },
                { "interface", "Internal" } };
            const QString sizeText = parts.isEmpty() ? QString() : parts[0];
            // Sizes are sent in decimal gigabytes: "1 TB" gives 1000 and "500 GB" gives 500. Only
            // the first piece is searched, so digits in the model name are never taken for a size.
            if (const auto size = firstNumber(sizeText)) {
                const double gigabytes
                    = sizeText.contains(QLatin1String("TB"), Qt::CaseInsensitive) ? *size * 1000 : *size;
                // The multiplication by 1000 can overflow to infinity even though the number
                // itself was finite, and JSON has no form for that. The drive is then listed
                // without a size.
                if (std::isfinite(gigabytes))
                    drive["size_gb"] = gigabytes;
            }
            // Stays empty when the row has no second piece, so neither of the model tests below
            // can match.
            QString model;
            if (parts.size() >= 2) {
                put(drive, "model", parts[1]);
                model = parts[1].trimmed();
            }
            // The details of a drive are separate rows of the same section, joined by its number:
            // for "Disk 0" the serial is read from "Disk 0 serial". A detail that was not reported
            // leaves its key out.
            const QString prefix = QStringLiteral("Disk ") + n;
            put(drive, "serial", value(drives, prefix + QStringLiteral(" serial")));
            put(drive, "health", value(drives, prefix + QStringLiteral(" SMART")));
            put(drive, "firmware", value(drives, prefix + QStringLiteral(" firmware")));
            // A model without "SSD" in it says nothing certain about the medium, so the key is
            // left out. "APPLE SSD" contains "SSD" and therefore sets both keys.
            if (model.contains(QLatin1String("SSD"), Qt::CaseInsensitive))
                drive["media_type"] = "SSD";
            if (model.contains(QLatin1String("APPLE SSD"), Qt::CaseInsensitive))
                drive["storage_type"] = "Apple SSD";
            devices.push_back(std::move(drive));
        }
        if (devices.empty())
            return unknown();
        return { { "state", "known" }, { "devices", std::move(devices) } };
    }

    // The first matching test wins, and an arm64 machine gives "Apple" whatever the model says. An
    // unrecognised model gives empty text, which makes put() leave "vendor" out.
    QString graphicsVendor(const InventorySnapshot& snapshot, const QString& model)
    {
        const auto has = [&](const char* word) { return model.contains(QLatin1String(word), Qt::CaseInsensitive); };
        if (has("Apple") || isArm64(snapshot))
            return QStringLiteral("Apple");
        if (has("Intel"))
            return QStringLiteral("Intel");
        if (has("AMD") || has("Radeon"))
            return QStringLiteral("AMD");
        if (has("NVIDIA") || has("GeForce"))
            return QStringLiteral("NVIDIA");
        return {};
    }

    json buildGraphics(const InventorySnapshot& snapshot)
    {
        const auto graphics = snapshot.sectionOrEmpty(QStringLiteral("graphics"));
        json adapters = json::array();
        for (const auto& v : graphics.values) {
            // The blank in the prefix lets "Graphics 2" through but not a longer word that merely
            // starts the same way. The next test removes core counts such as "Graphics cores",
            // which are no adapters.
            const bool adapter = v.label == QLatin1String("Graphics") || v.label.startsWith(QLatin1String("Graphics "));
            if (!adapter || v.label.contains(QLatin1String("cores")))
                continue;
            json object = { { "role", "integrated" }, { "model", utf8(v.value) } };
            put(object, "vendor", graphicsVendor(snapshot, v.value));
            adapters.push_back(std::move(object));
        }
        if (adapters.empty())
            return unknown();
        return { { "state", "known" }, { "adapters", std::move(adapters) } };
    }

    // Reads the number between "@" and "Hz": "1920 x 1080 @ 59.94 Hz" gives 59.94. firstNumber()
    // would not do here, as it would return 1920.
    std::optional<double> refreshRate(const QString& text)
    {
        // One per thread: matching is not promised to be safe across threads on one object.
        thread_local const QRegularExpression pattern(QStringLiteral("@\\s*([0-9]+(?:\\.[0-9]+)?)\\s*Hz"));
        if (!pattern.isValid())
            return std::nullopt;
        const auto match = pattern.match(text);
        if (!match.hasMatch())
            return std::nullopt;
        return finiteNumber(match.captured(1));
    }

    json buildDisplay(const InventorySnapshot& snapshot)
    {
        const auto graphics = snapshot.sectionOrEmpty(QStringLiteral("graphics"));
        json monitors = json::array();
        for (const auto& v : graphics.values) {
            if (v.label != QLatin1String("Display") && !v.label.startsWith(QLatin1String("Display ")))
                continue;
            // The first piece is the name and the second the resolution. "Color LCD | 2560 x 1600
            // @ 60 Hz" gives the name "Color LCD", the resolution "2560 x 1600 @ 60 Hz" with the
            // rate still in its text, and the rate 60 as a number of its own.
            const QStringList parts = pieces(v.value);
            if (parts.isEmpty())
                continue;
            json monitor = { { "name", utf8(parts[0]) } };
            if (parts.size() >= 2) {
                monitor["native_resolution"] = utf8(parts[1]);
                if (const auto rate = refreshRate(parts[1]))
                    monitor["refresh_rate_hz"] = *rate;
            }
            monitors.push_back(std::move(monitor));
        }

        json result = { { "state", monitors.empty() ? "unknown" : "known" } };
        if (!monitors.empty()) {
            if (isLaptopModel(snapshot.model)) {
                // A laptop's first display is taken as its built-in panel, whatever its name.
                const json& first = monitors.front();
                // A copy, so that "built_in" is not added to the entry in "monitors"; the same
                // display is reported in both places.
                json panel = first;
                panel["built_in"] = true;
                result["built_in_panel"] = std::move(panel);
                if (first.contains("native_resolution"))
                    result["native_resolution"] = first["native_resolution"];
                if (first.contains("refresh_rate_hz"))
                    result["refresh_rate_hz"] = first["refresh_rate_hz"];
            }
            // Moved only after the panel has been read from the array, since the move empties it.
            result["monitors"] = std::move(monitors);
        }
        result["touchscreen"] = { { "detected", false } };
        return result;
    }

    json buildConnectivity(const InventorySnapshot& snapshot)
    {
        const auto network = snapshot.sectionOrEmpty(QStringLiteral("network"));
        const InventoryValue* wifi = nullptr;
        // Takes the first row labelled exactly "Wi-Fi". The pointer refers into the local section,
        // so it must not outlive this function.
        for (const auto& v : network.values) {
            if (v.label == QLatin1String("Wi-Fi")) {
                wifi = &v;
                break;
            }
        }

        json result = { { "state", "known" } };
        if (wifi) {
            // Modes and link are written even when they have no reading, then as empty strings;
            // the interface is the row's text as it stands.
            result["wifi"] = { { "state", "known" }, { "present", true }, { "interface", utf8(wifi->value) },
                { "capabilities", utf8(value(network, QStringLiteral("Wi-Fi modes"))) },
                { "current_link", utf8(value(network, QStringLiteral("Current Wi-Fi link"))) } };
        } else {
            result["wifi"] = unknown();
        }

        json adapters = json::array();
        for (const auto& v : network.values) {
            // What is left after these tests is listed as an adapter: "Ethernet" stays, "Ethernet
            // MAC" goes. The words are looked for anywhere in the label and in any case, so a new
            // kind of network row ends up in the list unless it is excluded here.
            if (v.label == QLatin1String("Wi-Fi") || v.label.contains(QLatin1String("MAC"), Qt::CaseInsensitive)
                || v.label.contains(QLatin1String("modes"), Qt::CaseInsensitive)
                || v.label.contains(QLatin1String("link"), Qt::CaseInsensitive))
                continue;
            adapters.push_back({ { "name", utf8(v.label) }, { "value", utf8(v.value) } });
        }
        // Without adapters the key is absent, unlike "wifi", which is then given the state
        // "unknown".
        if (!adapters.empty())
            result["ethernet"] = { { "state", "known" }, { "adapters", std::move(adapters) } };
        return result;
    }

    // Every key is written, and a missing or placeholder reading becomes an empty string.
    // Activation Lock comes from the firmware section, the others from the security section.
    json buildSecurity(const InventorySnapshot& snapshot)
    {
        const auto security = snapshot.sectionOrEmpty(QStringLiteral("security"));
        const auto firmware = snapshot.sectionOrEmpty(QStringLiteral("firmware"));
        return { { "state", "known" },
            { "system_integrity_protection", utf8(value(security, QStringLiteral("System Integrity Protection"))) },
            { "gatekeeper", utf8(value(security, QStringLiteral("Gatekeeper"))) },
            { "filevault", utf8(value(security, QStringLiteral("FileVault"))) },
            { "mdm_enrollment", utf8(value(security, QStringLiteral("MDM Enrollment"))) },
            { "automated_device_enrollment", utf8(value(security, QStringLiteral("Automated Device Enrollment"))) },
            { "activation_lock", utf8(value(firmware, QStringLiteral("Activation Lock"))) } };
    }

    json buildBattery(const InventorySnapshot& snapshot)
    {
        const auto battery = snapshot.sectionOrEmpty(QStringLiteral("battery"));
        // An empty section means different things by model: a laptop should have a battery, so its
        // state is unknown, while for other models the battery is reported as absent. A section
        // with any row counts as detected, even if its readings are placeholders.
        if (battery.values.isEmpty()) {
            if (isLaptopModel(snapshot.model))
                return unknown();
            return { { "state", "confirmed_absent" }, { "present", false } };
        }

        json result = { { "state", "known" }, { "detected", true } };
        // Maximum capacity stands in only when no overall health was reported. A text without a
        // number, such as "Good", does not trigger the fallback and leaves the percentage out.
        QString health = value(battery, QStringLiteral("Overall health"));
        if (health.isEmpty())
            health = value(battery, QStringLiteral("Maximum capacity"));
        if (const auto percent = firstNumber(health))
            result["health_percent"] = *percent;

        // The first number is the count in both "250" and "250 / 1000". A count that does
        // not fit a signed 64-bit integer is no reading and is left out.
        if (const auto cycles = firstNumber(value(battery, QStringLiteral("Cycle count")));
            cycles && fitsInt64(*cycles))
            result["cycle_count"] = static_cast<std::int64_t>(std::trunc(*cycles));

        put(result, "condition", value(battery, QStringLiteral("Condition")));
        put(result, "current_charge", value(battery, QStringLiteral("Current charge")));
        return result;
    }

    // Presence rests on the listed device names alone, not on the test's state, so a failed camera
    // test still reports the camera. No item or no names gives none, which says nothing about
    // absence.
    std::optional<json> buildPresence(const InventorySnapshot& snapshot, const QString& key)
    {
        const DiagnosticItem* item = snapshot.diagnostic(key);
        if (!item || item->devices.isEmpty())
            return std::nullopt;
        json devices = json::array();
        for (const auto& device : item->devices)
            devices.push_back(utf8(device));
        return json { { "state", "known" }, { "present", true }, { "devices", std::move(devices) } };
    }

    json buildDiagnostics(const InventorySnapshot& snapshot, bool overrideUsed)
    {
        // Only these rows are sent as items; a new test must be added here to appear among them.
        static const QStringList tested = { QLatin1String(RowIds::keyboard), QLatin1String(RowIds::sound),
            QLatin1String(RowIds::microphone), QLatin1String(RowIds::camera), QLatin1String(RowIds::fingerprint) };
        json items = json::array();
        for (const auto& item : snapshot.diagnostics) {
            if (!tested.contains(item.id))
                continue;
            // A test that has neither passed nor failed is left out, so a missing item means no
            // result.
            if (item.state != DiagnosticState::pass && item.state != DiagnosticState::fail)
                continue;
            json object
                = { { "key", utf8(item.id) }, { "state", item.state == DiagnosticState::pass ? "pass" : "fail" } };
            if (!item.detail.isEmpty())
                object["detail"] = utf8(item.detail);
            if (!item.devices.isEmpty()) {
                json devices = json::array();
                for (const auto& device : item.devices)
                    devices.push_back(utf8(device));
                object["devices"] = std::move(devices);
            }
            items.push_back(std::move(object));
        }

        json result = { { "state", "known" }, { "override_used", overrideUsed }, { "items", std::move(items) } };
        // The summary covers all the snapshot's diagnostics, not just the items listed above, so
        // the unit can fail although no listed item did. A failure is tested first; when nothing
        // failed but not all passed, "unit_result" is left out.
        const auto summary = RecoveryOutcomePolicy::summarize(snapshot.diagnostics);
        if (summary.failed > 0)
            result["unit_result"] = "fail";
        else if (summary.allPassed())
            result["unit_result"] = "pass";
        return result;
    }

    struct Identity {
        QString serial;
        QString uuid;
    };

    Identity identity(const InventorySnapshot& snapshot)
    {
        const auto section_ = snapshot.sectionOrEmpty(QStringLiteral("identity"));
        return { value(section_, QStringLiteral("Serial number")), value(section_, QStringLiteral("System UUID")) };
    }

} // namespace

// The sections are independent of each other and can be built in any order. All of them are
// present in the record except the camera and fingerprint hardware, which need at least one device
// name.
json build(const InventorySnapshot& snapshot, bool overrideUsed)
{
    json record = { { "report_schema", "varnelo-unit-v1" }, { "tool_version", utf8(BuildSettings::version()) },
        { "collected_at", utf8(collectedAt(snapshot.collectedAt)) }, { "fields", buildFields(snapshot) } };
    record["memory"] = buildMemory(snapshot);
    record["storage"] = buildStorage(snapshot);
    record["graphics"] = buildGraphics(snapshot);
    record["display"] = buildDisplay(snapshot);
    record["connectivity"] = buildConnectivity(snapshot);
    record["security"] = buildSecurity(snapshot);
    record["battery"] = buildBattery(snapshot);
    if (auto camera = buildPresence(snapshot, QLatin1String(RowIds::camera)))
        record["camera_hardware"] = std::move(*camera);
    if (auto fingerprint = buildPresence(snapshot, QLatin1String(RowIds::fingerprint)))
        record["fingerprint_hardware"] = std::move(*fingerprint);
    record["diagnostics"] = buildDiagnostics(snapshot, overrideUsed);
    return record;
}

// Builds the body that carries lot, category, asset tag and identity. In contrast to
// buildCommit(), the category and a non-blank asset tag are sent whenever they are given, as there
// is no unit id here.
json buildResolveBody(const InventorySnapshot& snapshot, std::int64_t lotId,
    std::optional<std::int64_t> unitCategoryConfigValueId, const QString& assetTag)
{
    json body = build(snapshot, false);
    body["lot_id"] = lotId;
    if (unitCategoryConfigValueId)
        body["unit_category_config_value_id"] = *unitCategoryConfigValueId;
    const auto ids = identity(snapshot);
    put(body, "asset_tag", assetTag);
    // One serial reading fills both serial keys, and both are left out when there is none.
    put(body, "unit_serial_number", ids.serial);
    put(body, "bios_serial_number", ids.serial);
    put(body, "system_uuid", ids.uuid);
    return body;
}

// Builds the body for creating a unit, or for updating one when unitId is given. The caller's
// choice about duplicate matches is passed on as it stands and is always present in the body.
json buildCommit(const InventorySnapshot& snapshot, std::int64_t lotId,
    std::optional<std::int64_t> unitCategoryConfigValueId, const QString& assetTag, std::optional<std::int64_t> unitId,
    bool confirmDuplicateMatchCreation, std::optional<QUuid> submissionId)
{
    json body = build(snapshot, false);
    // Without a given id each call makes a new one, so a caller that builds the body again for the
    // same submission must pass the earlier id to keep it.
    const QUuid id = submissionId ? *submissionId : QUuid::createUuid();
    body["submission_id"] = utf8(id.toString(QUuid::WithoutBraces).toLower());
    body["lot_id"] = lotId;
    // A category chooses what to create; an update keeps the unit's own.
    if (!unitId && unitCategoryConfigValueId)
        body["unit_category_config_value_id"] = *unitCategoryConfigValueId;
    const auto ids = identity(snapshot);
    put(body, "unit_serial_number", ids.serial);
    put(body, "bios_serial_number", ids.serial);
    put(body, "system_uuid", ids.uuid);
    body["confirm_duplicate_match_creation"] = confirmDuplicateMatchCreation;
    // Both keys belong to an update only: without a unit id the asset tag is not sent, even when
    // one was passed in.
    if (unitId) {
        body["unit_id"] = *unitId;
        put(body, "asset_tag", assetTag);
    }
    return body;
}

} // namespace VarneloRecovery::MacCanonicalInventoryBuilder
