#pragma once

#include "records/InventoryRecords.h"
#include "records/TestRecord.h"

#include <QList>

#include <optional>

namespace VarneloRecovery::ExportHandOff {

// The snapshot that leaves the Mac: the stored one with the test rows, as they stand
// now and in table order, in place of its diagnostics. A row takes the symbol and
// device names of the scanned diagnostic with its id ("checkmark.circle" and none
// when there is no such diagnostic). None while no snapshot is stored.
std::optional<InventorySnapshot> snapshotForExport(
    const std::optional<InventorySnapshot>& stored, const QList<TestRecordPtr>& rows);

} // namespace VarneloRecovery::ExportHandOff
