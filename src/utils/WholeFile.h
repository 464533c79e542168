#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace VarneloRecovery::WholeFile {

// Writes the bytes to path whole or not at all: they go to a temporary file beside it
// that is renamed into place only once the system has confirmed they are on the disk, so
// a file already there is replaced only then and no partial file remains; the folder is
// synced after the rename, so that the new name outlasts a power cut. Returns the reason
// in the system's words, in English whatever the machine's language ("No space left on
// device", "Input/output error"), when it fails, or none on success. Every failure keeps
// the old file, except a failed sync of the folder: the new bytes are then in place, but
// whether they would outlast a power cut is unknown, so it is still no save.
std::optional<QString> save(const QString& path, const QByteArray& bytes);

} // namespace VarneloRecovery::WholeFile
