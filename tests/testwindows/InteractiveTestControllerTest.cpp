/*
 * Checks the base class of the interactive tests through two small subclasses, and the window
 * driver through scripts that go wrong on purpose. A drive presents a test, runs a script against
 * its window and returns a verdict that also counts the reports. One subclass records when its
 * devices are released, the other builds a verdict row and lets the script change its evidence.
 * The driver's own failures are caught in a list, so that their text can be checked.
 */
#include "TestWindowDriver.h"

#include "testwindows/InteractiveTestController.h"
#include "testwindows/TestWindowStyle.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;

namespace {

// The smallest test: a window and a count of the releases of its devices.
class ProbeTest final : public InteractiveTestController {
public:
    int releases = 0;
    // Overwritten at each release, so it describes the last one; the test also requires that there
    // was exactly one.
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
    // Null until the test is started. The window owns the layout once it is set, so the pointer
    // may be used only while the window exists.
    QHBoxLayout* row = nullptr;

    // The flag is set first so that canPass() already gives the new answer when the buttons are
    // refreshed. Setting the flag alone would not tell the buttons anything.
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
        // A stretch is a layout item without a widget, so a null widget marks it.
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
        // Switched on, off and on again to show that the button follows the evidence both ways.
        // The last switch is needed because a disabled button ignores clicks.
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
    // An unusual colour, so that the comparison in the script shows the palette came from the
    // parent and does not merely match the default.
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
            // Review is accepted while the evidence is still missing; only Pass depends on it.
            test.review();
            // Verdicts after the first are ignored.
            test.hasEvidence = true;
            // The evidence is present by now, so this Pass can be refused only because the test
            // has already ended.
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

// The test-window driver itself: a script that clicks a name its window does not hold stops
// there and fails at once, and one that leaves its window open fails at the drive's limit; each
// says what the window showed, and the window is ended with Review.
TEST(TestWindowDriver, AScriptThatClicksAMissingNameOrLeavesItsWindowOpenFailsWithWhatTheWindowShowed)
{
    struct Case {
        const char* name;
        std::function<void(TechnicianDecisionWindow*)> script;
        int limitMs;
        // Chooses which side of the limit the elapsed time must fall on: below it for a script
        // that stops early, at or above it for a window left open.
        bool atOnce;
        const char* said;
    };
    const Case cases[] = {
        { "a missing name",
            [](TechnicianDecisionWindow* window) {
                click(window, "renamedButton");
                // Reached only if the click does not stop the script. It would add a second
                // failure and break the count of one checked below.
                ADD_FAILURE() << "the script went on past the missing name";
            },
            patienceMs, true, "the window has no QPushButton named \"renamedButton\"" },
        { "a window left open", [](TechnicianDecisionWindow*) {}, 2000, false,
            "the test window was still open after 2000 ms" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowTest test;
        Verdict verdict;
        ::testing::TestPartResultArray failures;
        QElapsedTimer clock;
        clock.start();
        {
            // Diverts failures on this thread into the list. The enclosing block ends the
            // diversion before the checks that follow, which would otherwise be swallowed as well.
            const ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            verdict = presentAndDrive(test, c.script, nullptr, c.limitMs);
        }
        if (c.atOnce)
            EXPECT_LT(clock.elapsed(), c.limitMs) << "the drive waited for its limit";
        else
            EXPECT_GE(clock.elapsed(), c.limitMs) << "the window was ended before the limit";
        // An ASSERT because the first entry is read next. Exactly one failure also means the
        // driver does not report the same mistake twice.
        ASSERT_EQ(failures.size(), 1);
        // The message lists the label as plain text and the buttons in brackets. Pass is marked
        // off because this test starts without evidence.
        const std::string said = failures.GetTestPartResult(0).message();
        EXPECT_THAT(said, ::testing::HasSubstr(c.said));
        EXPECT_THAT(said,
            ::testing::HasSubstr(
                "ended with Review. The window showed: Own | [Own] | [Fail] | [Review] | [Pass, off]"));
        EXPECT_EQ(verdict.calls, 1);
        EXPECT_EQ(verdict.status, TestStatus::review);
        EXPECT_EQ(test.testWindow(), nullptr);
    }
}
