#pragma once

#include "records/InventoryRecords.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;
class QThreadPool;
class QWidget;

// Saving the local diagnostic report from the export window: the save dialog, the write
// on the pool, and the outcome worded for the Kelvane status line.
namespace VarneloRecovery {

// Asks where to save a file; returns the chosen path, or an empty text when cancelled.
using SavePathChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& proposedName)>;

// The program's save dialog, which starts in the folder last saved into.
SavePathChooser saveDialog();

// What a save shows, only while its receiver exists: a status text, and whether the write is
// under way.
struct ReportSaveView {
    std::function<void(const QString&)> status;
    std::function<void(bool)> writing;
};

// "Save Local Diagnostic Report": the report of `snapshot` (none before the scan has finished)
// is built and serialised now, then `choosePath` asks where, over `parent`; a cancel does
// nothing. The bytes are written and synced on `pool`. A file written keeps its folder for the
// next dialog even when `receiver` has gone by then; `view` hears of it only while `receiver`
// exists. Main thread.
void saveLocalReport(const std::optional<InventorySnapshot>& snapshot, QWidget* parent,
    const SavePathChooser& choosePath, QThreadPool* pool, QObject* receiver, ReportSaveView view);

} // namespace VarneloRecovery
