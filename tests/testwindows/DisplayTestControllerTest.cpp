/*
 * Drives the display test through its real window and checks what it shows and what it reports.
 * One test steps through the colours, copying label and fill at each step while the window is open
 * and comparing the lists after the run. The other ends the test with Fail and with Review and
 * checks their fixed details.
 */
#include "ScaleRounding.h"
#include "TestWindowDriver.h"

#include "testwindows/DisplayTestController.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;

namespace {

const QString tail
    = QStringLiteral(" \u2022 inspect for dead/stuck pixels, discoloration, lines, or uniformity issues");

} // namespace

TEST(DisplayTestController, CyclesTheFiveColoursAndPasses)
{
    DisplayTestController controller;
    QStringList names;
    QList<QColor> fills;
    const Verdict verdict = presentAndDrive(controller, [&](TechnicianDecisionWindow* window) {
        EXPECT_EQ(window->windowTitle(), "Display / Dead Pixel Test");
        EXPECT_TRUE(withinScaleRounding(window->size(), QSize(980, 650), window));
        // The view starts below a strip 54 high and reaches the window's bottom edge: 54 + 596 =
        // 650.
        EXPECT_TRUE(withinScaleRounding(controller.colorView()->geometry(), QRect(0, 54, 980, 596), window));
        // Six readings for five colours: the sixth, taken after five clicks, shows the wrap from
        // black back to white. The sixth click follows the last reading, so its colour is not
        // checked.
        for (int step = 0; step < 6; ++step) {
            names << controller.label()->text();
            fills << controller.colorView()->palette().color(QPalette::Window);
            click(window, "nextColorButton");
        }
        click(window, "passButton");
    });
    EXPECT_EQ(names,
        (QStringList { "WHITE" + tail, "RED" + tail, "GREEN" + tail, "BLUE" + tail, "BLACK" + tail, "WHITE" + tail }));
    EXPECT_EQ(fills, (QList<QColor> { Qt::white, Qt::red, Qt::green, Qt::blue, Qt::black, Qt::white }));
    EXPECT_EQ(verdict.calls, 1);
    EXPECT_TRUE(verdict.afterPresentReturned);
    EXPECT_EQ(verdict.status, TestStatus::pass);
    EXPECT_EQ(verdict.detail, "Display color/uniformity test passed.");
}

TEST(DisplayTestController, FailAndReviewHaveFixedDetails)
{
    const std::tuple<const char*, TestStatus, const char*> cases[] = {
        { "failButton", TestStatus::fail, "Display test failed by technician." },
        { "reviewButton", TestStatus::review, "Display requires review." },
    };
    for (const auto& [name, status, detail] : cases) {
        DisplayTestController controller;
        const Verdict verdict
            = presentAndDrive(controller, [&](TechnicianDecisionWindow* window) { click(window, name); });
        EXPECT_EQ(verdict.calls, 1) << name;
        EXPECT_EQ(verdict.status, status) << name;
        EXPECT_EQ(verdict.detail, detail) << name;
    }
}
