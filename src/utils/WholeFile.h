#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace VarneloRecovery::WholeFile {

// Writes the bytes to path whole or not at all: they go to a hidden temporary file beside
// it that is renamed into place only once the system has confirmed they are on the disk,
// so a file already there is replaced only then and no partial file remains; the folder is
// synced after the rename, so that the new name outlasts a power cut. A replaced file keeps
// its permissions. Returns the reason in the system's words, in English whatever the
// machine's language ("No space left on device", "File name too long"), when it fails, or
// none on success.
//
// Every failure keeps the old file's bytes. When the folder's sync fails after the rename,
// the old file gets its name back through a hidden second name it held meanwhile; when
// even that fails, it stays under the hidden name, and the reason says where. A file
// system without second names (FAT) holds nothing: there the unconfirmed new file stays
// under the name.
//
// The hidden names are the name's own: "." and the name (or, for a name too long to
// leave room, a cut of it and a digest), then ".new-" for the temporary file or ".old-"
// for the old file's second name, then a few random letters and digits. A save cut short
// (the program killed, the disk failing an unlink) can leave them behind; the next
// confirmed save of the same name removes them, and no other file.
std::optional<QString> save(const QString& path, const QByteArray& bytes);

} // namespace VarneloRecovery::WholeFile
