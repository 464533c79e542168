#include "inventory/ProcessRun.h"

#include "utils/SystemMessages.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// Declared by no header on macOS.
extern char** environ; // NOLINT(readability-redundant-declaration)

namespace VarneloRecovery::ProcessRun {

namespace {

    constexpr int graceMilliseconds = 1000;
    constexpr auto groupPollInterval = std::chrono::milliseconds(10);

    qint64 toMilliseconds(double seconds)
    {
        if (!std::isfinite(seconds) || seconds <= 0)
            return 0;
        const double ms = seconds * 1000.0;
        if (ms >= double(std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();
        return qint64(ms);
    }

    int remainingMilliseconds(const QDeadlineTimer& deadline) { return int(qMax<qint64>(deadline.remainingTime(), 0)); }

    // A group id of 0 would name the caller's own group.
    bool signalGroup(pid_t group, int signal) { return group > 0 && ::kill(-group, signal) == 0; }

    // The process groups of the runs under way, where endAll() on another thread can reach them.
    struct Runs {
        std::mutex mutex;
        std::atomic<bool> ended = false;
        std::vector<pid_t> groups;
    };

    Runs& runs()
    {
        static Runs instance;
        return instance;
    }

    // Holds a run's group in the registry from just after its start to its end. Taking the
    // same lock as endAll() means a run that starts while endAll() runs is either killed by
    // it or sees the flag here and kills its own group.
    class Registration {
    public:
        explicit Registration(pid_t group)
            : group(group)
        {
            auto& registry = runs();
            const std::lock_guard lock(registry.mutex);
            if (registry.ended)
                signalGroup(group, SIGKILL);
            registry.groups.push_back(group);
        }
        ~Registration()
        {
            auto& registry = runs();
            const std::lock_guard lock(registry.mutex);
            registry.groups.erase(std::find(registry.groups.begin(), registry.groups.end(), group));
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        pid_t group;
    };

    // Gives the members of a group that got SIGTERM the rest of the grace to end. A member
    // that ended but is not reaped yet still counts, so the wait may last the whole grace.
    void awaitGroupEnd(pid_t group, const QDeadlineTimer& grace)
    {
        while (!grace.hasExpired() && signalGroup(group, 0) && !runs().ended)
            std::this_thread::sleep_for(groupPollInterval);
    }

    // The system's reason for a program that could not start, in the words Qt uses.
    QString launchFailure(const char* call, int error)
    {
        return QLatin1String(call) + QStringLiteral(": ") + systemReason(error);
    }

    // Starts the program in the child, which may only make system calls there: everything it
    // needs is made before. A start that fails reports the system's reason through a pipe that
    // a start that succeeds closes.
    class LaunchCall {
    public:
        LaunchCall(const QString& program, const QStringList& arguments)
        {
            m_strings.push_back(QFile::encodeName(program));
            for (const QString& argument : arguments)
                m_strings.push_back(QFile::encodeName(argument));
            for (QByteArray& text : m_strings)
                m_argv.push_back(text.data());
            m_argv.push_back(nullptr);
            // Closed on exec, so a program that starts closes the child's end.
#ifdef Q_OS_MACOS
            // No pipe2 there: a command another thread starts in between keeps the ends, which
            // holds this start's report until that command ends (its own time limit bounds it).
            if (::pipe(m_report) != 0)
                m_report[0] = m_report[1] = -1;
            for (const int descriptor : m_report) {
                if (descriptor != -1)
                    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
            }
#else
            if (::pipe2(m_report, O_CLOEXEC) != 0)
                m_report[0] = m_report[1] = -1;
#endif
        }
        ~LaunchCall()
        {
            for (const int descriptor : m_report) {
                if (descriptor != -1)
                    ::close(descriptor);
            }
        }
        LaunchCall(const LaunchCall&) = delete;
        LaunchCall& operator=(const LaunchCall&) = delete;

        int reportDescriptor() const { return m_report[0]; }

        // In the child: replaces it with the program, or reports why not and ends it. Qt may start
        // the child with vfork, so it runs on the caller's stack: left uninstrumented, as frames
        // the address sanitizer marks there would stay marked in the caller.
        __attribute__((no_sanitize("address"))) void execute() const
        {
            ::execve(m_argv.front(), m_argv.data(), environ);
            const int error = errno;
            (void)!::write(m_report[1], &error, sizeof error);
            ::_exit(127);
        }

        // In the caller, once the start has been tried: the child's reason when the program
        // did not start, or 0.
        int failure()
        {
            ::close(std::exchange(m_report[1], -1));
            int error = 0;
            ssize_t got = -1;
            while ((got = ::read(m_report[0], &error, sizeof error)) < 0 && errno == EINTR) { }
            return got == ssize_t(sizeof error) ? error : 0;
        }

    private:
        std::vector<QByteArray> m_strings;
        std::vector<char*> m_argv;
        int m_report[2] = { -1, -1 };
    };

} // namespace

Outcome run(
    const QString& program, const QStringList& arguments, double timeoutSeconds, bool mergeChannels, qsizetype ceiling)
{
    Outcome outcome;
    if (runs().ended) {
        outcome.ending = Ending::stopped;
        outcome.launchError = QString::fromLatin1(stoppedText);
        return outcome;
    }

    // A name without a folder is looked up on the PATH, as Qt would.
    const QString resolved = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (resolved.isEmpty()) {
        outcome.launchError = launchFailure("execvp", ENOENT);
        return outcome;
    }
    LaunchCall launch(resolved, arguments);
    if (launch.reportDescriptor() == -1) {
        outcome.launchError = launchFailure("pipe", errno);
        return outcome;
    }

    QProcess process;
    process.setProgram(resolved);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(mergeChannels ? QProcess::MergedChannels : QProcess::SeparateChannels);
    // Own session and process group, so a time-out can stop every member of a pipeline. The
    // program is started here, as the child's last step before Qt would start it: Qt's own
    // path for a program that cannot start leaves one pipe of the caller's open each time.
    process.setChildProcessModifier([&launch] {
        ::setsid();
        launch.execute();
    });

    pid_t group = 0;
    bool tooLarge = false;
    const auto keep = [&](const QByteArray& chunk, QByteArray& kept) {
        if (tooLarge)
            return;
        if (chunk.size() > ceiling - kept.size()) {
            tooLarge = true;
            signalGroup(group, SIGKILL);
            return;
        }
        kept.append(chunk);
    };
    // QProcess emits these from inside its waits after each read, so its own buffers
    // never hold more than one read while the output collects here, within the ceiling.
    QObject::connect(
        &process, &QProcess::readyReadStandardOutput, [&] { keep(process.readAllStandardOutput(), outcome.out); });
    QObject::connect(
        &process, &QProcess::readyReadStandardError, [&] { keep(process.readAllStandardError(), outcome.err); });

    QDeadlineTimer deadline(toMilliseconds(timeoutSeconds));
    {
        // A launch error is worded in English, as the program's other words.
        const EnglishSystemMessages english;
        process.start();
        const bool started = process.waitForStarted(-1);
        if (const int error = launch.failure()) {
            // The child ended at once; reaped before the outcome is returned.
            process.waitForFinished(-1);
            outcome.launchError = launchFailure("execvp", error);
            return outcome;
        }
        if (!started) {
            outcome.launchError = process.errorString();
            return outcome;
        }
    }
    outcome.started = true;
    group = pid_t(process.processId());
    const Registration registration(group);

    // waitForFinished polls the pipes and the child together, reading output as it comes.
    const bool finished = process.waitForFinished(remainingMilliseconds(deadline));
    if (!finished && process.state() != QProcess::NotRunning) {
        outcome.ending = Ending::timedOut;
        QDeadlineTimer grace(graceMilliseconds);
        signalGroup(group, SIGTERM);
        process.waitForFinished(remainingMilliseconds(grace));
        awaitGroupEnd(group, grace);
        // Also when the shell has ended: a member that ignores SIGTERM must not outlive the run.
        signalGroup(group, SIGKILL);
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(graceMilliseconds);
    }

    keep(process.readAllStandardOutput(), outcome.out);
    if (!mergeChannels)
        keep(process.readAllStandardError(), outcome.err);
    outcome.status = process.exitCode();
    const bool stopped = runs().ended;
    if (stopped || tooLarge) {
        outcome.ending = stopped ? Ending::stopped : Ending::outputTooLarge;
        outcome.status = SIGKILL;
        outcome.out.clear();
        outcome.err.clear();
    }
    return outcome;
}

void endAll()
{
    auto& registry = runs();
    const std::lock_guard lock(registry.mutex);
    registry.ended = true;
    for (const pid_t group : registry.groups)
        signalGroup(group, SIGKILL);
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
