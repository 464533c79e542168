#pragma once

#include "export/ui/OrvekLotPickerController.h"

#include <QTableView>
#include <QTest>

namespace VarneloRecovery::Testing {

// The row in which the picker shows lot `lotId`, or -1 when it shows none.
inline int lotRow(const OrvekLotPickerController& picker, qint64 lotId)
{
    const QList<OrvekLotPickerController::Entry> entries = picker.entries();
    for (int row = 0; row < entries.size(); ++row)
        if (entries[row].lot && entries[row].lot->lotId == lotId)
            return row;
    return -1;
}

// Clicks the row of lot `lotId` in the picker's table, as the technician would; false when
// the picker shows no such row.
inline bool clickLotRow(const OrvekLotPickerController& picker, qint64 lotId)
{
    const int row = lotRow(picker, lotId);
    if (row < 0)
        return false;
    QTableView* table = picker.table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
    return true;
}

} // namespace VarneloRecovery::Testing
