#pragma once

#include "records/InventoryRecords.h"

#include <functional>
#include <optional>

class QWidget;

namespace VarneloRecovery {

// What a Kelvane or Sheets action of the export window is busy with. Close cancels a read
// (resolve, project lookup, duplicate check, an upload's check and confirmation) and closes the
// window; a write (commit, upload) that has gone out keeps it open until its outcome is shown.
enum class ExportBusy { idle, reading, writing };

// What a panel of the export window takes from the window, whose one in-flight flag covers
// every Kelvane and Sheets action.
struct ExportPanelHost {
    std::function<std::optional<InventorySnapshot>()> snapshot;
    std::function<QWidget*()> window; // none once the window has closed
    std::function<bool()> inFlight;
    // The panel's action is under way, or has ended (idle); it reports on the panel's status line.
    std::function<void(ExportBusy)> setBusy;
};

} // namespace VarneloRecovery
