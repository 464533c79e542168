#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <vector>

namespace VarneloRecovery {

// Records decoded from the Sheets endpoint's replies. Decoding is strict: keys match
// exactly, unknown keys are ignored, a required key that is missing or null or any
// value of the wrong JSON type fails the whole reply with GatewayDecodingError.
// Only "rowNumber" and "matches" are tolerant, through FlexibleInt and JSONLooseValue.

// A row number sent as a number or as numeric text; anything else reads as no value.
struct FlexibleInt {
    std::optional<qint64> value;

    bool operator==(const FlexibleInt&) const = default;
    static FlexibleInt fromJson(const nlohmann::json& value);
};

// Any JSON value, kept as it came.
struct JSONLooseValue {
    enum Kind { string, number, boolean, object, array, null };

    Kind kind = null;
    QString stringValue;
    double numberValue = 0;
    bool boolValue = false;
    std::map<QString, JSONLooseValue> objectValue;
    std::vector<JSONLooseValue> arrayValue;

    bool operator==(const JSONLooseValue&) const = default;
    static JSONLooseValue fromJson(const nlohmann::json& value);
};

// The reply to "listProjects".
struct SheetsProjectList {
    bool ok = false;
    QString empId;
    QString employeeName;
    QString targetSpreadsheetId;
    QStringList projects; // in the service's order
    std::optional<QString> error;

    static SheetsProjectList fromJson(const nlohmann::json& value);
    static SheetsProjectList decode(const QByteArray& body);
};

// The reply to "checkDuplicate".
struct SheetsDuplicateResult {
    bool ok = false;
    bool duplicate = false;
    QString sheetName;
    std::optional<FlexibleInt> rowNumber;
    QString employeeName;
    QList<JSONLooseValue> matches;
    std::optional<QString> error;

    std::optional<qint64> parsedRowNumber() const { return rowNumber ? rowNumber->value : std::nullopt; }

    static SheetsDuplicateResult fromJson(const nlohmann::json& value);
    static SheetsDuplicateResult decode(const QByteArray& body);
};

// The reply to an upload.
struct SheetsUploadResult {
    bool ok = false;
    bool duplicate = false;
    QString sheetName;
    std::optional<FlexibleInt> rowNumber;
    QString duplicateAction;
    QString employeeName;
    bool busy = false;
    bool retryable = false;
    qint64 retryAfterMs = 0; // 0 or less: no delay asked for
    std::optional<QString> error;

    std::optional<qint64> parsedRowNumber() const { return rowNumber ? rowNumber->value : std::nullopt; }

    static SheetsUploadResult fromJson(const nlohmann::json& value);
    static SheetsUploadResult decode(const QByteArray& body);
};

} // namespace VarneloRecovery
