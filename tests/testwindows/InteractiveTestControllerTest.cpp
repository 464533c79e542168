#include "TestWindowDriver.h"

#include "testwindows/InteractiveTestController.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;

namespace {

// The smallest test: a window and a count of the releases of its devices.
class ProbeTest final : public InteractiveTestController {
public:
    int releases = 0;
    bool devicesHeldAtEnd = false;
    bool hasEvidence = false;

protected:
    void start(QWidget* over) override
    {
        makeWindow(QSize(300, 200), "probeTestWindow", QStringLiteral("Probe"), over);
        runWindow(over);
    }
    QString verdictDetail(TestStatus status) const override { return QStringLiteral("verdict ") + rawValue(status); }
    bool canPass() const override { return hasEvidence; }
    void releaseDevices() override
    {
        ++releases;
        // Released before the window's session ends, while the window still runs.
        devicesHeldAtEnd = testWindow() && ManualTestModal::isRunning(testWindow());
    }
};

} // namespace

TEST(InteractiveTestController, EndsOnceReleasingItsDevicesBeforeTheWindowAndReportingAfter)
{
    ProbeTest test;
    QWidget parent;
    parent.setPalette(QPalette(Qt::darkBlue));
    parent.show();
    const Verdict verdict = presentAndDrive(
        test,
        [&](TechnicianDecisionWindow* window) {
            EXPECT_EQ(window->objectName(), "probeTestWindow");
            EXPECT_EQ(window->windowTitle(), "Probe");
            EXPECT_EQ(window->palette().color(QPalette::Window), parent.palette().color(QPalette::Window));
            EXPECT_TRUE(test.isOpen());
            // Pass without its evidence is refused.
            test.pass();
            EXPECT_TRUE(test.isOpen());
            test.review();
            // Verdicts after the first are ignored.
            test.hasEvidence = true;
            test.pass();
            test.fail();
            EXPECT_FALSE(test.isOpen());
        },
        &parent);
    EXPECT_EQ(verdict.calls, 1);
    EXPECT_TRUE(verdict.afterPresentReturned);
    EXPECT_EQ(verdict.status, TestStatus::review);
    EXPECT_EQ(verdict.detail, QStringLiteral("verdict ") + rawValue(TestStatus::review));
    EXPECT_EQ(test.releases, 1);
    EXPECT_TRUE(test.devicesHeldAtEnd);
}
