#pragma once

#include "records/InventoryRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The local diagnostic report: product, serial, time of saving and the canonical
// unit record, written as pretty-printed JSON with sorted keys where the technician
// chooses. Nothing here throws.
namespace VarneloRecovery::LocalDiagnosticReport {

nlohmann::json build(const InventorySnapshot& snapshot, const QDateTime& generatedAt);
// The file's bytes, or none when the tree holds what JSON cannot carry (text that is
// not UTF-8, a number that is not finite).
std::optional<QByteArray> serialize(const nlohmann::json& report);
// "Orvek-Varnelo-<serial>.json", with each character of the serial that a file name
// cannot hold ("/", "\\", ":", control characters) replaced by "_".
QString proposedFileName(const QString& serial);
// Writes the whole file or nothing (an existing file is replaced only on success);
// returns the failure's description, or none on success, with what of a replaced file it
// could not keep in `notKept` (WholeFile::save).
std::optional<QString> write(const QString& path, const QByteArray& bytes, QString* notKept = nullptr);

} // namespace VarneloRecovery::LocalDiagnosticReport
