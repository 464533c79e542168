/*
 * Turns an inventory snapshot and the operator's input into the JSON document that the Sheets
 * upload sends. build first checks the routing and refuses by throwing, then reads the sections
 * mostly through value() and fills one SheetRowValues. That object serves twice, for the prepared
 * rows and for the nested payload, so both draw on the same texts. The diagnostics are summarised
 * once, and the verdict fields come from that one summary. Nothing is kept between calls; without
 * a given zone the sheet date follows the Mac's own time zone.
 */
#include "sheets/MacUploadPayloadBuilder.h"

#include "gateway/GatewayErrors.h"
#include "records/LaptopRule.h"
#include "records/RecoveryOutcomePolicy.h"
#include "records/RowIds.h"
#include "sheets/PreparedSheetRows.h"

#include <QCryptographicHash>
#include <QStringList>

#include <ctime>

namespace VarneloRecovery::MacUploadPayloadBuilder {

namespace {

    using json = nlohmann::json;

    // toStdString encodes as UTF-8, which the JSON library requires of its strings; a Latin-1
    // conversion would break names outside ASCII.
    std::string utf8(const QString& text) { return text.toStdString(); }

    // The first value of that label (any case), trimmed; "Not reported" reads as empty.
    QString value(const InventorySection& section, const QString& label)
    {
        const InventoryValue* found = section.find(label, Qt::CaseInsensitive);
        if (!found)
            return {};
        QString trimmed = found->value.trimmed();
        // Reading this as empty lets the isEmpty() checks in build work: a processor reported this
        // way falls through to the next label, and a serial number reported this way refuses the
        // upload.
        if (trimmed.compare(QLatin1String("Not reported"), Qt::CaseInsensitive) == 0)
            return {};
        return trimmed;
    }

    // "16 GB" becomes "16GB". Only the ordinary space is removed.
    QString compactCapacity(QString text) { return text.remove(QLatin1Char(' ')); }

    // "87%" and "87 %" both become "87"; the trim takes the blank that the sign leaves behind.
    QString percentage(QString text) { return text.remove(QLatin1Char('%')).trimmed(); }

    // Trims blanks (spaces and tabs) but keeps line breaks.
    QString trimBlanks(const QString& text)
    {
        // Separator_Space also covers the no-break space, but not the tab, which is a control
        // character and so is named on its own. Line breaks are control characters too, and
        // therefore stay.
        const auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && isBlank(text.at(begin)))
            ++begin;
        // Stops at begin, so a text of blanks alone ends with both indexes equal and gives an
        // empty result.
        while (end > begin && isBlank(text.at(end - 1)))
            --end;
        return text.mid(begin, end - begin);
    }

    // "Disk 1" and the like; "Disk 1 serial" and the other detail labels are not disks.
    bool isDiskLabel(const QString& label)
    {
        // Counts words: "Disk 1" has two and passes, "Disk 1 serial" has three and does not. The
        // prefix is case-sensitive, unlike the labels looked up by value().
        return label.startsWith(QLatin1String("Disk "))
            && label.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() == 2;
    }

    QStringList pieces(const QString& value)
    {
        QStringList result;
        // Empty parts are dropped before trimming, so "500 GB||X" gives two pieces, while "500 GB
        // | | X" gives three with an empty one in the middle. Callers that take pieces by position
        // depend on this.
        for (const QString& piece : value.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            result.append(trimBlanks(piece));
        return result;
    }

    QString storageSummary(const InventorySection& drives)
    {
        QStringList sizes;
        for (const auto& disk : drives.values) {
            if (!isDiskLabel(disk.label))
                continue;
            const QStringList parts = pieces(disk.value);
            // The size is the first piece. Disks valued "500 GB | A" and "1 TB | B" come out
            // together as "500GB / 1TB"; a disk with an empty value adds nothing, so no stray
            // separator appears.
            const QString size = parts.isEmpty() ? disk.value : parts.first();
            if (!size.isEmpty())
                sizes.append(compactCapacity(size));
        }
        return sizes.join(QStringLiteral(" / "));
    }

    json driveRows(const InventorySection& drives)
    {
        json rows = json::array();
        for (const auto& disk : drives.values) {
            if (!isDiskLabel(disk.label))
                continue;
            const QStringList parts = pieces(disk.value);
            // Unlike the summary, every disk gets a row here, and its size keeps the inner space.
            // parts.value(0) gives an empty string when there are no pieces, where at(0) would be
            // out of range. The model falls back only when there is no second piece.
            rows.push_back({
                { "size", utf8(parts.value(0)) },
                { "connection", "Internal" },
                { "model", utf8(parts.size() > 1 ? parts.at(1) : QStringLiteral("Apple Storage")) },
            });
        }
        return rows;
    }

    json graphicsRows(const InventorySection& graphics)
    {
        json rows = json::array();
        for (const auto& adapter : graphics.values) {
            const QString& label = adapter.label;
            // Accepts "Graphics" and numbered labels such as "Graphics 2", but leaves out
            // "Graphics cores", which is a count and not an adapter.
            const bool isAdapter = label == QLatin1String("Graphics")
                || (label.startsWith(QLatin1String("Graphics ")) && !label.contains(QLatin1String("cores")));
            if (isAdapter)
                rows.push_back(
                    { { "name", utf8(adapter.value) }, { "role", "integrated" }, { "source", "Varnelo Pexa macOS" } });
        }
        return rows;
    }

    // Throws the same error kind that MacSheetsClient uses for a refusal by the service, with the
    // message as its text. It does not return, so the checks in build need no else branch.
    [[noreturn]] void refuse(const char* message)
    {
        throw SheetsClientError(SheetsClientError::server, QString::fromUtf8(message));
    }

} // namespace

QString varneloDate(const QDateTime& moment, const QTimeZone& zone)
{
    if (!moment.isValid())
        return {};
    // An invalid zone is not an error: it is how the two-argument build asks for the Mac's local
    // time.
    if (zone.isValid())
        // QDateTime's format strings are locale-independent: ASCII digits, Gregorian calendar.
        return moment.toTimeZone(zone).toString(QStringLiteral("MM/dd/yyyy"));
    // The C library's local time, as the rest of the Mac shows it: Qt reads a POSIX
    // "UTC-8" as 8 hours west, the C library (and the clock) as 8 hours east.
    ::tzset(); // localtime_r need not look at TZ again on its own
    const std::time_t seconds = static_cast<std::time_t>(moment.toSecsSinceEpoch());
    std::tm local {};
    // localtime_r gives null when the year does not fit its result; the date is then written in
    // UTC instead of from an unfilled struct.
    if (!::localtime_r(&seconds, &local))
        return moment.toUTC().toString(QStringLiteral("MM/dd/yyyy"));
    // tm_mon counts from 0 and tm_year from 1900, so 0, 5 and 125 are written as 01/05/2025, the
    // same pattern as the Qt branches.
    return QString::asprintf("%02d/%02d/%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
}

QString collectionTime(const QDateTime& moment)
{
    if (!moment.isValid())
        return {};
    // ISODate drops the milliseconds and writes "Z" for a UTC time spec.
    return moment.toUTC().toString(Qt::ISODate);
}

QString makeReportID(
    const InventorySnapshot& snapshot, const QString& empId, const QString& project, const QString& serial)
{
    // The id is a function of these parts alone, so building again from the same snapshot,
    // employee, project and serial gives the same id. Changing the order, the prefix or the
    // separator would change every id. The time counts in whole seconds, because collectionTime
    // drops the rest.
    const QString joined
        = QStringList { QStringLiteral("varnelo-pexa"), collectionTime(snapshot.collectedAt), empId, project, serial }
              .join(QLatin1Char('|'));
    const QByteArray digest = QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256);
    // 32 digest bytes make 64 hex digits, so with its prefix the id is 69 characters long.
    return QStringLiteral("vnpx-") + QString::fromLatin1(digest.toHex());
}

json build(const InventorySnapshot& snapshot, const UploadOperatorInput& input)
{
    // A default-constructed QTimeZone is invalid, which makes varneloDate use the C library's
    // local time.
    return build(snapshot, input, QTimeZone());
}

json build(const InventorySnapshot& snapshot, const UploadOperatorInput& input, const QTimeZone& zone)
{
    // Routing checks first, in this order; nothing else is computed for a refused upload.
    const QString empId = input.empId.trimmed().toUpper();
    if (empId.isEmpty())
        refuse("EMP ID is required.");
    // Compared after trimming and upper-casing, so the typed case does not matter, but the
    // constant itself must hold no lower-case letters.
    const bool amazonRoute = empId == QLatin1String(amazonEmpId);
    // On the Amazon route the project is fixed and a typed one is ignored; that is why only the
    // other route can be refused for lacking a project.
    const QString project = amazonRoute ? QString::fromLatin1(amazonProject) : input.projectId.trimmed();
    if (!amazonRoute && project.isEmpty())
        refuse("A project is required.");

    // Of these sections only identity can stop the upload, through its serial number. Values
    // missing from the others leave their fields empty or at a fallback.
    const InventorySection identity = snapshot.sectionOrEmpty(QStringLiteral("identity"));
    const InventorySection processor = snapshot.sectionOrEmpty(QStringLiteral("processor"));
    const InventorySection memory = snapshot.sectionOrEmpty(QStringLiteral("memory"));
    const InventorySection drives = snapshot.sectionOrEmpty(QStringLiteral("drives"));
    const InventorySection graphics = snapshot.sectionOrEmpty(QStringLiteral("graphics"));
    const InventorySection battery = snapshot.sectionOrEmpty(QStringLiteral("battery"));
    const InventorySection macos = snapshot.sectionOrEmpty(QStringLiteral("macos"));
    const InventorySection firmware = snapshot.sectionOrEmpty(QStringLiteral("firmware"));
    const InventorySection security = snapshot.sectionOrEmpty(QStringLiteral("security"));

    const QString serial = value(identity, QStringLiteral("Serial number"));
    if (serial.isEmpty())
        refuse("A serial number is required before upload.");
    // The trim serves the check only: a name or asset tag of blanks is refused, but an accepted
    // one goes into the payload as typed.
    if (amazonRoute && input.techName.trimmed().isEmpty())
        refuse("Technician name is required for Amazon Returns.");
    if (amazonRoute && input.assetTag.trimmed().isEmpty())
        refuse("AZ number is required for Amazon Returns.");

    // Must be filled completely before the payload is put together, since PreparedSheetRows::all
    // reads it there.
    SheetRowValues v;
    v.serial = serial;
    v.make = QStringLiteral("Apple");
    v.model = value(identity, QStringLiteral("Model"));
    v.processorName = value(processor, QStringLiteral("Apple silicon"));
    if (v.processorName.isEmpty())
        v.processorName = value(processor, QStringLiteral("Processor"));
    // Kept in both forms: the rows get "16GB", the payload's memory total gets "16 GB".
    const QString installedMemory = value(memory, QStringLiteral("Installed"));
    v.memorySize = compactCapacity(installedMemory);
    v.storageSummary = storageSummary(drives);
    // Overall health wins over maximum capacity; the percent sign comes off whichever is used, and
    // with neither the field stays empty.
    QString health = value(battery, QStringLiteral("Overall health"));
    if (health.isEmpty())
        health = value(battery, QStringLiteral("Maximum capacity"));
    v.batteryPercentage = percentage(health);

    const QString macOSVersion = value(macos, QStringLiteral("Version"));
    const QString versionName = value(macos, QStringLiteral("Version Name"));
    if (!macOSVersion.isEmpty()) {
        // The name "macOS" would repeat the prefix, so it is left out: "Sonoma" with 14.5 gives
        // "macOS Sonoma 14.5", but "macOS" with 14.5 gives "macOS 14.5". Without a version the
        // field stays empty, even if a name is known.
        const bool named = !versionName.isEmpty() && versionName != QLatin1String("macOS");
        v.operatingSystem
            = QStringLiteral("macOS ") + (named ? versionName + QLatin1Char(' ') : QString()) + macOSVersion;
    }
    v.build = value(macos, QStringLiteral("Build"));
    v.architecture = value(macos, QStringLiteral("Architecture"));
    if (v.architecture.isEmpty())
        v.architecture = snapshot.architecture;
    v.firmwareVersion = value(firmware, QStringLiteral("System firmware"));
    v.fileVaultText = value(security, QStringLiteral("FileVault"));
    v.sipText = value(security, QStringLiteral("System Integrity Protection"));
    v.gatekeeperText = value(security, QStringLiteral("Gatekeeper"));

    // Either pointer may be null, so each use below tests it before reading.
    const DiagnosticItem* camera = snapshot.diagnostic(QLatin1String(RowIds::camera));
    const DiagnosticItem* platformSecurity = snapshot.diagnostic(QLatin1String(RowIds::macSecurity));
    const RecoveryOutcomePolicy::Summary summary = RecoveryOutcomePolicy::summarize(snapshot.diagnostics);
    v.failed = summary.failed;
    const QString yes = QStringLiteral("Yes");
    const QString no = QStringLiteral("No");
    // One failure decides this even while tests are pending. Review items, pending tests or
    // nothing applicable leave it empty, so neither verdict is claimed.
    v.unitVerdict = summary.failed > 0 ? no : summary.allPassed() ? yes : QString();
    // Never empty, unlike the unit verdict. With 9 passed and 1 in review it is "Review"; with 9
    // passed and 1 pending it is "No", because the summary is not complete.
    v.diagnosticVerdict = summary.failed > 0 ? no
        : summary.allPassed()                ? yes
        : summary.complete()                 ? QStringLiteral("Review")
                                             : no;
    v.completionText = summary.complete() ? yes : no;
    v.webcamFlag = camera && !camera->devices.isEmpty();
    // A listed device means "Yes" whatever the state. Without devices only an N/A diagnostic
    // proves there is no webcam; otherwise the answer is unknown and stays empty.
    v.webcamText = v.webcamFlag ? yes : camera && camera->state == DiagnosticState::notApplicable ? no : QString();
    v.platformSecurity = platformSecurity ? rawValue(platformSecurity->state) : QString();
    // Tests the snapshot's own model, not the identity section's text that went into v.model.
    v.chassisType = isLaptopModel(snapshot.model) ? QStringLiteral("Laptop") : QStringLiteral("Desktop");
    v.sheetDate = varneloDate(snapshot.collectedAt, zone);

    QStringList checks;
    // Lists every diagnostic in snapshot order, N/A ones included, although those do not count
    // towards the verdicts.
    for (const auto& item : snapshot.diagnostics)
        checks.append(item.title + QStringLiteral(": ") + rawValue(item.state));
    QStringList comments;
    // The operator's words come first; blanks alone add nothing, so the comment then starts with
    // the generated sentence.
    if (const QString typed = input.comments.trimmed(); !typed.isEmpty())
        comments.append(typed);
    comments.append(QStringLiteral("Varnelo Pexa macOS upload. Checks: ") + checks.join(QStringLiteral(", ")));
    v.generalComments = comments.join(QLatin1Char(' '));

    // Exact, case-sensitive match: an empty or other action leaves duplicates disallowed, while
    // the action text itself is still sent as given.
    const bool allowDuplicate
        = input.duplicateAction == QLatin1String("append") || input.duplicateAction == QLatin1String("overwrite");
    // Differs from the other verdicts while tests are pending: 1 in review and 2 pending gives
    // "Review" here, "No" as the diagnostic verdict and an empty unit verdict.
    const QString pcUnitPasses = summary.failed > 0 ? no
        : summary.allPassed()                       ? yes
        : summary.needsReview > 0                   ? QStringLiteral("Review")
                                                    : QString();

    // Starts as an array so that a Mac without a camera sends an empty list; a default json value
    // would be sent as null.
    json cameras = json::array();
    if (camera) {
        for (const QString& device : camera->devices)
            cameras.push_back({ { "name", utf8(device) }, { "source", "Varnelo Pexa macOS" } });
    }

    const bool macOSKnown = !macOSVersion.isEmpty();
    // The JSON library reads a braced list of pairs that each start with a string as an object, so
    // lists are spelled json::array to stay arrays, even with one processor or no entries. In the
    // Amazon block a failed diagnostic overrides the operator's own unitPasses with "No"; without
    // a failure the typed value goes out unchanged. The battery counts as detected as soon as its
    // section holds a value, even one that reads "Not reported".
    json payload = {
        { "action", "upload" },
        { "clientSchema", sheetSchema },
        { "clientPreparedRows", PreparedSheetRows::all(v, input) },
        { "reportId", utf8(makeReportID(snapshot, empId, project, serial)) },
        { "collectedAt", utf8(collectionTime(snapshot.collectedAt)) },
        { "empId", utf8(empId) },
        { "routing",
            { { "empId", utf8(empId) }, { "projectId", utf8(project) },
                { "duplicateAction", utf8(input.duplicateAction) }, { "allowDuplicate", allowDuplicate } } },
        { "computer",
            { { "assetTag", utf8(input.assetTag) }, { "serialNumber", utf8(serial) },
                { "biosSerialNumber", utf8(serial) }, { "manufacturer", utf8(v.make) }, { "model", utf8(v.model) },
                { "family", "Mac" }, { "systemSku", utf8(value(identity, QStringLiteral("Model number"))) },
                { "chassis", utf8(v.chassisType) } } },
        { "firmware",
            { { "systemFirmwareVersion", utf8(v.firmwareVersion) },
                { "activationLock", utf8(value(firmware, QStringLiteral("Activation Lock"))) } } },
        { "processor",
            json::array({ { { "name", utf8(v.processorName) }, { "architecture", utf8(v.architecture) } } }) },
        { "memory", { { "total", utf8(installedMemory) } } },
        { "drives", driveRows(drives) },
        { "graphics", graphicsRows(graphics) },
        { "battery",
            { { "detected", !battery.values.isEmpty() }, { "overallHealth", utf8(v.batteryPercentage) },
                { "currentCharge", utf8(value(battery, QStringLiteral("Current charge"))) },
                { "summary",
                    utf8(QStringLiteral("Health ") + v.batteryPercentage + QStringLiteral(" | Current ")
                        + value(battery, QStringLiteral("Current charge"))) } } },
        { "touchscreen", { { "detected", false }, { "devices", json::array() } } },
        { "cameras", cameras },
        { "installedMacOS",
            { { "state", macOSKnown ? "known" : "unknown" }, { "productName", macOSKnown ? "macOS" : "" },
                { "versionName", utf8(macOSKnown ? versionName : QString()) }, { "version", utf8(macOSVersion) },
                { "build", utf8(v.build) }, { "architecture", utf8(v.architecture) } } },
        { "security",
            { { "sip", utf8(v.sipText) }, { "gatekeeper", utf8(v.gatekeeperText) },
                { "fileVault", utf8(v.fileVaultText) } } },
        { "operator",
            { { "empId", utf8(empId) }, { "techName", utf8(input.techName) }, { "allowDuplicate", allowDuplicate },
                { "duplicateAction", utf8(input.duplicateAction) },
                { "input",
                    { { "amazonReturns",
                          { { "techName", utf8(input.techName) }, { "assetTag", utf8(input.assetTag) },
                              { "sent", utf8(input.sent) }, { "trackingNo", utf8(input.trackingNumber) },
                              { "location", utf8(input.location) }, { "palletNo", utf8(input.palletNumber) },
                              { "fsnCode", utf8(input.fsnCode) }, { "asinCode", utf8(input.asinCode) },
                              { "description", utf8(input.description) }, { "issue", utf8(input.issue) },
                              { "workingOnIt", utf8(input.workingOnIt) }, { "comments", utf8(input.comments) },
                              { "unitPasses", utf8(summary.failed > 0 ? no : input.unitPasses) } } },
                        { "pc",
                            { { "assetTag", utf8(input.assetTag) }, { "diagnosticCheck", utf8(v.diagnosticVerdict) },
                                { "virusCheck", "" }, { "deviceManagerCheck", "" },
                                { "allTestingCompleted", utf8(v.completionText) },
                                { "physicalWebcam", utf8(v.webcamText) }, { "touchScreen", "No" },
                                { "keyboardLanguage", "US English" }, { "unitPasses", utf8(pcUnitPasses) },
                                { "generalTechComments", utf8(v.generalComments) },
                                { "operatingSystem", utf8(v.operatingSystem) },
                                { "platformSecurity", utf8(v.platformSecurity) } } } } } } },
        { "notes", json::array() },
    };
    return payload;
}

} // namespace VarneloRecovery::MacUploadPayloadBuilder
