/*
 * Checks the modal session that hosts a technician test window: which ways of closing it are
 * refused, which shortcuts are swallowed, and when queued work and completions run. run() blocks
 * while still handling events, so each session test queues its steps with schedule() beforehand,
 * and one of those steps has to call end() for run() to return. Results are kept in locals, and
 * many are checked once run() is back. Refusals are counted through SystemBeep's running total, so
 * the tests compare it with an earlier reading.
 */
#include "testwindows/ManualTestModal.h"
#include "testwindows/SystemBeep.h"
#include "testwindows/TechnicianDecisionWindow.h"

#include "Patience.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

using namespace VarneloRecovery;

namespace {

// Collects the keys that reach a widget.
class KeyLog final : public QLineEdit {
public:
    QList<QKeyCombination> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The presses of the modifier keys themselves are not of interest here.
        const int key = event->key();
        // QTest sends a separate press for each modifier it is asked to hold, so Ctrl+A arrives as
        // Control and then A; without this check the expected lists would have to hold both.
        if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Meta)
            keys << event->keyCombination();
        QLineEdit::keyPressEvent(event);
    }
};

void drainEvents()
{
    // Several turns leave room for a queued call that queues another.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(TechnicianDecisionWindow, RefusesCloseAndEscape)
{
    TechnicianDecisionWindow window(QSize(300, 200));
    window.show();
    const int beeps = SystemBeep::playedCount();

    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    // One beep for the refused close and one for Escape.
    EXPECT_EQ(SystemBeep::playedCount(), beeps + 2);

    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window.size(), QSize(300, 200));
}

TEST(ManualTestModal, RunsModalUntilEndAndDeliversAfterwards)
{
    QWidget parent;
    // The window is created without a parent, so this colour can only reach it through run(),
    // which is checked inside the session.
    parent.setPalette(QPalette(Qt::darkBlue));
    parent.show();
    TechnicianDecisionWindow window(QSize(320, 240));
    // A caller that asked for close and minimise controls still gets none.
    window.setWindowFlags(window.windowFlags() | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);

    QStringList order;
    ManualTestModal::schedule([&] {
        order << QStringLiteral("scheduled");
        EXPECT_EQ(QApplication::activeModalWidget(), &window);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(ManualTestModal::isRunning(&window));
        EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_EQ(window.palette().color(QPalette::Window), parent.palette().color(QPalette::Window));
        // The finishing order of every controller: end the session, then deliver.
        ManualTestModal::end(&window);
        EXPECT_FALSE(window.isVisible());
        // Asked for while run() is still on the stack, the completion has to wait until it has
        // returned; the order list below proves it.
        ManualTestModal::afterEnd(&window, [&] { order << QStringLiteral("completion"); });
    });
    ManualTestModal::run(&window, &parent);
    order << QStringLiteral("run returned");
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(ManualTestModal::isRunning(&window));
    drainEvents();
    EXPECT_EQ(order, (QStringList { "scheduled", "run returned", "completion" }));
}

TEST(ManualTestModal, ScheduleFromAnotherThreadRunsOnMainDuringSession)
{
    QWidget parent;
    TechnicianDecisionWindow window(QSize(200, 100));
    bool ranOnMain = false;
    bool sessionRunning = false;
    // Declared outside the callbacks so that it outlives them; it has to be joined before it is
    // destroyed, or std::thread ends the program.
    std::thread worker;
    ManualTestModal::schedule([&] {
        worker = std::thread([&] {
            ManualTestModal::schedule([&] {
                ranOnMain = QThread::currentThread() == qApp->thread();
                sessionRunning = ManualTestModal::isRunning(&window);
                ManualTestModal::end(&window);
            });
        });
    });
    ManualTestModal::run(&window, &parent);
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(sessionRunning);
}

TEST(ManualTestModal, SwallowsHideCloseQuitMinimiseOnlyDuringSession)
{
    QWidget parent;
    auto* quitAction = new QAction(&parent);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setShortcutContext(Qt::ApplicationShortcut);
    parent.addAction(quitAction);
    int quitTriggered = 0;
    QObject::connect(quitAction, &QAction::triggered, [&] { ++quitTriggered; });
    parent.show();

    TechnicianDecisionWindow window(QSize(300, 120));
    auto* field = new KeyLog;
    (new QVBoxLayout(&window))->addWidget(field);

    int beepsInSession = 0;
    bool activeInSession = false;
    ManualTestModal::schedule([&] {
        // A shortcut fires only in an active window, which an X server makes active on its own time.
        activeInSession = QTest::qWaitForWindowActive(&window, Testing::patienceMs);
        const int before = SystemBeep::playedCount();
        for (Qt::Key key : { Qt::Key_Q, Qt::Key_W, Qt::Key_H, Qt::Key_M }) {
            QTest::keyClick(field, key, Qt::ControlModifier);
            QTest::keyClick(field, key, Qt::ControlModifier | Qt::ShiftModifier);
            QTest::keyClick(field, key, Qt::ControlModifier | Qt::AltModifier);
        }
        // Taken before the three keys below, so the difference covers only four keys in three
        // modifier combinations: 4 × 3 = 12.
        beepsInSession = SystemBeep::playedCount() - before;
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Q);
        QTest::keyClick(field, Qt::Key_M);
        ManualTestModal::end(&window);
    });
    ManualTestModal::run(&window, &parent);

    EXPECT_TRUE(activeInSession);
    EXPECT_EQ(beepsInSession, 12);
    EXPECT_EQ(quitTriggered, 0);
    // Exactly these three: none of the twelve swallowed combinations reached the field. The field
    // is owned by window, which is still in scope after the session.
    EXPECT_EQ(field->keys,
        (QList<QKeyCombination> {
            QKeyCombination(Qt::ControlModifier, Qt::Key_A), QKeyCombination(Qt::Key_Q), QKeyCombination(Qt::Key_M) }));

    // Once the session has ended the shortcuts work again.
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent, Testing::patienceMs));
    QTest::keyClick(&parent, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitTriggered, 1);
}

TEST(ManualTestModal, TellsTheShortcutKeysByPositionOnAnyLayout)
{
    QWidget parent;
    TechnicianDecisionWindow window(QSize(300, 120));
    auto* field = new KeyLog;
    (new QVBoxLayout(&window))->addWidget(field);
    // On a French layout the key where Q sits types A, and the key where A sits types Q.
    const auto press = [&](Qt::Key typed, quint32 evdevPosition) {
        // Position 16 goes out as X11 code 24 and 30 as 38. sendEvent delivers at once but still
        // runs the application's event filters.
        QKeyEvent event(QEvent::KeyPress, typed, Qt::ControlModifier, evdevPosition + 8, 0, 0);
        QApplication::sendEvent(field, &event);
    };
    // Starting at -1 tells a callback that never ran from one that heard no beep.
    int beeps = -1;
    ManualTestModal::schedule([&] {
        const int before = SystemBeep::playedCount();
        // Ctrl with the key at Q's place is swallowed although it types A; the key at A's place
        // passes although it types Q. Judged by the typed letter, the outcome would be the
        // reverse.
        press(Qt::Key_A, 16);
        press(Qt::Key_Q, 30);
        beeps = SystemBeep::playedCount() - before;
        ManualTestModal::end(&window);
    });
    ManualTestModal::run(&window, &parent);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(field->keys, QList<QKeyCombination> { QKeyCombination(Qt::ControlModifier, Qt::Key_Q) });
}

TEST(ManualTestModal, EndWithoutWindowOrSessionIsHarmless)
{
    ManualTestModal::end(nullptr);
    TechnicianDecisionWindow window(QSize(100, 100));
    window.show();
    // This window was shown without run(), yet end() hides it; the second call finds it hidden
    // already.
    ManualTestModal::end(&window);
    ManualTestModal::end(&window);
    EXPECT_FALSE(window.isVisible());

    // Without a session a completion still arrives on a later turn, never at once.
    bool delivered = false;
    ManualTestModal::afterEnd(&window, [&] { delivered = true; });
    EXPECT_FALSE(delivered);
    drainEvents();
    EXPECT_TRUE(delivered);
}
