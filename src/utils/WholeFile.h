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
// user's file); when even that fails, it stays under a hidden name of its own, which the
// reason names and no later save removes. Only when neither could be made does the reason
// say that the old file is lost.
//
// The hidden names are the name's own: "." and the name (or, for a name too long to
// leave room, a cut of it and a digest), then ".new." for the temporary file, ".old." for
// the old file's hidden name while the save runs, or ".was." for the old file a failure's
// reason names, then a fixed marker, "-" and 13 random letters and digits, which one save's
// files share. A save cut short (the program killed, the disk failing an unlink) can leave
// its ".new." and ".old." names behind; the next confirmed save of the same name removes
// those that no running save holds, and no other file. Names are compared as the folder
// compares them: the file's own part without regard to case where the folder finds names so
// (FAT, exFAT), the part the save adds exactly, and only names the folder lists are removed,
// so that a person's file whose name differs only in case is never taken for a leftover.
// Saves of one name at the same moment each succeed, the last one to rename winning.
std::optional<QString> save(const QString& path, const QByteArray& bytes, QString* notKept = nullptr);

// What a save told a window: why it failed, or, when it did not, what of the replaced file it
// could not keep (empty when it kept everything).
struct Said {
    std::optional<QString> failure;
    QString notKept;
};

} // namespace VarneloRecovery::WholeFile
