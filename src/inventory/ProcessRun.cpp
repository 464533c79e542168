#include "inventory/ProcessRun.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringDecoder>

#include <cmath>
#include <csignal>
#include <limits>
#include <unistd.h>

namespace VarneloRecovery::ProcessRun {

namespace {

constexpr int graceMilliseconds = 1000;

qint64 toMilliseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    const double ms = seconds * 1000.0;
    if (ms >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return qint64(ms);
}

void signalGroup(const QProcess& process, int signal)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), signal);
}

} // namespace

Outcome run(const QString& program, const QStringList& arguments, double timeoutSeconds, bool mergeChannels)
{
    Outcome outcome;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(mergeChannels ? QProcess::MergedChannels : QProcess::SeparateChannels);
    // Own session and process group, so a time-out can stop every member of a pipeline.
    process.setChildProcessModifier([] { ::setsid(); });

    QDeadlineTimer deadline(toMilliseconds(timeoutSeconds));
    process.start();
    if (!process.waitForStarted(-1)) {
        outcome.launchError = process.errorString();
        return outcome;
    }
    outcome.started = true;

    // waitForFinished polls the pipes and the child together, reading output as it comes.
    bool finished = process.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 0)));
    if (!finished && process.state() != QProcess::NotRunning) {
        outcome.timedOut = true;
        signalGroup(process, SIGTERM);
        if (!process.waitForFinished(graceMilliseconds)) {
            signalGroup(process, SIGKILL);
            process.waitForFinished(graceMilliseconds);
        }
    }

    outcome.out = process.readAllStandardOutput();
    if (!mergeChannels)
        outcome.err = process.readAllStandardError();
    outcome.status = process.exitCode();
    return outcome;
}

QString decodeTrimmed(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text.trimmed();
}

} // namespace VarneloRecovery::ProcessRun
