/*
 * Turns one set of derived Mac values and the technician's entries into four flat JSON objects,
 * one per sheet layout, with column titles as keys and text as values. all() calls the four row
 * functions; each of them lists its columns and hands the list to row(), which does the conversion
 * to JSON. Nothing here keeps state or rejects an entry: an empty value goes out as an empty cell,
 * unless a helper that joins several values into one cell drops it or puts a fallback text in its
 * place.
 */
#include "sheets/PreparedSheetRows.h"

#include <QStringList>

#include <initializer_list>
#include <utility>

namespace VarneloRecovery::PreparedSheetRows {

namespace {

    using json = nlohmann::json;
    using Cells = std::initializer_list<std::pair<const char*, QString>>;

    // Every cell is a string, an empty one included; titles go out byte for byte.
    json row(Cells cells)
    {
        // Starting from an explicit object keeps an empty list from yielding JSON null. Keys are
        // unique, so a title listed twice would keep only its later cell. nlohmann::json sorts its
        // keys, so the order of the list does not reach the payload.
        json result = json::object();
        for (const auto& [title, cell] : cells)
            result[title] = cell.toStdString();
        return result;
    }

    QString standardRemarks(const SheetRowValues& v)
    {
        // A label stays even when its value is empty: with architecture "arm64" and the other
        // three empty, the cell reads "Architecture: arm64; SIP: ; Gatekeeper: ; FileVault: ".
        return QStringLiteral("Architecture: ") + v.architecture + QStringLiteral("; SIP: ") + v.sipText
            + QStringLiteral("; Gatekeeper: ") + v.gatekeeperText + QStringLiteral("; FileVault: ") + v.fileVaultText;
    }

    QString projectRemarks(const SheetRowValues& v)
    {
        // An empty OS gets a placeholder so that the part before the bar is not blank, as in
        // "Installed OS unverified | arm64".
        const QString os = v.operatingSystem.isEmpty() ? QStringLiteral("Installed OS unverified") : v.operatingSystem;
        return os + QStringLiteral(" | ") + v.architecture;
    }

} // namespace

json standard(const SheetRowValues& v, const UploadOperatorInput& input)
{
    // A pair of empty braces is an empty QString, which row() writes as "", so the column's key is
    // still sent. The general comments come from the derived values here, while amazonReturns()
    // takes input.comments directly.
    return row({
        { "Asset Tag", input.assetTag },
        { "Unit Serial Number", v.serial },
        { "BIOS Serial Number", v.serial },
        { "Date", v.sheetDate },
        { "Tech Name", input.techName },
        { "Type", v.chassisType },
        { "Make", v.make },
        { "Model", v.model },
        { "CPU", v.processorName },
        { "RAM\n(Previous)", {} },
        { "RAM\n(Current)", v.memorySize },
        { "Hard Drive\n(Previous)", {} },
        { "Hard Drive\n(Current)", v.storageSummary },
        { "Hard Drive", v.storageSummary },
        { "Absolute Status", {} },
        { "Secure Boot Re-Enabled", {} },
        { "Secure Boot", {} },
        { "Physical Webcam", v.webcamText },
        { "Touch Screen", QStringLiteral("No") },
        { "Keyboard Language", QStringLiteral("US English") },
        { "Windows Version", {} },
        { "Operating System", v.operatingSystem },
        { "OS Build Version", v.build },
        { "Firmware Version", v.firmwareVersion },
        { "Storage Wiped", {} },
        { "Diagnostic Check", v.diagnosticVerdict },
        { "Virus Check", {} },
        { "Device Manager Check", {} },
        { "All Testing Completed", v.completionText },
        { "Battery Health Percentage", v.batteryPercentage },
        { "Unit Passes", v.unitVerdict },
        { "Hardware Remarks", standardRemarks(v) },
        { "General Tech Comments", v.generalComments },
        { "DATE ARRAY", {} },
    });
}

json dovr(const SheetRowValues& v, const UploadOperatorInput& input)
{
    // The two webcam cells can differ: "Webcam" is Yes or No from the flag, while "Physical
    // Webcam" repeats webcamText, which may be empty.
    return row({
        { "Date", v.sheetDate },
        { "Tech Name", input.techName },
        { "BIOS Serial Number", v.serial },
        { "Make", v.make },
        { "Model", v.model },
        { "CPU", v.processorName },
        { "RAM", v.memorySize },
        { "RAM\n(Current)", v.memorySize },
        { "Hard Drive", v.storageSummary },
        { "Hard Drive\n(Current)", v.storageSummary },
        { "Webcam", v.webcamFlag ? QStringLiteral("Yes") : QStringLiteral("No") },
        { "Physical Webcam", v.webcamText },
        { "Touch Screen", QStringLiteral("No") },
        { "Diagnostic Status", v.diagnosticVerdict },
        { "Diagnostic Check", v.diagnosticVerdict },
        { "Operating System", v.operatingSystem },
        { "OS Build", v.build },
        { "OS Build Version", v.build },
        { "Firmware Version", v.firmwareVersion },
        { "Battery Health", v.batteryPercentage },
        { "Battery Health Percentage", v.batteryPercentage },
        { "Platform Security", v.platformSecurity },
        { "Unit Passes", v.unitVerdict },
    });
}

json project(const SheetRowValues& v, const UploadOperatorInput& input)
{
    // This layout has no operating system column; the OS reaches it only inside the remarks.
    return row({
        { "Date", v.sheetDate },
        { "Tech Name", input.techName },
        { "BIOS Serial Number", v.serial },
        { "Make", v.make },
        { "Model", v.model },
        { "CPU", v.processorName },
        { "RAM", v.memorySize },
        { "RAM\n(Current)", v.memorySize },
        { "Hard Drive", v.storageSummary },
        { "Hard Drive\n(Current)", v.storageSummary },
        { "Touch Screen", QStringLiteral("No") },
        { "Battery Health", v.batteryPercentage },
        { "Battery Health Percentage", v.batteryPercentage },
        { "Hardware Remarks", projectRemarks(v) },
        { "Unit Passes", v.unitVerdict },
    });
}

QString amazonModelText(const SheetRowValues& v)
{
    // Only the make and the OS are upper-cased. "Apple", "MacBook Air", "Apple M2", "16GB",
    // "512GB" and "macOS Sonoma 14.5" give "APPLE MacBook Air|Apple M2|16GB 512GB|MACOS SONOMA
    // 14.5". Separators stay when a value is empty, so each part keeps its position between the
    // bars.
    const QString os = v.operatingSystem.isEmpty() ? QStringLiteral("OS NOT DETECTED") : v.operatingSystem.toUpper();
    return v.make.toUpper() + QLatin1Char(' ') + v.model + QLatin1Char('|') + v.processorName + QLatin1Char('|')
        + v.memorySize + QLatin1Char(' ') + v.storageSummary + QLatin1Char('|') + os;
}

QString amazonDescription(const SheetRowValues& v, const UploadOperatorInput& input)
{
    // Trimming serves only the blank test: an entry of spaces counts as empty, but real text is
    // returned as typed, outer spaces included.
    if (!input.description.trimmed().isEmpty())
        return input.description;
    QStringList parts;
    for (const QString& part :
        { v.make, v.model, v.processorName, v.memorySize, v.storageSummary, v.operatingSystem }) {
        // Empty values are dropped before joining, so no doubled " / " appears; if all six are
        // empty the description is empty too.
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" / "));
}

json amazonReturns(const SheetRowValues& v, const UploadOperatorInput& input)
{
    // One or more failed tests force "Unit Passes" to "No" over the technician's entry. With
    // failed at 0 the entry goes out unchanged, even when empty.
    return row({
        { "Date", v.sheetDate },
        { "Tech", input.techName },
        { "Tech Name", input.techName },
        { "Asset Tag", input.assetTag },
        { "Sent", input.sent },
        { "Tracking No", input.trackingNumber },
        { "Location", input.location },
        { "Model", amazonModelText(v) },
        { "Pallet No", input.palletNumber },
        { "FSN Code", input.fsnCode },
        { "Serial No", v.serial },
        { "ASIN Code", input.asinCode },
        { "Description", amazonDescription(v, input) },
        { "Issue", input.issue },
        { "Working on it", input.workingOnIt },
        { "Comments", input.comments },
        { "Unit Passes", v.failed > 0 ? QStringLiteral("No") : input.unitPasses },
    });
}

json all(const SheetRowValues& v, const UploadOperatorInput& input)
{
    // The braces become a JSON object, not an array, because each element is a pair that starts
    // with a string. Keep that shape when adding a row.
    return {
        { "standard", standard(v, input) },
        { "dovr", dovr(v, input) },
        { "project", project(v, input) },
        { "amazonReturns", amazonReturns(v, input) },
    };
}

} // namespace VarneloRecovery::PreparedSheetRows
