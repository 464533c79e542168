#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace VarneloRecovery::ProcessRun {

struct Outcome {
    bool started = false;
    bool timedOut = false;
    QString launchError;  // the platform's wording, untrimmed
    int status = -1;      // exit status, or the signal number when a signal ended it
    QByteArray out;       // merged output when channels are merged
    QByteArray err;
};

// Runs one program in its own process group with /dev/null as standard input.
// Pipes are drained while waiting. At the limit the whole group gets SIGTERM,
// then SIGKILL after a one-second grace, and is reaped; what was printed until
// then stays in the outcome.
Outcome run(const QString& program, const QStringList& arguments, double timeoutSeconds, bool mergeChannels);

// Strict UTF-8 (invalid input gives the empty text), trimmed of white space and
// line breaks at both ends.
QString decodeTrimmed(const QByteArray& bytes);

} // namespace VarneloRecovery::ProcessRun
