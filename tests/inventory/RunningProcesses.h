#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QThread>

namespace VarneloRecovery::Testing {

// Whether any process runs whose command line contains the pattern.
inline bool processesMatching(const QString& pattern)
{
    QProcess pgrep;
    pgrep.start("pgrep", { "-f", pattern });
    pgrep.waitForFinished();
    return pgrep.exitCode() == 0;
}

// Whether every process whose command line contains the pattern has gone within the
// time given. A killed process ends when the system next runs it, which a loaded machine
// delays; give less time than the process would live on its own.
inline bool processesGone(const QString& pattern, int withinMs = 10000)
{
    const QDeadlineTimer deadline(withinMs);
    while (processesMatching(pattern)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace VarneloRecovery::Testing
