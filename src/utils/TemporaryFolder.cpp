#include "utils/TemporaryFolder.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace VarneloRecovery::TemporaryFolder {

QString path()
{
    // Qt's path is canonical, and empty when TMPDIR names no folder.
    QString named = QDir::tempPath();
    if (!named.isEmpty())
        return named;
    return QDir(QStringLiteral(P_tmpdir)).canonicalPath();
}

void settle()
{
    const QString named = qEnvironmentVariable("TMPDIR");
    if (named.isEmpty() || QFileInfo(named).isDir())
        return;
    qunsetenv("TMPDIR");
    const QString system = QDir(QStringLiteral(P_tmpdir)).canonicalPath();
    if (system.isEmpty())
        qWarning("TMPDIR names no folder (%s), and the system has no temporary folder (%s) either: nothing "
                 "temporary can be made.",
            qUtf8Printable(named), P_tmpdir);
    else
        qWarning("TMPDIR names no folder (%s): temporary files go to %s instead.", qUtf8Printable(named),
            qUtf8Printable(system));
}

} // namespace VarneloRecovery::TemporaryFolder
