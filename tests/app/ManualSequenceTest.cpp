#include "AppTestSupport.h"
#include "Patience.h"
#include "StandInMac.h"
#include "app/ManualTestSequence.h"
#include "app/TestsTableModel.h"
#include "app/TestsTableView.h"
#include "app/VarneloRecoveryApp.h"
#include "records/RowIds.h"
#include "testwindows/SystemBeep.h"
#include "testwindows/TechnicianDecisionWindow.h"

#include <QApplication>
#include <QAudioDevice>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace VarneloRecovery;

namespace {

const QString inProgress = QStringLiteral("Interactive test in progress. Pass, Fail or Review is required.");

// Plays the technician: whenever a test window is shown, notes its title and what
// the table said at that moment, runs the test's own step, then presses a verdict.
class ManualSequence : public ::testing::Test {
protected:
    struct Shown {
        QString title;
        TestStatus rowStatus;
        QString rowDetail;
        bool startEnabled;
        qint64 sincePreviousVerdictMs;
    };

    void SetUp() override
    {
        app.setSystemRoot(mac.fixtureDir() + QStringLiteral("/root"));
        app.applicationDidFinishLaunching();
        window = app.window();
        table = window->findChild<TestsTableView*>(QStringLiteral("tableView"));
        start = window->findChild<QPushButton*>(QStringLiteral("runManualButton"));
        ASSERT_TRUE(table && start);
        ASSERT_FALSE(interactiveRows.contains(-1));
        // The scan starts the automatic checks; they end before the technician steps in.
        ASSERT_TRUE(Testing::waitForLaunch(app));
        // Start from pending rows whatever the launch's applicability probes found on
        // this machine.
        for (int row : interactiveRows)
            app.setTest(row, TestStatus::pending, QString());
        clock.start();
        technician.setInterval(5);
        QObject::connect(&technician, &QTimer::timeout, [this] { act(); });
        technician.start();
    }

    void act()
    {
        auto* test = qobject_cast<TechnicianDecisionWindow*>(QApplication::activeModalWidget());
        if (!test || !test->isVisible() || test == handled)
            return;
        handled = test;
        const QString title = test->windowTitle();
        const int row = rowShowing(title);
        shown.push_back({ title, app.tests().at(row)->status, app.tests().at(row)->detail, start->isEnabled(),
            lastVerdictMs < 0 ? -1 : clock.elapsed() - lastVerdictMs });
        if (during)
            during(title);
        lastVerdictMs = clock.elapsed();
        auto* verdict = test->findChild<QPushButton*>(verdictFor(title));
        if (verdict && verdict->isVisible())
            verdict->click();
    }

    int rowOf(const char* id) const { return Testing::rowIndex(app, id); }

    // The row of the test whose window has this title.
    int rowShowing(const QString& title) const
    {
        if (title == QLatin1String("Keyboard Test"))
            return keyboardRow;
        if (title == QLatin1String("Trackpad / Mouse Test"))
            return pointerRow;
        if (title == QLatin1String("Speaker Test"))
            return soundRow;
        if (title == QLatin1String("Microphone Test"))
            return microphoneRow;
        if (title == QLatin1String("Orvek USB Port / Charging Evidence Test"))
            return usbRow;
        return displayRow;
    }

    // The object name of the verdict button pressed in the window with this title.
    QString verdictFor(const QString& title) const
    {
        // Without audio devices the speaker and microphone tests cannot pass, nor the USB test without a newly
        // connected device.
        const bool cannotPass = title == QLatin1String("Speaker Test") || title == QLatin1String("Microphone Test")
            || title == QLatin1String("Orvek USB Port / Charging Evidence Test");
        return verdicts.value(title, cannotPass ? QStringLiteral("reviewButton") : QStringLiteral("passButton"));
    }

    QPushButton* rowButton(int row) const
    {
        QWidget* holder = table->indexWidget(table->model()->index(row, TestsTableModel::action));
        return holder ? holder->findChild<QPushButton*>(QStringLiteral("runTestButton")) : nullptr;
    }

    // Waits until no test is under way and none is due to start; a whole sequence
    // of windows on a busy machine may take a while.
    bool waitUntilIdle()
    {
        return QTest::qWaitFor(
            [&] {
                for (const TestRecordPtr& test : app.tests()) {
                    if (test->status == TestStatus::running)
                        return false;
                }
                return start->isEnabled() && !QApplication::activeModalWidget();
            },
            Testing::patienceMs);
    }

    // Runs events until the sequence's pause before a next test, begun now, has passed: a next
    // test it had scheduled has started by then. A precise timer, as the sequence's own is, so
    // that the sequence's fires first.
    bool waitPastNextTestPause()
    {
        QTimer pause;
        pause.setSingleShot(true);
        pause.setTimerType(Qt::PreciseTimer);
        bool passed = false;
        QObject::connect(&pause, &QTimer::timeout, [&] { passed = true; });
        pause.start(ManualTestSequence::nextTestDelayMs);
        return QTest::qWaitFor([&] { return passed; }, Testing::patienceMs);
    }

    QStringList titles() const
    {
        QStringList list;
        for (const Shown& one : shown)
            list << one.title;
        return list;
    }

    const TestRecord& row(int index) const { return *app.tests().at(index); }

    // A recorded MacBook Pro: its keyboard is expected, so the keyboard row starts
    // pending. Both outlive the app's pool.
    Testing::StandInMac mac { QStringLiteral("macbook-pro-m1pro") };
    Testing::FakeGateway gateway;
    VarneloRecoveryApp app { Testing::gatewayConfigFor(gateway) };
    const int keyboardRow = rowOf(RowIds::keyboard);
    const int pointerRow = rowOf(RowIds::pointer);
    const int displayRow = rowOf(RowIds::display);
    const int soundRow = rowOf(RowIds::sound);
    const int microphoneRow = rowOf(RowIds::microphone);
    const int cameraRow = rowOf(RowIds::camera);
    const int usbRow = rowOf(RowIds::usb);
    const QList<int> interactiveRows { keyboardRow, pointerRow, displayRow, soundRow, microphoneRow, cameraRow,
        usbRow };
    QWidget* window = nullptr;
    TestsTableView* table = nullptr;
    QPushButton* start = nullptr;
    QTimer technician;
    QElapsedTimer clock;
    qint64 lastVerdictMs = -1;
    QPointer<QWidget> handled;
    // Window title -> object name of the verdict button to press, where not the default.
    QMap<QString, QString> verdicts;
    std::function<void(const QString&)> during;
    std::vector<Shown> shown;
};

} // namespace

TEST_F(ManualSequence, RunsThePendingInteractiveRowsInOrderAndSkipsTheOthers)
{
    app.setTest(pointerRow, TestStatus::na, QStringLiteral("No pointer."));
    app.setTest(soundRow, TestStatus::review, QStringLiteral("No speaker."));
    app.setTest(cameraRow, TestStatus::na, QStringLiteral("No camera."));
    verdicts.insert(QStringLiteral("Display / Dead Pixel Test"), QStringLiteral("failButton"));

    start->click();
    ASSERT_TRUE(waitUntilIdle());

    EXPECT_EQ(titles(),
        (QStringList { "Keyboard Test", "Display / Dead Pixel Test", "Microphone Test",
            "Orvek USB Port / Charging Evidence Test" }));
    for (const Shown& one : shown) {
        EXPECT_EQ(one.rowStatus, TestStatus::running) << one.title.toStdString();
        EXPECT_EQ(one.rowDetail, inProgress);
        EXPECT_FALSE(one.startEnabled);
    }
    EXPECT_GE(shown.at(1).sincePreviousVerdictMs, 340);

    EXPECT_EQ(row(keyboardRow).status, TestStatus::pass);
    EXPECT_EQ(row(keyboardRow).detail, "Keyboard test passed. 0 unique key codes detected.");
    EXPECT_EQ(row(pointerRow).status, TestStatus::na);
    EXPECT_EQ(row(pointerRow).detail, "No pointer.");
    EXPECT_EQ(row(displayRow).status, TestStatus::fail);
    EXPECT_EQ(row(displayRow).detail, "Display test failed by technician.");
    EXPECT_EQ(row(microphoneRow).status, TestStatus::review);
    EXPECT_TRUE(
        row(microphoneRow).detail.endsWith(QStringLiteral(" Technician selected REVIEW; audio not certified.")));
    EXPECT_EQ(row(usbRow).status, TestStatus::review);
    EXPECT_TRUE(row(usbRow).detail.startsWith(
        QStringLiteral("USB port requires technician review; electrical output unverified. ")));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(table->model()->index(displayRow, 2).data().toString(), "Fail");
}

TEST_F(ManualSequence, WithNothingPendingTheSequenceEndsAtOnce)
{
    for (int interactive : interactiveRows)
        app.setTest(interactive, TestStatus::review, QString());
    start->click();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(shown.empty());
}

TEST_F(ManualSequence, ARowButtonRunsOneTestAndReplacesItsVerdict)
{
    app.setTest(pointerRow, TestStatus::fail, QStringLiteral("Pointer test failed by technician."));
    verdicts.insert(QStringLiteral("Trackpad / Mouse Test"), QStringLiteral("reviewButton"));
    rowButton(pointerRow)->click();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(titles(), QStringList { "Trackpad / Mouse Test" });
    EXPECT_EQ(row(pointerRow).status, TestStatus::review);
    EXPECT_EQ(row(pointerRow).detail, "Pointer input requires review.");
    // Nothing else was started.
    EXPECT_EQ(row(keyboardRow).status, TestStatus::pending);
}

TEST_F(ManualSequence, TheMicrophoneRowRunsItsTestWithoutNotApplicableOnALaptop)
{
    bool notApplicableShown = true;
    during = [&](const QString& title) {
        auto* test = qobject_cast<TechnicianDecisionWindow*>(QApplication::activeModalWidget());
        if (title == QLatin1String("Microphone Test") && test)
            notApplicableShown = !test->findChild<QPushButton*>(QStringLiteral("notApplicableButton"))->isHidden();
    };
    rowButton(microphoneRow)->click();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(titles(), QStringList { "Microphone Test" });
    // The stand-in is a MacBook: its microphone is expected, so N/A is not offered.
    EXPECT_FALSE(notApplicableShown);
    EXPECT_EQ(row(microphoneRow).status, TestStatus::review);
}

TEST_F(ManualSequence, AStartWhileATestRunsOnlyBeeps)
{
    int beeps = -1;
    during = [&](const QString& title) {
        if (title != QLatin1String("Keyboard Test"))
            return;
        const int before = SystemBeep::playedCount();
        // Start Manual Tests is enabled during a single test; pressing it only beeps.
        start->click();
        // Another row's own button only beeps too.
        rowButton(displayRow)->click();
        beeps = SystemBeep::playedCount() - before;
        EXPECT_EQ(row(displayRow).status, TestStatus::pending);
        EXPECT_EQ(row(keyboardRow).status, TestStatus::running);
    };
    rowButton(keyboardRow)->click();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(row(keyboardRow).status, TestStatus::pass);
    // The refused presses started nothing, now or after the pause.
    ASSERT_TRUE(waitPastNextTestPause());
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(titles(), QStringList { "Keyboard Test" });
    EXPECT_EQ(row(displayRow).status, TestStatus::pending);
    EXPECT_TRUE(start->isEnabled());
}

TEST_F(ManualSequence, ARowButtonDuringTheSequenceEndsIt)
{
    during = [&](const QString& title) {
        if (title == QLatin1String("Keyboard Test"))
            rowButton(displayRow)->click(); // refused with a beep, and the sequence ends
    };
    start->click();
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_TRUE(waitPastNextTestPause());
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(titles(), QStringList { "Keyboard Test" });
    EXPECT_EQ(row(keyboardRow).status, TestStatus::pass);
    EXPECT_EQ(row(pointerRow).status, TestStatus::pending);
    EXPECT_TRUE(start->isEnabled());

    // Start Manual Tests then goes on with the rows still pending.
    start->click();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(titles(),
        (QStringList { "Keyboard Test", "Trackpad / Mouse Test", "Display / Dead Pixel Test", "Speaker Test",
            "Microphone Test", "Orvek USB Port / Charging Evidence Test" }));
}

TEST_F(ManualSequence, StartsThatComeWhileApplicabilityIsCheckedWaitForItsAnswers)
{
    bool checkingWhenShown = true;
    during = [&](const QString&) { checkingWhenShown = app.isCheckingApplicability(); };

    // A row's own button, pressed while the probes of a reset are out.
    app.resetTests();
    ASSERT_TRUE(app.isCheckingApplicability());
    rowButton(displayRow)->click();
    EXPECT_EQ(row(displayRow).status, TestStatus::pending);
    EXPECT_FALSE(QApplication::activeModalWidget());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, Testing::patienceMs));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(titles(), QStringList { "Display / Dead Pixel Test" });
    EXPECT_FALSE(checkingWhenShown);
    EXPECT_EQ(row(displayRow).status, TestStatus::pass);

    // The sequence: it starts with the first row the answers leave pending.
    shown.clear();
    checkingWhenShown = true;
    during = [&](const QString&) {
        checkingWhenShown = app.isCheckingApplicability();
        rowButton(pointerRow)->click(); // refused, and the sequence ends after this test
    };
    app.resetTests();
    start->click();
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(row(keyboardRow).detail, QStringLiteral("Checking whether this Mac has the hardware\u2026"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, Testing::patienceMs));
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_TRUE(waitPastNextTestPause());
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(titles(), QStringList { "Keyboard Test" });
    EXPECT_FALSE(checkingWhenShown);
}

TEST_F(ManualSequence, CameraAndSpeakerRowsRunTheirTests)
{
    if (!QMediaDevices::videoInputs().isEmpty() || !QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera or an audio output";
    // The stand-in is a MacBook: a missing camera needs review, and no window opens.
    rowButton(cameraRow)->click();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(row(cameraRow).status, TestStatus::review);
    EXPECT_TRUE(row(cameraRow).detail.startsWith(QStringLiteral("Camera is normally expected for this Mac")));

    rowButton(soundRow)->click();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(titles(), QStringList { "Speaker Test" });
    EXPECT_EQ(row(soundRow).status, TestStatus::review);
    EXPECT_TRUE(row(soundRow).detail.endsWith(QStringLiteral(" Technician selected REVIEW; audio not certified.")));
}

TEST_F(ManualSequence, PressingARowButtonAtTheBottomKeepsTheTablesPlace)
{
    window->resize(window->minimumSize()); // only some of the twenty rows fit
    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, Testing::patienceMs)) << "the table never scrolled";
    for (int pressed : { pointerRow, microphoneRow, usbRow }) {
        bar->setValue(bar->maximum());
        // A real press: the button takes the focus, then its row runs and disables it.
        QTest::mouseClick(rowButton(pressed), Qt::LeftButton);
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_NE(row(pressed).status, TestStatus::pending) << pressed;
        EXPECT_EQ(bar->value(), bar->maximum()) << pressed;
        EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty()) << pressed;
    }
    EXPECT_EQ(titles(),
        (QStringList { "Trackpad / Mouse Test", "Microphone Test", "Orvek USB Port / Charging Evidence Test" }));
}

TEST_F(ManualSequence, AfterARowButtonTheArrowKeysMoveOnFromThatRow)
{
    window->resize(window->minimumSize()); // only some of the twenty rows fit
    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, Testing::patienceMs)) << "the table never scrolled";
    struct Case {
        const char* pressed;
        Qt::Key key;
        const char* then;
    };
    const Case cases[] = {
        { RowIds::pointer, Qt::Key_Down, RowIds::display },
        { RowIds::usb, Qt::Key_Up, RowIds::camera },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed);
        const std::optional<int> pressed = app.indexFor(QString::fromLatin1(c.pressed));
        const std::optional<int> then = app.indexFor(QString::fromLatin1(c.then));
        ASSERT_TRUE(pressed && then);
        bar->setValue(bar->maximum());
        QTest::mouseClick(rowButton(*pressed), Qt::LeftButton);
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_EQ(window->focusWidget(), table);

        QTest::keyClick(window->focusWidget(), c.key);
        EXPECT_EQ(table->currentIndex().row(), *then);
        QList<int> selected;
        for (const QModelIndex& index : table->selectionModel()->selectedRows())
            selected << index.row();
        EXPECT_EQ(selected, QList<int> { *then });
        EXPECT_EQ(bar->value(), bar->maximum());
    }
}
