#include "TestWindowDriver.h"

#include "testwindows/InteractiveTestController.h"
#include "testwindows/TestWindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>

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

// A test with its own label and button in the verdict row.
class RowTest final : public InteractiveTestController {
public:
    bool hasEvidence = false;
    QHBoxLayout* row = nullptr;

    void evidenceChanged(bool now)
    {
        hasEvidence = now;
        refreshVerdicts();
    }

protected:
    void start(QWidget* over) override
    {
        TechnicianDecisionWindow* window = makeWindow(QSize(500, 120), "rowTestWindow", QStringLiteral("Row"), over);
        QLabel* label = TestWindowStyle::makeLabel(QStringLiteral("Own"), QFont(), "ownLabel");
        QPushButton* own = TestWindowStyle::makeButton(QStringLiteral("Own"), "ownButton");
        row = makeVerdictRow({ label }, { own });
        window->setLayout(row);
        runWindow(over);
    }
    QString verdictDetail(TestStatus status) const override { return rawValue(status); }
    bool canPass() const override { return hasEvidence; }
};

// The object names along a row, a stretch as "|".
QStringList namesAlong(QHBoxLayout* row)
{
    QStringList names;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        names << (item->widget() ? item->widget()->objectName() : QStringLiteral("|"));
    }
    return names;
}

} // namespace

TEST(InteractiveTestController, BuildsTheVerdictRowWithPassFollowingItsEvidence)
{
    RowTest test;
    const Verdict verdict = presentAndDrive(test, [&](TechnicianDecisionWindow* window) {
        EXPECT_EQ(namesAlong(test.row),
            QStringList({ "ownLabel", "|", "ownButton", "failButton", "reviewButton", "passButton" }));
        EXPECT_EQ(button(window, "failButton")->text(), "Fail");
        EXPECT_EQ(button(window, "reviewButton")->text(), "Review");
        EXPECT_EQ(button(window, "passButton")->text(), "Pass");
        EXPECT_FALSE(button(window, "passButton")->isEnabled());
        EXPECT_TRUE(button(window, "failButton")->isEnabled());
        test.evidenceChanged(true);
        EXPECT_TRUE(button(window, "passButton")->isEnabled());
        test.evidenceChanged(false);
        EXPECT_FALSE(button(window, "passButton")->isEnabled());
        test.evidenceChanged(true);
        click(window, "passButton");
    });
    EXPECT_EQ(verdict.calls, 1);
    EXPECT_EQ(verdict.status, TestStatus::pass);
}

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
