#pragma once

#include "records/InventoryRecords.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace VarneloRecovery {

// The technician's entries for one upload, as typed. The export window fills empId,
// projectId, duplicateAction, assetTag, techName and comments; the Amazon Returns
// fields stay empty there.
struct UploadOperatorInput {
    QString empId;
    QString projectId;
    QString duplicateAction; // "skip", "append" or "overwrite"
    QString assetTag; // the AZ number on the Amazon Returns route
    QString techName;
    QString fsnCode;
    QString sent;
    QString trackingNumber;
    QString location;
    QString palletNumber;
    QString asinCode;
    QString description;
    QString issue;
    QString workingOnIt;
    QString comments;
    QString unitPasses;
};

// Builds the Sheets upload payload: routing, a description of the Mac and the four
// prepared sheet rows. Pure: reads the snapshot and the entries, never throws but
// for the five routing checks (SheetsClientError::server with a technician-facing text).
namespace MacUploadPayloadBuilder {

    inline constexpr char sheetSchema[] = "varnelo.pexa.sheet-row.v1";

    // The EMP ID that selects the Amazon Returns route and its one project.
    inline constexpr char amazonEmpId[] = "AMZN";
    inline constexpr char amazonProject[] = "Incoming Amazon Returns";

    // Sheet dates use the Mac's local date as the C library gives it, whatever form TZ
    // takes; tests may pass a fixed zone instead.
    nlohmann::json build(const InventorySnapshot& snapshot, const UploadOperatorInput& input);
    nlohmann::json build(const InventorySnapshot& snapshot, const UploadOperatorInput& input, const QTimeZone& zone);

    // "MM/dd/yyyy" of the moment in that zone, or in the C library's local time for an invalid zone, with
    // ASCII digits whatever the locale; empty only for an invalid moment.
    QString varneloDate(const QDateTime& moment, const QTimeZone& zone);
    // ISO 8601 in UTC with whole seconds and a trailing "Z"; empty for an invalid moment.
    QString collectionTime(const QDateTime& moment);
    // "vnpx-" and the lower-case hex SHA-256 of "varnelo-pexa|time|empId|project|serial".
    QString makeReportID(
        const InventorySnapshot& snapshot, const QString& empId, const QString& project, const QString& serial);

} // namespace MacUploadPayloadBuilder

} // namespace VarneloRecovery
