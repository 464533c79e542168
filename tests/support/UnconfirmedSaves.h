#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Checks of a saver on a disk that does not confirm the write, through the stand-ins of
// FailingDisk.h: a program that uses them links FailingDisk.cpp, and so runs no other tests.
namespace VarneloRecovery::Testing::UnconfirmedSaves {

using Save = std::function<std::optional<QString>(const QString& path, const QByteArray& bytes)>;

// The sync to the disk fails, or the close reports that the write back failed: the system's
// reason, and the old file where it was with nothing beside it.
void expectTheOldFileKeptWhenTheBytesAreNotConfirmed(const Save& save);
// One sync of the folder, once the file has its name and the temporary file is gone.
void expectTheFolderSyncedOnceTheFileHasItsName(const Save& save);
// The folder's sync fails: the folder as it was (the old file back under its name, with or
// without hard links; no file for a new name).
void expectTheFolderAsItWasWhenItsSyncFails(const Save& save);
// The folder's sync fails and the disk refuses to rename the old file back: the reason names
// the hidden file that keeps it, and later saves leave that file alone.
void expectTheOldFileNamedWhenItCannotGetItsNameBack(const Save& save);

} // namespace VarneloRecovery::Testing::UnconfirmedSaves
