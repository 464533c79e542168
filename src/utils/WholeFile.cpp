#include "utils/WholeFile.h"

#include <QSaveFile>

namespace VarneloRecovery::WholeFile {

namespace {

    QString reasonOf(const QSaveFile& file)
    {
        // A device that reports no error of its own still failed.
        if (file.error() == QFileDevice::NoError)
            return QStringLiteral("The file could not be written completely.");
        return file.errorString();
    }

} // namespace

std::optional<QString> save(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails only when the file is closed would go
    // unnoticed, and the short file would replace the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return reasonOf(file);
    // A short write carries no reason; the next attempt, writing nothing, gives it.
    for (qsizetype written = 0; written < bytes.size();) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            const QString reason = reasonOf(file);
            file.cancelWriting();
            return reason;
        }
        written += qsizetype(count);
    }
    if (!file.commit())
        return reasonOf(file);
    return std::nullopt;
}

} // namespace VarneloRecovery::WholeFile
