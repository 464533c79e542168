#include "app/core/AutomaticCheckRunner.h"
#include "Patience.h"
#include "PostedEvents.h"
#include "records/RowIds.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace VarneloRecovery;

namespace {

// Records what the runner does to the rows, in order, as short lines that name each row by
// its title.
struct Recorder {
    QStringList events;
    // Read afresh at each call of the snapshot hook, so a test can fill it in between two runs.
    std::optional<InventorySnapshot> snapshot;

    // The hooks keep a pointer to this recorder, so it must outlive the runner. The captured list
    // is a copy, but its entries point to the same records the test looks at.
    AutomaticCheckRunner::Hooks hooks(const QList<TestRecordPtr>& rows)
    {
        AutomaticCheckRunner::Hooks h;
        h.setTest = [this, rows](int row, TestStatus status, const QString& detail) {
            rows.at(row)->status = status;
            rows.at(row)->detail = detail;
            events << rows.at(row)->title + QLatin1Char(' ') + rawValue(status) + QLatin1Char(' ') + detail;
        };
        // Lists every row with its detail, so a row the runner should leave alone shows its old
        // text here, as in Keyboard=kept.
        h.rowsQueued = [this, rows] {
            QStringList queued;
            for (const TestRecordPtr& row : rows)
                queued << row->title + QLatin1Char('=') + row->detail;
            events << QStringLiteral("queued ") + queued.join(QLatin1Char(','));
        };
        h.snapshot = [this] { return snapshot; };
        h.runningChanged = [this](bool on) { events << (on ? QStringLiteral("busy") : QStringLiteral("idle")); };
        return h;
    }
};

QList<TestRecordPtr> someRows()
{
    // The tests address these rows by index: 0 CPU, 1 Keyboard, 2 Battery, 3 Memory. Keyboard is
    // interactive and already passed, which shows whether a run touches rows that are not
    // automatic.
    return { makeTestRecord(QLatin1String(RowIds::cpu), QStringLiteral("CPU"), TestKind::automatic),
        makeTestRecord(QLatin1String(RowIds::keyboard), QStringLiteral("Keyboard"), TestKind::interactive,
            TestStatus::pass, QStringLiteral("kept")),
        makeTestRecord(QLatin1String(RowIds::batteryHealth), QStringLiteral("Battery"), TestKind::automatic),
        makeTestRecord(QLatin1String(RowIds::memory), QStringLiteral("Memory"), TestKind::automatic) };
}

// Battery health as the real check judges it; the others answer at once, off the main thread.
AutomaticCheckRunner::Perform quickPerform(std::shared_ptr<std::atomic<int>> offMainThread)
{
    return [offMainThread](const QString& id, const std::optional<InventorySnapshot>& snapshot) {
        if (id == QLatin1String(RowIds::batteryHealth))
            return AutomaticChecks::batteryHealth(snapshot);
        // Runs on a pool thread, hence the atomic counter. Battery health has already returned
        // above and is not counted.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++*offMainThread;
        return AutomaticCheckResult { TestStatus::pass, id + QStringLiteral(" ok") };
    };
}

// The line of a row that passed with what quickPerform() answers for its id.
QString passed(const char* title, const char* id)
{
    return QLatin1String(title) + QStringLiteral(" Pass ") + QLatin1String(id) + QStringLiteral(" ok");
}

} // namespace

TEST(AutomaticCheckRunner, QueuesThenJudgesEveryAutomaticRowInTableOrder)
{
    // Declared before the recorder and the runner, so it is destroyed after both.
    QThreadPool pool;
    const QList<TestRecordPtr> rows = someRows();
    Recorder recorder;
    auto offMainThread = std::make_shared<std::atomic<int>>(0);
    AutomaticCheckRunner runner(rows, pool, recorder.hooks(rows), quickPerform(offMainThread));

    runner.start();
    EXPECT_TRUE(runner.isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.isRunning(); }, Testing::patienceMs));

    // The queued details appear without a setTest line of their own: they reach the log only
    // through rowsQueued. Battery ends in Review because the recorder holds no snapshot.
    EXPECT_EQ(recorder.events,
        (QStringList { QStringLiteral("busy"),
            QStringLiteral("queued CPU=Queued.,Keyboard=kept,Battery=Queued.,Memory=Queued."),
            QStringLiteral("CPU Running Testing\u2026"), passed("CPU", RowIds::cpu),
            QStringLiteral("Battery Running Testing\u2026"),
            QStringLiteral("Battery Review Hardware inventory has not completed."),
            QStringLiteral("Memory Running Testing\u2026"), passed("Memory", RowIds::memory),
            QStringLiteral("idle") }));
    // CPU and Memory; the battery branch does not count.
    EXPECT_EQ(*offMainThread, 2);
    EXPECT_EQ(rows.at(1)->status, TestStatus::pass);
    EXPECT_EQ(rows.at(1)->detail, QStringLiteral("kept"));
}

// The start that follows the scan comes while a run started by hand is past the
// battery row: one more run follows, and it judges the battery from the snapshot.
TEST(AutomaticCheckRunner, AStartDuringARunRunsOnceMoreAfterIt)
{
    QThreadPool pool;
    const QList<TestRecordPtr> rows = someRows();
    Recorder recorder;
    auto memoryStarted = std::make_shared<QSemaphore>();
    auto releaseMemory = std::make_shared<QSemaphore>();
    auto firstMemory = std::make_shared<std::atomic<bool>>(true);
    AutomaticCheckRunner::Perform perform = [=](const QString& id, const std::optional<InventorySnapshot>& snapshot) {
        if (id == QLatin1String(RowIds::batteryHealth))
            return AutomaticChecks::batteryHealth(snapshot);
        // exchange() gives true only the first time, so the first run stops at Memory and the
        // follow-up run passes through.
        if (id == QLatin1String(RowIds::memory) && firstMemory->exchange(false)) {
            memoryStarted->release();
            releaseMemory->acquire();
        }
        return AutomaticCheckResult { TestStatus::pass, id + QStringLiteral(" ok") };
    };
    AutomaticCheckRunner runner(rows, pool, recorder.hooks(rows), perform);

    runner.start();
    // Polls instead of blocking, because the verdicts of CPU and Battery need the main event loop
    // before Memory can start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return memoryStarted->tryAcquire(); }, Testing::patienceMs));
    EXPECT_EQ(rows.at(2)->detail, QStringLiteral("Hardware inventory has not completed."));

    InventorySnapshot snapshot;
    snapshot.model = QStringLiteral("Mac mini");
    // Set while Memory is held: the first run has already judged the battery without it, so only a
    // later run can use it.
    recorder.snapshot = snapshot;
    runner.start();
    runner.start();
    releaseMemory->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.isRunning(); }, Testing::patienceMs));

    const QStringList events = recorder.events;
    // The follow-up run belongs to the same busy span, so listeners see no idle between the two
    // runs.
    EXPECT_EQ(events.count(QStringLiteral("busy")), 1);
    EXPECT_EQ(events.count(QStringLiteral("idle")), 1);
    EXPECT_EQ(events.last(), QStringLiteral("idle"));
    // The last queueing must come after Memory's first verdict, which shows that the new start did
    // not cut the current run short.
    const qsizetype secondRun
        = events.lastIndexOf(QStringLiteral("queued CPU=Queued.,Keyboard=kept,Battery=Queued.,Memory=Queued."));
    ASSERT_GT(secondRun, events.indexOf(passed("Memory", RowIds::memory)));
    EXPECT_EQ(events.mid(secondRun + 1),
        (QStringList { QStringLiteral("CPU Running Testing\u2026"), passed("CPU", RowIds::cpu),
            QStringLiteral("Battery Running Testing\u2026"),
            QStringLiteral("Battery N/A Desktop Mac: no internal battery."),
            QStringLiteral("Memory Running Testing\u2026"), passed("Memory", RowIds::memory),
            QStringLiteral("idle") }));
}

// Rows set back by a reset during a run: the run goes on with the rows after it.
TEST(AutomaticCheckRunner, ARowResetDuringTheRunStaysAsTheResetLeftIt)
{
    QThreadPool pool;
    const QList<TestRecordPtr> rows = someRows();
    Recorder recorder;
    auto offMainThread = std::make_shared<std::atomic<int>>(0);
    AutomaticCheckRunner runner(rows, pool, recorder.hooks(rows), quickPerform(offMainThread));
    runner.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.at(0)->status == TestStatus::pass; }, Testing::patienceMs));
    // Written straight to the record, as a reset would, without passing through the hooks.
    rows.at(0)->status = TestStatus::pending;
    rows.at(0)->detail.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.isRunning(); }, Testing::patienceMs));
    EXPECT_EQ(rows.at(0)->status, TestStatus::pending);
    EXPECT_EQ(rows.at(0)->detail, QString());
    // Memory is the last automatic row, so its verdict shows that the run reached the end.
    EXPECT_EQ(rows.at(3)->detail, QLatin1String(RowIds::memory) + QStringLiteral(" ok"));
}

// Quitting while a command runs: the verdict that comes back later reaches nothing.
TEST(AutomaticCheckRunner, AVerdictAfterTheRunnerIsGoneIsDropped)
{
    QThreadPool pool;
    const QList<TestRecordPtr> rows = someRows();
    Recorder recorder;
    auto started = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    // Captures only the two shared semaphores, so the worker can go on after the runner is
    // destroyed.
    AutomaticCheckRunner::Perform perform = [=](const QString&, const std::optional<InventorySnapshot>&) {
        started->release();
        release->acquire();
        return AutomaticCheckResult { TestStatus::pass, QStringLiteral("late") };
    };
    auto runner = std::make_unique<AutomaticCheckRunner>(rows, pool, recorder.hooks(rows), perform);
    runner->start();
    // Blocking is enough here: CPU is the first row and waits for no earlier verdict.
    ASSERT_TRUE(started->tryAcquire(1, Testing::patienceMs));
    // The order matters: the runner goes while the worker is still held, and only then may the
    // worker return its verdict.
    runner.reset();
    release->release();
    pool.waitForDone();
    // The verdict was handed to the main thread before the pool was done.
    ASSERT_TRUE(Testing::deliverPostedEvents()) << "the main thread did not take the verdict's turn";
    // Neither the late verdict nor an idle was logged, and the row keeps its running state.
    EXPECT_EQ(recorder.events.last(), QStringLiteral("CPU Running Testing\u2026"));
    EXPECT_EQ(rows.at(0)->status, TestStatus::running);
}
