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
// the old file; when the folder's sync fails after the rename, the old file gets its name
// back through a second name it held meanwhile, which a file system without such names
// (FAT) does not offer: there the unconfirmed new file stays under the name.
std::optional<QString> save(const QString& path, const QByteArray& bytes);

} // namespace VarneloRecovery::WholeFile
