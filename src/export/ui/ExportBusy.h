#pragma once

namespace VarneloRecovery {

// What a Kelvane or Sheets action of the export window is busy with. Close cancels a read
// (resolve, project lookup, duplicate check, an upload's check and confirmation) and closes the
// window; a write (commit, upload) that has gone out keeps it open until its outcome is shown.
enum class ExportBusy { idle, reading, writing };

} // namespace VarneloRecovery
