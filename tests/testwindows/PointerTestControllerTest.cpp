/*
 * Sends synthetic mouse and wheel events to a pointer test window and checks the counts it shows
 * and the verdict it reports. Each test gives presentAndDrive a controller and a lambda that works
 * the window; the lambda ends with a click on a decision button, and the returned Verdict is
 * examined after that. The click that decides is itself pointer input, so the expected totals
 * include it.
 */
#include "ScaleRounding.h"
#include "TestWindowDriver.h"

#include "testwindows/PointerTestController.h"

#include <QLabel>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;

namespace {

QString statusText(QWidget* window) { return window->findChild<QLabel*>(QStringLiteral("pointerStatus"))->text(); }

// A delta of 120 is one notch of an ordinary wheel, here vertical. sendEvent delivers before it
// returns, so the status text can be read straight afterwards.
void scroll(QWidget* window, QPoint at)
{
    QWheelEvent event(
        at, window->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->windowHandle(), &event);
}

// Events sent to the window's handle need window coordinates, so the button's centre is mapped out
// of the button's own system.
QPoint centreOf(QWidget* window, const char* name)
{
    QPushButton* target = button(window, name);
    return target->mapTo(window, target->rect().center());
}

} // namespace

TEST(PointerTestController, CountsPointerEventsAndTheClickOnPass)
{
    PointerTestController controller;
    const Verdict verdict = presentAndDrive(controller, [&](TechnicianDecisionWindow* window) {
        EXPECT_EQ(window->windowTitle(), "Trackpad / Mouse Test");
        EXPECT_TRUE(withinScaleRounding(window->size(), QSize(760, 470), window));
        EXPECT_EQ(statusText(window), "Move: 0   Left: 0   Right: 0   Scroll: 0");
        QWindow* handle = window->windowHandle();
        QTest::mouseMove(handle, QPoint(100, 150));
        QTest::mouseMove(handle, QPoint(120, 160));
        QTest::mouseClick(handle, Qt::RightButton, {}, QPoint(120, 160));
        QTest::mouseClick(handle, Qt::MiddleButton, {}, QPoint(120, 160));
        scroll(window, QPoint(120, 160));
        scroll(window, QPoint(120, 160));
        scroll(window, QPoint(120, 160));
        // A move with the button held is a drag and is not counted; the press is.
        QTest::mouseMove(handle, QPoint(200, 160));
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(200, 160));
        QTest::mouseMove(handle, QPoint(220, 170));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(220, 170));
        // Moves to (100,150), (120,160) and (200,160) make 3; the one to (220,170) was a drag. The
        // middle click adds to no counter.
        EXPECT_EQ(statusText(window), "Move: 3   Left: 1   Right: 1   Scroll: 3");
        // The click on Pass is counted before the button acts.
        QTest::mouseMove(handle, centreOf(window, "passButton"));
        QTest::mouseClick(handle, Qt::LeftButton, {}, centreOf(window, "passButton"));
    });
    EXPECT_EQ(verdict.calls, 1);
    EXPECT_TRUE(verdict.afterPresentReturned);
    EXPECT_EQ(verdict.status, TestStatus::pass);
    // The move to Pass raises 3 to 4, and the click on it raises left from 1 to 2.
    EXPECT_EQ(verdict.detail, "Pointer test passed: movement 4, left 2, right 1, scroll 3.");
}

TEST(PointerTestController, FailAndReviewCarryNoCounts)
{
    const std::tuple<const char*, TestStatus, const char*> cases[] = {
        { "failButton", TestStatus::fail, "Pointer test failed by technician." },
        { "reviewButton", TestStatus::review, "Pointer input requires review." },
    };
    for (const auto& [name, status, detail] : cases) {
        // A new controller for each case starts the counts at zero, which the leftClicks() check
        // below relies on.
        PointerTestController controller;
        const Verdict verdict = presentAndDrive(controller, [&](TechnicianDecisionWindow* window) {
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centreOf(window, name));
        });
        EXPECT_EQ(verdict.calls, 1) << name;
        EXPECT_EQ(verdict.status, status) << name;
        EXPECT_EQ(verdict.detail, detail) << name;
        EXPECT_EQ(controller.leftClicks(), 1) << name;
    }
}
