#include "TestWindowDriver.h"
#include "testwindows/AudioVerificationController.h"
#include "testwindows/DeviceError.h"
#include "testwindows/MacAudioRoute.h"
#include "testwindows/ManualTestModal.h"
#include "testwindows/TechnicianDecisionWindow.h"

#include <QApplication>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

using namespace VarneloRecovery;
using Mode = AudioVerificationController::Mode;

namespace {

// A tone player that blocks until released, then succeeds or throws.
class FakeTones {
public:
    std::atomic<int> started{0};

    void release(std::optional<QString> failure = std::nullopt)
    {
        std::lock_guard lock(m_mutex);
        m_failure = std::move(failure);
        ++m_releases;
        m_changed.notify_all();
    }

    std::function<void()> player()
    {
        return [this] {
            const int turn = started++;
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_releases > turn; });
            if (m_failure)
                throw DeviceError(QStringLiteral("QAudio"), 1, *m_failure);
        };
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_releases = 0;
    std::optional<QString> m_failure;
};

MacAudioRouteSnapshot route(std::optional<QString> input, std::optional<QString> output)
{
    return MacAudioRouteInspector::snapshot(input, output, {});
}

class AudioTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A sequence still blocked when a test ends must not outlive its fake.
        tones.release();
        tones.release();
        pool.waitForDone();
    }

    AudioEnvironment environment(MacAudioRouteSnapshot snapshot)
    {
        AudioEnvironment environment;
        environment.captureRoute = [snapshot] { return snapshot; };
        environment.playSequence = tones.player();
        environment.pool = &pool;
        return environment;
    }

    // Presents the controller over a parent; `script` runs inside the window's
    // session, after its first step. Returns the verdicts delivered (at most one is expected).
    QList<std::pair<TestStatus, QString>> run(AudioVerificationController& controller, std::function<void()> script)
    {
        QWidget parent;
        parent.show();
        QList<std::pair<TestStatus, QString>> verdicts;
        // Runs once the window's own first step has run.
        ManualTestModal::schedule([script = std::move(script)] { ManualTestModal::schedule(script); });
        controller.present(&parent, [&](TestStatus status, const QString& detail) { verdicts.append({status, detail}); });
        // The callers check what arrived, none included.
        (void)QTest::qWaitFor([&] { return !verdicts.isEmpty(); }, 5000);
        QCoreApplication::processEvents();
        return verdicts;
    }

    template <typename T = QPushButton>
    static T* find(AudioVerificationController& controller, const char* name)
    {
        T* found = controller.testWindow() ? controller.testWindow()->findChild<T*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString status(AudioVerificationController& controller)
    {
        return find<QLabel>(controller, "statusLabel")->text();
    }

    QThreadPool pool;
    FakeTones tones;
};

TEST_F(AudioTest, SpeakerWindowPlaysTonesAndPassesOnlyAfterAFinishedSequence)
{
    AudioVerificationController controller(Mode::speaker, false,
                                           environment(route(QStringLiteral("Mic"), QStringLiteral("MacBook Pro Speakers"))));
    const auto verdicts = run(controller, [&] {
        TechnicianDecisionWindow* window = controller.testWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Speaker Test"));
        EXPECT_EQ(window->size(), QSize(780, 440));
        EXPECT_EQ(find<QLabel>(controller, "titleLabel")->text(), QStringLiteral("Speaker Test"));
        EXPECT_EQ(find<QLabel>(controller, "instructionsLabel")->text(),
                  QStringLiteral("Listen for the audio sweep and the distinct left/right channel tones. "
                                 "You can replay the tones before choosing Pass, Fail, or Review."));
        // Only the speaker's own rows are shown.
        EXPECT_TRUE(find<QLabel>(controller, "inputLabel")->isHidden());
        EXPECT_TRUE(find<QWidget>(controller, "levelRow")->isHidden());
        EXPECT_TRUE(find(controller, "recordButton")->isHidden());
        EXPECT_TRUE(find(controller, "refreshButton")->isHidden());
        EXPECT_TRUE(find(controller, "notApplicableButton")->isHidden());
        EXPECT_EQ(find(controller, "replayButton")->text(), QStringLiteral("Replay Speaker Tones"));
        // Decisions stand at the right end in the order Fail, Review, Pass.
        EXPECT_LT(find(controller, "failButton")->x(), find(controller, "reviewButton")->x());
        EXPECT_LT(find(controller, "reviewButton")->x(), find(controller, "passButton")->x());

        // The sequence starts by itself once the window runs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 1; }, 5000));
        EXPECT_EQ(find<QLabel>(controller, "outputLabel")->text(),
                  QStringLiteral("Playback output: MacBook Pro Speakers"));
        EXPECT_EQ(status(controller), QStringLiteral("Playing audio sweep, then left and right channel tones\u2026"));
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        EXPECT_FALSE(find(controller, "replayButton")->isEnabled());
        // Neither Pass nor a replay acts while the sequence plays.
        controller.pass();
        controller.play();
        QCoreApplication::processEvents();
        EXPECT_EQ(tones.started, 1);

        tones.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "passButton")->isEnabled(); }, 5000));
        EXPECT_TRUE(find(controller, "replayButton")->isEnabled());
        EXPECT_EQ(status(controller),
                  QStringLiteral("Tone playback finished through MacBook Pro Speakers. Did you hear the full sweep "
                                 "and distinct left/right tones? Replay if needed."));
        QCoreApplication::processEvents();
        if (qEnvironmentVariableIsSet("VARNELO_SCREENSHOTS"))
            controller.testWindow()->grab().save(qEnvironmentVariable("VARNELO_SCREENSHOTS") + QStringLiteral("/speaker.png"));

        // A replay takes Pass away until it has ended too.
        find(controller, "replayButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 2; }, 5000));
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        tones.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "passButton")->isEnabled(); }, 5000));
        find(controller, "passButton")->click();
        controller.pass();
        controller.review();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::pass);
    EXPECT_EQ(verdicts[0].second, QStringLiteral("Completed audio sweep and stereo channel tones. "
                                                 "Playback completed; technician confirmed PASS."));
    EXPECT_EQ(controller.testWindow(), nullptr);
}

TEST_F(AudioTest, AFailedSequenceLeavesPassDisabledAndOpensTheDetail)
{
    // No output name in the route: the texts name "the default output".
    AudioVerificationController controller(Mode::speaker, false, environment(route(std::nullopt, std::nullopt)));
    const auto verdicts = run(controller, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 1; }, 5000));
        EXPECT_EQ(find<QLabel>(controller, "outputLabel")->text(),
                  QStringLiteral("Playback output: No default audio output reported"));
        tones.release(QStringLiteral("The audio output device could not be opened"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "replayButton")->isEnabled(); }, 5000));
        EXPECT_EQ(status(controller), QStringLiteral("Speaker test could not play: The audio output device could not "
                                                     "be opened. Replay or choose Review."));
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        controller.pass();

        // A replay that succeeds names the default output.
        find(controller, "replayButton")->click();
        tones.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "passButton")->isEnabled(); }, 5000));
        EXPECT_TRUE(status(controller).startsWith(QStringLiteral("Tone playback finished through the default output. ")));

        find(controller, "replayButton")->click();
        tones.release(QStringLiteral("Lost"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "replayButton")->isEnabled(); }, 5000));
        find(controller, "failButton")->click();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::fail);
    EXPECT_EQ(verdicts[0].second, QStringLiteral("Speaker playback error: Lost Technician marked FAIL."));
}

TEST_F(AudioTest, ReviewBeforeAnySequenceEndedAndALateResultChangesNothing)
{
    AudioVerificationController controller(Mode::speaker, false, environment(route(std::nullopt, QStringLiteral("Out"))));
    const auto verdicts = run(controller, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 1; }, 5000));
        find(controller, "reviewButton")->click();
        find(controller, "failButton")->click();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::review);
    EXPECT_EQ(verdicts[0].second, QStringLiteral("No audio recorded. Technician selected REVIEW; audio not certified."));

    // The sequence plays on after the test; its result finds the test over.
    tones.release();
    pool.waitForDone();
    QCoreApplication::processEvents();
    controller.play();
    EXPECT_EQ(tones.started, 1);
}

TEST_F(AudioTest, SpeakerTestWithoutAnyAudioDeviceReportsThePlaybackError)
{
    if (!QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "this machine has an audio output";
    AudioVerificationController controller(Mode::speaker, false, pool);
    const auto verdicts = run(controller, [&] {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return status(controller).startsWith(QStringLiteral("Speaker test could not play: ")); }, 10000));
        EXPECT_EQ(find<QLabel>(controller, "outputLabel")->text(),
                  QStringLiteral("Playback output: No default audio output reported"));
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        find(controller, "reviewButton")->click();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::review);
    EXPECT_TRUE(verdicts[0].second.startsWith(QStringLiteral("Speaker playback error: ")));
    EXPECT_TRUE(verdicts[0].second.endsWith(QStringLiteral(" Technician selected REVIEW; audio not certified.")));
}

TEST_F(AudioTest, MicrophoneWindowOffersNotApplicableOnlyWhenOptionalAndNoInput)
{
    struct Case {
        bool optional;
        std::optional<QString> input;
        bool shown, enabled, recordEnabled;
        QString statusText;
    };
    const QString noInput = QStringLiteral(
        "No microphone input is available. Connect a USB microphone or headset, select it in macOS Sound settings, "
        "then press Refresh Audio Devices. You may select Review if unavailable.");
    const Case cases[] = {
        {true, std::nullopt, true, true, false, noInput},
        {false, std::nullopt, false, false, false, noInput},
        {true, QStringLiteral("USB Mic"), true, false, true,
         QStringLiteral("Microphone available. Press Record 5 Seconds, speak clearly, then select Play Recording.")},
    };
    for (const Case& c : cases) {
        AudioVerificationController controller(Mode::microphone, c.optional, environment(route(c.input, std::nullopt)));
        const auto verdicts = run(controller, [&] {
            QCoreApplication::processEvents();
            EXPECT_EQ(controller.testWindow()->windowTitle(), QStringLiteral("Microphone Test"));
            EXPECT_FALSE(find<QLabel>(controller, "inputLabel")->isHidden());
            EXPECT_EQ(find<QLabel>(controller, "inputLabel")->text(),
                      c.input ? QStringLiteral("Microphone: ") + *c.input
                              : QStringLiteral("No microphone input device detected"));
            EXPECT_EQ(find(controller, "replayButton")->text(), QStringLiteral("Play Recording"));
            EXPECT_EQ(status(controller), c.statusText);
            QPushButton* na = find(controller, "notApplicableButton");
            EXPECT_EQ(!na->isHidden(), c.shown);
            EXPECT_EQ(na->isEnabled(), c.enabled);
            EXPECT_EQ(find(controller, "recordButton")->isEnabled(), c.recordEnabled);
            EXPECT_FALSE(find(controller, "passButton")->isEnabled());
            EXPECT_EQ(tones.started, 0);
            // A press is honoured only under the same condition.
            controller.notApplicable();
            if (controller.testWindow() && controller.testWindow()->isVisible())
                find(controller, "reviewButton")->click();
        });
        ASSERT_EQ(verdicts.size(), 1);
        if (c.enabled) {
            EXPECT_EQ(verdicts[0].first, TestStatus::na);
            EXPECT_EQ(verdicts[0].second, QStringLiteral("No microphone input installed on this Mac; technician "
                                                         "confirmed N/A. No hardware failure was recorded."));
        } else {
            EXPECT_EQ(verdicts[0].first, TestStatus::review);
        }
    }
}

} // namespace
