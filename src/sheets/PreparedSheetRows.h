#pragma once

#include "sheets/MacUploadPayloadBuilder.h"

#include <nlohmann/json.hpp>

#include <QString>

namespace VarneloRecovery {

// The values the builder derives once from a snapshot and fills the rows with.
struct SheetRowValues {
    QString serial;
    QString sheetDate;
    QString make;
    QString model;
    QString processorName;
    QString memorySize; // compact: "16GB"
    QString storageSummary; // compact disks joined with " / "
    QString batteryPercentage;
    QString operatingSystem; // "macOS Sonoma 14.5", or empty
    QString build;
    QString architecture;
    QString firmwareVersion;
    QString sipText;
    QString gatekeeperText;
    QString fileVaultText;
    QString chassisType; // "Laptop" or "Desktop"
    bool webcamFlag = false;
    QString webcamText; // "Yes", "No" or empty
    QString diagnosticVerdict;
    QString unitVerdict;
    QString completionText;
    QString platformSecurity;
    QString generalComments;
    int failed = 0;
};

// The four sheet rows, keyed by the sheets' own column titles (line breaks included).
namespace PreparedSheetRows {

    nlohmann::json standard(const SheetRowValues& v, const UploadOperatorInput& input);
    nlohmann::json dovr(const SheetRowValues& v, const UploadOperatorInput& input);
    nlohmann::json project(const SheetRowValues& v, const UploadOperatorInput& input);
    nlohmann::json amazonReturns(const SheetRowValues& v, const UploadOperatorInput& input);

    // {"standard", "dovr", "project", "amazonReturns"}: all four on every route.
    nlohmann::json all(const SheetRowValues& v, const UploadOperatorInput& input);

    QString amazonModelText(const SheetRowValues& v);
    QString amazonDescription(const SheetRowValues& v, const UploadOperatorInput& input);

} // namespace PreparedSheetRows

} // namespace VarneloRecovery
