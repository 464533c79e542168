#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace VarneloRecovery::ProcessRun {

// Far above the largest real report (about 2 MB); a command printing past it on
// one stream is taken to print without end.
inline constexpr qsizetype outputCeiling = qsizetype(64) * 1024 * 1024;

// The launch error of every run that endAll() refused.
inline constexpr char stoppedText[] = "Stopped: the program is quitting";

enum class Ending {
    exited, // the command ended by itself; status is its own
    timedOut, // the limit passed; what was printed until then is kept
    outputTooLarge, // a stream passed the ceiling; the group was killed, output dropped, status SIGKILL
    stopped, // endAll() killed the group; output dropped, status SIGKILL
};

struct Outcome {
    bool started = false;
    Ending ending = Ending::exited;
    QString launchError; // the platform's wording, untrimmed, or stoppedText
    int status = -1; // exit status, or the signal number when a signal ended it
    QByteArray out; // merged output when channels are merged
    QByteArray err;
};

// Runs one program in its own process group with /dev/null as standard input.
// Pipes are drained while waiting, and each stream keeps at most `ceiling` bytes:
// past it the whole group gets SIGKILL and the run fails at once. At the
// limit the whole group gets SIGTERM, and whatever of it is left after a one-second
// grace gets SIGKILL, whether or not the program itself has ended by then; the
// program is reaped, and what was printed until then stays in the outcome. Blocks
// the calling thread, which may be any thread.
Outcome run(const QString& program, const QStringList& arguments, double timeoutSeconds, bool mergeChannels,
    qsizetype ceiling = outputCeiling);

// For quitting, and one-way for the whole process: kills (SIGKILL) every process
// group that run() started and that still runs, on any thread; those runs return
// at once with Ending::stopped. Every later run returns at once without starting
// anything (started false, launchError stoppedText). Thread-safe, and only a lock
// and a flag when nothing runs.
void endAll();

// Strict UTF-8 (invalid input gives the empty text), trimmed of white space and
// line breaks at both ends.
QString decodeTrimmed(const QByteArray& bytes);

} // namespace VarneloRecovery::ProcessRun
