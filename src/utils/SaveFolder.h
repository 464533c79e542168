#pragma once

#include <QString>

namespace VarneloRecovery::SaveFolder {

// Where a save dialog starts, as a Mac's save panel does: the folder last saved into
// during this run while it still exists, else the user's Documents folder when it
// exists, else the home folder. Never the working directory, which for a program
// started from the desktop is "/". Safe on any thread.
QString start();

// The path a save dialog proposes for a file name: that name in start().
QString proposedPath(const QString& fileName);

// Notes the folder of a file just saved; the next save dialog starts there.
void saved(const QString& filePath);

// Forgets that folder, as at the start of a run.
void forget();

} // namespace VarneloRecovery::SaveFolder
