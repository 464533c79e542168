#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace VarneloRecovery::WholeFile {

// Writes the bytes to path whole or not at all: they go to a hidden temporary file beside
// it that is renamed into place only once the system has confirmed they are on the disk,
// so a file already there is replaced only then and no partial file remains; the folder is
// synced after the rename, so that the new name outlasts a power cut. A replaced file keeps
// its permissions (set-user and set-group aside), its extended attributes with its access
// list, and its owner and group as far as the system lets this user set them; what it could
// not keep is said in `notKept` on success ("The file's owner, group and access list could
// not be kept."), empty when everything was kept. Returns the reason in the system's words, in
// English whatever the machine's language ("No space left on device", "File name too
// long"), when it fails, or none on success.
//
// Every failure keeps the old file's bytes. When the folder's sync fails after the rename,
// the old file gets its name back from a hidden name it held meanwhile: a second name, or a
// copy where the file system makes no second name (FAT, exFAT) or refuses one (another
// user's file); when even that fails, it stays under the hidden name, and the reason says
// where. Only when neither could be made does the reason say that the old file is lost.
//
// The hidden names are the name's own: "." and the name (or, for a name too long to
// leave room, a cut of it and a digest), then ".new." for the temporary file or ".old." for
// the old file's hidden name, then a fixed marker, "-" and 13 random letters and digits,
// which one save's two files share. A save cut short (the program killed, the disk failing
// an unlink) can leave them behind; the next confirmed save of the same name removes those
// no save needs, and no other file: a temporary file that no running save holds, with the
// old file's hidden name of the same save, and a second name whose bytes have another name.
// A hidden old file that is the only name of its bytes stays, as a message may name it.
// Saves of one name at the same moment each succeed, the last one to rename winning.
std::optional<QString> save(const QString& path, const QByteArray& bytes, QString* notKept = nullptr);

// What a save told a window: why it failed, or, when it did not, what of the replaced file it
// could not keep (empty when it kept everything).
struct Said {
    std::optional<QString> failure;
    QString notKept;
};

} // namespace VarneloRecovery::WholeFile
