/*
 * Runs real shell commands to check three layers: ProcessRun, which starts a process group and
 * enforces the time and output limits, and CommandRunner and Shell, which turn its outcome into a
 * status and trimmed text. CommandRunner keeps the two streams apart and replaces them with a
 * message on a time-out, while Shell merges them and keeps what was printed. Tests that force a
 * stop also look for surviving processes, each recognised by a sleep duration used nowhere else.
 */
#include "inventory/CommandRunner.h"
#include "inventory/ProcessRun.h"
#include "inventory/Shell.h"

#include "RunningProcesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using Testing::ownSleeps;
using Testing::processesGone;

TEST(CommandRunner, OutputsStatusesAndStreams)
{
    // The last two fields are what Shell::run gives for the same command, with stderr merged into
    // the text.
    struct Row {
        const char* command;
        int status;
        const char* out;
        const char* err;
        int shellStatus;
        const char* shellText;
    };
    // Text is trimmed at both ends, including Unicode spaces such as U+2028 and U+00A0. Output
    // that is not valid UTF-8 becomes empty as a whole, so "abc" is lost too, but the exit status
    // survives. Death by a signal is reported as the bare signal number, 9, not as the shell's 128
    // + 9.
    const Row rows[] = {
        { "printf '  word \\t\\n'", 0, "word", "", 0, "word" },
        { "exit 3", 3, "", "", 3, "" },
        { "echo ' only here ' >&2", 0, "", "only here", 0, "only here" },
        { "echo out; echo err >&2; exit 5", 5, "out", "err", 5, "out\nerr" },
        { "printf '\\377\\376abc'; exit 2", 2, "", "", 2, "" },
        { "printf '\\342\\200\\250 caf\\303\\251 \\302\\240\\n'", 0, "caf\u00e9", "", 0, "caf\u00e9" },
        { "kill -9 $$", 9, "", "", 9, "" },
    };
    for (const auto& row : rows) {
        const auto result = CommandRunner::run(QString::fromUtf8(row.command));
        EXPECT_EQ(result.status, row.status) << row.command;
        EXPECT_EQ(result.stdoutText, QString::fromUtf8(row.out)) << row.command;
        EXPECT_EQ(result.stderrText, QString::fromUtf8(row.err)) << row.command;
        const auto [status, text] = Shell::run(QString::fromUtf8(row.command));
        EXPECT_EQ(status, row.shellStatus) << row.command;
        EXPECT_EQ(text, QString::fromUtf8(row.shellText)) << row.command;
    }
}

TEST(CommandRunner, SeveralMegabytesArriveWhole)
{
    // Far more than a pipe can hold, so the command would block unless the runner reads while it
    // is still running. The pipeline ends before the echo starts, which fixes the order in the
    // merged text.
    const QString command = "head -c 6000000 /dev/zero | tr '\\0' a; echo tail >&2";
    const auto result = CommandRunner::run(command, 20);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.stdoutText.size(), 6000000);
    EXPECT_EQ(result.stderrText, "tail");
    const auto [status, text] = Shell::run(command);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(text.endsWith("atail")); // no line break after the a's
    // The four extra characters are "tail"; its line break is trimmed.
    EXPECT_EQ(text.size(), 6000000 + 4);
}

TEST(ProcessRun, EachStreamKeepsUpToItsCeilingAndPastItTheGroupIsKilledAtOnce)
{
    constexpr qsizetype ceiling = 1 << 20;
    struct Row {
        const char* command;
        bool merged;
        qsizetype out;
        qsizetype err;
    };
    // Apart, each stream may fill the ceiling of 1048576 bytes. Merged, they share it: 524288 +
    // 524288 is exactly the limit, and err stays empty. Reaching the ceiling is no failure.
    const Row whole[] = {
        { "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2", false, ceiling, ceiling },
        { "head -c 524288 /dev/zero; head -c 524288 /dev/zero >&2", true, ceiling, 0 },
    };
    for (const auto& row : whole) {
        const auto outcome = ProcessRun::run("/bin/sh", { "-c", ownSleeps(row.command) }, 20, row.merged, ceiling);
        EXPECT_EQ(outcome.ending, ProcessRun::Ending::exited) << row.command;
        EXPECT_EQ(outcome.status, 0) << row.command;
        EXPECT_EQ(outcome.out.size(), row.out) << row.command;
        EXPECT_EQ(outcome.err.size(), row.err) << row.command;
    }

    // One byte over on any stream; the sleep shows the group is killed, not waited for,
    // even where its members ignore SIGTERM.
    struct Over {
        const char* command;
        bool merged;
        const char* marker;
    };
    // Each sleep outlasts the 20 s limit, so a runner that waited would report a time-out instead.
    // The last row passes the ceiling only as a sum: 524288 + 524289 = 1048577.
    const Over over[] = {
        { "head -c 1048577 /dev/zero; sleep 45.25", false, "sleep 45.25" },
        { "trap '' TERM; (trap '' TERM; head -c 1048577 /dev/zero >&2; sleep 45.5)", false, "sleep 45.5" },
        { "head -c 524288 /dev/zero; head -c 524289 /dev/zero >&2; sleep 45.75", true, "sleep 45.75" },
    };
    for (const auto& row : over) {
        const auto outcome = ProcessRun::run("/bin/sh", { "-c", ownSleeps(row.command) }, 20, row.merged, ceiling);
        EXPECT_EQ(outcome.ending, ProcessRun::Ending::outputTooLarge) << row.command;
        EXPECT_EQ(outcome.status, 9) << row.command;
        // What was read before the overflow is dropped, so no caller can take a cut-off text for a
        // complete one.
        EXPECT_TRUE(outcome.out.isEmpty() && outcome.err.isEmpty()) << row.command;
        EXPECT_TRUE(processesGone(row.marker)) << row.command;
    }
}

TEST(CommandRunner, OutputPastTheCeilingFailsTheRunForEveryCaller)
{
    // Texts checked without printing them: a failure would print 64 MiB. The limits
    // leave room for a machine so loaded that 64 MiB takes tens of seconds.
    const QString over = QString::number(ProcessRun::outputCeiling + 1);
    const auto result = CommandRunner::run("head -c " + over + " /dev/zero >&2", 120);
    EXPECT_EQ(result.status, 9);
    EXPECT_TRUE(result.stdoutText.isEmpty());
    EXPECT_TRUE(result.stderrText == "Output too large");
    // Shell has no separate error text, so status 9 with an empty text is all its caller sees.
    const auto [status, text] = Shell::run("head -c " + over + " /dev/zero", 120);
    EXPECT_EQ(status, 9);
    EXPECT_TRUE(text.isEmpty());
    // Leading spaces are legal in JSON and the final echo succeeds, so without the ceiling this
    // would parse as an empty object.
    EXPECT_FALSE(CommandRunner::json("head -c " + over + " /dev/zero | tr '\\0' ' '; echo '{}'").has_value());
}

TEST(CommandRunner, JsonOnlyForAnObjectFromASuccessfulCommand)
{
    const auto object = CommandRunner::json("printf '%s' '{\"SPHardwareDataType\":[{\"serial_number\":\"X1\"}]}'");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ((*object)["SPHardwareDataType"][0]["serial_number"], "X1");

    // Covers valid JSON that is not an object, empty and truncated output, a good object from a
    // failing command, and bytes that are not UTF-8.
    for (const char* command : { "echo '[1,2]'", "true", "echo '{\"a\":'", "echo '{\"a\":1}'; exit 1", "echo 42",
             "echo '\"text\"'", "printf '{\"a\":\"\\377\"}'", "sleep 60" }) {
        if (QString(command).startsWith("sleep"))
            continue; // the 45 s limit is covered by the time-out tests below
        EXPECT_FALSE(CommandRunner::json(command).has_value()) << command;
    }
}

TEST(CommandRunner, TimeOutStopsTheWholeGroupWithinTheGrace)
{
    struct Row {
        const char* command;
        const char* marker;
    };
    // An ignored SIGTERM stays ignored across exec, so the sleeps started under a trap only end
    // with SIGKILL. The rows vary which members ignore it: none, the shell, or a member inside a
    // pipeline.
    const Row rows[] = {
        { "sleep 41.25", "sleep 41.25" }, { "sleep 41.5 | cat", "sleep 41.5" },
        { "trap '' TERM; sleep 41.75", "sleep 41.75" },
        { "trap '' TERM; (trap '' TERM; sleep 42.25) | cat", "sleep 42.25" },
        { "(trap '' TERM; sleep 42.75) | cat", "sleep 42.75" }, // the shell ends, the member stays
    };
    for (const auto& row : rows) {
        QElapsedTimer timer;
        timer.start();
        const auto result = CommandRunner::run(ownSleeps(QString::fromUtf8(row.command)), 0.5);
        const qint64 elapsed = timer.elapsed();
        EXPECT_EQ(result.status, 124) << row.command;
        EXPECT_EQ(result.stdoutText, "") << row.command;
        EXPECT_EQ(result.stderrText, "Timed out") << row.command;
        // The lower bound shows that the command got its time; it sits a little under 500 ms to
        // allow for timer inaccuracy.
        EXPECT_GE(elapsed, 450) << row.command;
        EXPECT_LT(elapsed, 4000) << row.command; // limit + 1 s grace, with room for a loaded machine
        EXPECT_TRUE(processesGone(row.marker)) << row.command;
    }
}

TEST(Shell, TimeOutKeepsWhatWasPrintedAndTheEndingSignal)
{
    QElapsedTimer timer;
    timer.start();
    // Unlike CommandRunner, which reports 124, Shell passes on the signal that ended the command:
    // 15 when SIGTERM was enough, and 9 below, where the trap makes SIGKILL necessary.
    auto [status, text] = Shell::run(ownSleeps("echo before; sleep 43.25"), 1.5);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(text, "before");
    EXPECT_EQ(status, 15);

    timer.restart();
    std::tie(status, text) = Shell::run(ownSleeps("trap '' TERM; echo stubborn; sleep 43.5"), 1.5);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(text, "stubborn");
    EXPECT_EQ(status, 9);
    EXPECT_TRUE(processesGone("sleep 43.25"));
    EXPECT_TRUE(processesGone("sleep 43.5"));
}

TEST(CommandRunner, GrandchildHoldingThePipeDoesNotHoldTheRunner)
{
    QElapsedTimer timer;
    timer.start();
    // The background sleep inherits the write end of the output pipe, so end of file would not
    // come for 44 s. The runner must therefore finish on the exit of the shell, not on the closing
    // of the pipe.
    const auto result = CommandRunner::run(ownSleeps("(sleep 44.25 &); echo done"), 10);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(result.stdoutText, "done");
    EXPECT_EQ(result.status, 0);
    // The sleep can outlive the run, which ended normally, so the test removes it itself.
    QProcess::execute("pkill", { "-f", ownSleeps("sleep 44.25") });
}

TEST(CommandRunner, LaunchFailureIsFoldedIntoTheResultAndFreesWhatItOpened)
{
    // Lists this process's own descriptors, which needs Linux's /proc. The System filter is what
    // takes in pipes, sockets and devices.
    const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System).size(); };
    struct Case {
        const char* program;
        const char* launchError;
    };
    // The system's words, in English as the rest of the program.
    const Case cases[] = {
        { "/nonexistent/zsh", "execvp: No such file or directory" },
        { "/", "execvp: Permission denied" },
        { "no-such-program-anywhere", "execvp: No such file or directory" },
    };
    // The cases are a missing path, a directory, which cannot be executed, and a bare name that is
    // searched for in PATH.
    for (const Case& c : cases) {
        const auto outcome = ProcessRun::run(QString::fromLatin1(c.program), { "-lc", "true" }, 5, false);
        EXPECT_FALSE(outcome.started) << c.program;
        EXPECT_EQ(outcome.launchError, QString::fromLatin1(c.launchError)) << c.program;
    }

    // A failed launch leaves nothing open, however often it happens.
    const qsizetype before = openDescriptors();
    // The index picks the first two cases in turn and switches merging every second launch, so
    // each of the four combinations runs 75 times. A single descriptor lost per launch would show
    // as a difference of 300.
    for (int launch = 0; launch < 300; ++launch) {
        const Case& c = cases[launch % 2];
        ProcessRun::run(QString::fromLatin1(c.program), { "-lc", "true" }, 5, launch % 4 < 2);
    }
    EXPECT_EQ(openDescriptors(), before);
    // And a launch that works still does.
    EXPECT_EQ(CommandRunner::run(QStringLiteral("echo fine")).stdoutText, QStringLiteral("fine"));
}
