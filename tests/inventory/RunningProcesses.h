#pragma once

#include <QProcess>
#include <QString>

namespace VarneloRecovery::Testing {

// Whether any process runs whose command line contains the pattern.
inline bool processesMatching(const QString& pattern)
{
    QProcess pgrep;
    pgrep.start("pgrep", { "-f", pattern });
    pgrep.waitForFinished();
    return pgrep.exitCode() == 0;
}

} // namespace VarneloRecovery::Testing
