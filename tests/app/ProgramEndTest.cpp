// Closing the main window while commands, a capture and a gateway call are under way.
// Ending the program ends every command for the rest of the process, so this program
// holds no other test.
#include "AppTestSupport.h"
#include "FakeGateway.h"
#include "Patience.h"
#include "StandInMac.h"
#include "app/TestsTableModel.h"
#include "app/TestsTableView.h"
#include "app/VarneloRecoveryApp.h"
#include "records/RowIds.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace VarneloRecovery;

namespace {

// Processes that still run with this stand-in Mac's recordings in their environment.
QStringList processesOf(const QString& fixture)
{
    const QByteArray marker = "VARNELO_STANDIN_FIXTURE=" + fixture.toUtf8();
    QStringList found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.toInt() <= 0)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        if (!environ.readAll().split('\0').contains(marker))
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        commandLine.open(QIODevice::ReadOnly);
        found << pid + QLatin1Char(' ') + QString::fromUtf8(commandLine.readAll().replace('\0', ' '));
    }
    return found;
}

} // namespace

TEST(ProgramEnd, ClosingTheMainWindowEndsCommandsCapturesAndCallsUnderWay)
{
    // The scan's system profile, the cpu check and the USB capture each take longer than
    // CTest lets a test run, so only the program's end can end them.
    const QStringList slowCalls = {
        Testing::StandInMac::sanitizedName(
            QStringLiteral("system_profiler SPHardwareDataType SPPowerDataType SPDisplaysDataType SPNVMeDataType "
                           "SPSerialATADataType SPCameraDataType SPAudioDataType SPAirPortDataType SPMemoryDataType "
                           "-json")),
        QStringLiteral("sysctl_-n_machdep.cpu.brand_string"),
        QStringLiteral("system_profiler_SPUSBDataType_-json"),
    };
    Testing::SlowRecordedMac slow(QStringLiteral("macbook-pro-m1pro"),
        [&](const QString& name) { return slowCalls.contains(name) ? 300.0 : 0.0; });
    Testing::StandInMac mac(slow.path());
    // The launch connection check never gets its answer.
    Testing::FakeGateway gateway;
    Testing::FakeReply silent;
    silent.stallUntilStopped = true;
    gateway.setReply("GET", "/health", silent);

    VarneloRecoveryApp app(Testing::gatewayConfigFor(gateway));
    app.setSystemRoot(mac.fixtureDir() + QStringLiteral("/root"));
    app.applicationDidFinishLaunching();
    QWidget* window = app.window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.isCheckingApplicability(); }, Testing::patienceMs));

    // The automatic run waits on its first check.
    window->findChild<QPushButton*>(QStringLiteral("runAutomaticButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.tests().at(0)->status == TestStatus::running; }, Testing::patienceMs));

    // The USB test is failed while its first capture waits on the USB report, which goes on.
    QTimer technician;
    QObject::connect(&technician, &QTimer::timeout, [&] {
        QWidget* test = QApplication::activeModalWidget();
        if (!test || !test->isVisible())
            return;
        if (!mac.calls().contains(QStringLiteral("system_profiler SPUSBDataType -json")))
            return;
        auto* fail = test->findChild<QPushButton*>(QStringLiteral("failButton"));
        if (fail && fail->isVisible())
            fail->click();
    });
    technician.start(20);
    auto* table = window->findChild<TestsTableView*>(QStringLiteral("tableView"));
    const int usb = Testing::rowIndex(app, RowIds::usb);
    ASSERT_GE(usb, 0);
    table->indexWidget(table->model()->index(usb, TestsTableModel::action))
        ->findChild<QPushButton*>(QStringLiteral("runTestButton"))
        ->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.tests().at(usb)->status == TestStatus::fail; }, Testing::patienceMs));
    technician.stop();
    ASSERT_FALSE(app.hardwareSnapshot().has_value()) << "the scan ended before the window was closed";
    ASSERT_FALSE(processesOf(slow.path()).isEmpty());

    EXPECT_EQ(Testing::closeAndRunUntilQuit(window), 0);

    // No command outlives the program. What its budget did not see end (a cancelled
    // transfer notices at its next progress call, up to a second on an idle line; a killed
    // command is gone only once the busy machine has run its exit) the program leaves
    // behind; here it still ends soon, long before the commands would have. Work ends once
    // each run has reaped its shell; a command the shell started, killed with its group, is
    // gone once a busy machine has run its exit, long before it would have ended by itself.
    app.applicationWillTerminate();
    EXPECT_TRUE(app.threadPool().waitForDone(Testing::patienceMs)) << "work under way was not ended";
    EXPECT_TRUE(Testing::pollUntil([&] { return processesOf(slow.path()).isEmpty(); }))
        << processesOf(slow.path()).join(QLatin1String(", ")).toStdString();
}
