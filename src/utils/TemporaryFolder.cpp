#include "utils/TemporaryFolder.h"

#include "utils/SystemMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <unistd.h>

namespace VarneloRecovery::TemporaryFolder {

QString path()
{
    // Qt's path is canonical, and empty when TMPDIR names no folder.
    QString named = QDir::tempPath();
    if (!named.isEmpty())
        return named;
    return QDir(QStringLiteral(P_tmpdir)).canonicalPath();
}

namespace {

    // Why the folder takes no temporary file, or none when it takes one: a file is made, written
    // (a full disk refuses the bytes, not always the name) and removed again.
    std::optional<QString> refusal(const QString& folder)
    {
        QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".varnelo-probe-XXXXXX")));
        const int descriptor = ::mkstemp(path.data());
        if (descriptor == -1)
            return systemReason(errno);
        const QByteArray bytes(4096, '\0');
        int error = 0;
        if (::write(descriptor, bytes.constData(), std::size_t(bytes.size())) != bytes.size())
            error = errno != 0 ? errno : ENOSPC;
        if (::close(descriptor) != 0 && error == 0 && errno != EINTR)
            error = errno;
        ::unlink(path.constData());
        return error == 0 ? std::nullopt : std::optional(systemReason(error));
    }

} // namespace

void settle()
{
    const QString named = qEnvironmentVariable("TMPDIR");
    if (named.isEmpty())
        return;
    const bool folder = QFileInfo(named).isDir();
    const std::optional<QString> refused = folder ? refusal(named) : std::nullopt;
    if (folder && !refused)
        return;
    qunsetenv("TMPDIR");
    const QString what = folder ? QStringLiteral("TMPDIR (%1) takes no files (%2)").arg(named, *refused)
                                : QStringLiteral("TMPDIR names no folder (%1)").arg(named);
    const QString system = QDir(QStringLiteral(P_tmpdir)).canonicalPath();
    if (system.isEmpty())
        qWarning("%s, and the system has no temporary folder (%s) either: nothing temporary can be made.",
            qUtf8Printable(what), P_tmpdir);
    else
        qWarning("%s: temporary files go to %s instead.", qUtf8Printable(what), qUtf8Printable(system));
}

} // namespace VarneloRecovery::TemporaryFolder
