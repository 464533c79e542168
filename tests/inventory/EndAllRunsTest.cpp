#include "inventory/CommandRunner.h"
#include "inventory/ProcessRun.h"
#include "inventory/Shell.h"

#include "Patience.h"
#include "RunningProcesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace VarneloRecovery;
using Testing::ownSleeps;
using Testing::processesMatching;

// endAll() cannot be undone, so this program holds no other test.
TEST(ProcessRun, EndAllKillsRunsOnEveryThreadAndRefusesLaterOnes)
{
    CommandRunner::Result scan;
    std::pair<int, QString> probe;
    std::thread scanThread([&] { scan = CommandRunner::run(ownSleeps("sleep 30.25 | cat; echo late"), 60); });
    std::thread probeThread(
        [&] { probe = Shell::run(ownSleeps("trap '' TERM; (trap '' TERM; sleep 30.5) | cat; echo late"), 60); });

    // No early return: endAll() below also ends whatever did start, so the threads can be joined.
    EXPECT_TRUE(Testing::pollUntil([] { return processesMatching("sleep 30.25") && processesMatching("sleep 30.5"); }))
        << "the runs' sleeps never started";

    QElapsedTimer timer;
    timer.start();
    ProcessRun::endAll();
    scanThread.join();
    probeThread.join();
    EXPECT_LT(timer.elapsed(), 1500); // at once, not after the sleep or a grace; room for a loaded machine
    EXPECT_EQ(scan.status, 9);
    EXPECT_EQ(scan.stdoutText, "");
    EXPECT_EQ(scan.stderrText, ProcessRun::stoppedText);
    EXPECT_EQ(probe, std::make_pair(9, QString()));
    EXPECT_FALSE(processesMatching("sleep 30.25"));
    EXPECT_FALSE(processesMatching("sleep 30.5"));

    QTemporaryDir dir;
    const QString marker = QDir(dir.path()).filePath("ran");
    const auto later = CommandRunner::run("touch " + marker);
    EXPECT_EQ(later.status, -1);
    EXPECT_EQ(later.stderrText, ProcessRun::stoppedText);
    EXPECT_EQ(Shell::run("touch " + marker), std::make_pair(127, QString(ProcessRun::stoppedText)));
    EXPECT_FALSE(QFileInfo::exists(marker));
}
