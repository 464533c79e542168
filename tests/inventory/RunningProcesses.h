#pragma once

#include "Patience.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

namespace VarneloRecovery::Testing {

// The text with each "sleep N.N" made this test process's own, its process id appended to
// the fraction, so that the same test run at the same time by another suite on the machine
// neither matches these patterns nor is matched by them. Commands and patterns both pass
// through it.
inline QString ownSleeps(QString text)
{
    static const QRegularExpression sleep(QStringLiteral("(sleep [0-9]+\\.[0-9]+)"));
    return text.replace(sleep, QStringLiteral("\\1") + QString::number(QCoreApplication::applicationPid()));
}

// Whether any process of this test runs whose command line contains the pattern.
inline bool processesMatching(const QString& pattern)
{
    QProcess pgrep;
    pgrep.start("pgrep", { "-f", ownSleeps(pattern) });
    pgrep.waitForFinished();
    return pgrep.exitCode() == 0;
}

// Whether every process whose command line contains the pattern has gone within the
// time given. A killed process ends when the system next runs it, which a loaded machine
// delays; give less time than the process would live on its own.
inline bool processesGone(const QString& pattern, int withinMs = 10000)
{
    return pollUntil([&] { return !processesMatching(pattern); }, withinMs);
}

} // namespace VarneloRecovery::Testing
