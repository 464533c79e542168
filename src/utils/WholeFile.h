#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace VarneloRecovery::WholeFile {

// Writes the bytes to path whole or not at all: they go to a temporary file beside it
// that is renamed into place only once the system has confirmed they are on the disk, so
// a file already there is replaced only on success and no partial file remains. Returns
// the reason in the system's words, in English whatever the machine's language ("No space
// left on device", "Input/output error"), when it fails, or none on success.
std::optional<QString> save(const QString& path, const QByteArray& bytes);

} // namespace VarneloRecovery::WholeFile
