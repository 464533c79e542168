/*
 * Works the speaker test through its window and its public methods and checks when Pass is
 * allowed, what the labels say and which verdict comes out. The tests that use speakerEnvironment
 * control playback through tones: started counts the sequences begun, and release() ends one, with
 * an error text if it is to fail. Results reach the window through the event loop, so the tests
 * wait for a button or a count to change before they look further. run() returns the verdicts
 * reported, and a test expects exactly one however many decisions it attempts.
 */
#include "testwindows/SpeakerTestController.h"
#include "AudioTestFixture.h"

namespace {

TEST_F(AudioTest, SpeakerWindowPlaysTonesAndPassesOnlyAfterAFinishedSequence)
{
    // The second name in the route is the output, which the window shows; the input name must not
    // appear in a speaker test.
    SpeakerTestController controller(
        speakerEnvironment(route(QStringLiteral("Mic"), QStringLiteral("MacBook Pro Speakers"))));
    const auto verdicts = run(controller, [&] {
        TechnicianDecisionWindow* window = controller.testWindow();
        // A failed ASSERT inside the lambda leaves only the lambda, so the checks after run() are
        // still carried out.
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Speaker Test"));
        EXPECT_EQ(window->size(), QSize(780, 440));
        EXPECT_EQ(find<QLabel>(controller, "titleLabel")->text(), QStringLiteral("Speaker Test"));
        EXPECT_EQ(find<QLabel>(controller, "instructionsLabel")->text(),
            QStringLiteral("Listen for the audio sweep and the distinct left/right channel tones. "
                           "You can replay the tones before choosing Pass, Fail, or Review."));
        // None of the microphone's rows.
        for (const char* name : { "inputLabel", "levelRow", "recordButton", "refreshButton", "notApplicableButton" })
            EXPECT_EQ(window->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
        EXPECT_EQ(find(controller, "replayButton")->text(), QStringLiteral("Replay Speaker Tones"));
        // Decisions stand at the right end in the order Fail, Review, Pass.
        EXPECT_LT(find(controller, "failButton")->x(), find(controller, "reviewButton")->x());
        EXPECT_LT(find(controller, "reviewButton")->x(), find(controller, "passButton")->x());

        // The sequence starts by itself once the window runs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 1; }, Testing::patienceMs));
        EXPECT_EQ(
            find<QLabel>(controller, "outputLabel")->text(), QStringLiteral("Playback output: MacBook Pro Speakers"));
        EXPECT_EQ(status(controller), QStringLiteral("Playing audio sweep, then left and right channel tones\u2026"));
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        EXPECT_FALSE(find(controller, "replayButton")->isEnabled());
        // Neither Pass nor a replay acts while the sequence plays.
        controller.pass();
        // Direct calls get past the disabled buttons, so this shows that the controller itself
        // refuses. Events are processed before the count is read, to give a wrongly queued start
        // the chance to show.
        controller.play();
        QCoreApplication::processEvents();
        EXPECT_EQ(tones.started, 1);

        // Without an argument, release() ends the sequence successfully. The window learns of it
        // later, hence the wait for Pass to become enabled.
        tones.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "passButton")->isEnabled(); }, Testing::patienceMs));
        EXPECT_TRUE(find(controller, "replayButton")->isEnabled());
        EXPECT_EQ(status(controller),
            QStringLiteral("Tone playback finished through MacBook Pro Speakers. Did you hear the full sweep "
                           "and distinct left/right tones? Replay if needed."));
        QCoreApplication::processEvents();
        EXPECT_TRUE(Testing::saveScreenshot(controller.testWindow(), QStringLiteral("speaker.png")));

        // A replay takes Pass away until it has ended too.
        find(controller, "replayButton")->click();
        // Waiting for the second start comes first: Pass was enabled before the replay, so
        // checking it too early could read the old state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 2; }, Testing::patienceMs));
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        tones.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "passButton")->isEnabled(); }, Testing::patienceMs));
        find(controller, "passButton")->click();
        // The click on Pass has already settled the test. These two further decisions must add no
        // verdict, which the size check after run() confirms.
        controller.pass();
        controller.review();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::pass);
    EXPECT_EQ(verdicts[0].second,
        QStringLiteral("Completed audio sweep and stereo channel tones. "
                       "Playback completed; technician confirmed PASS."));
    // Once the verdict is given the controller no longer has a window, so testWindow() must not be
    // used without a null check.
    EXPECT_EQ(controller.testWindow(), nullptr);
}

TEST_F(AudioTest, AFailedSequenceLeavesPassDisabledAndOpensTheDetail)
{
    // No output name in the route: the texts name "the default output".
    SpeakerTestController controller(speakerEnvironment(route(std::nullopt, std::nullopt)));
    const auto verdicts = run(controller, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 1; }, Testing::patienceMs));
        EXPECT_EQ(find<QLabel>(controller, "outputLabel")->text(),
            QStringLiteral("Playback output: No default audio output reported"));
        // The reason is passed without a full stop; the status text adds one before its advice to
        // replay.
        tones.release(QStringLiteral("The audio output device could not be opened"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return find(controller, "replayButton")->isEnabled(); }, Testing::patienceMs));
        EXPECT_EQ(status(controller),
            QStringLiteral("Speaker test could not play: The audio output device could not "
                           "be opened. Replay or choose Review."));
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        // Pass needs a sequence that finished, and this one failed. Had the call been accepted,
        // the verdict below would be pass instead of fail.
        controller.pass();

        // A replay that succeeds names the default output.
        find(controller, "replayButton")->click();
        tones.release();
        // Pass has been disabled since the failure, so this wait can only end when the replay
        // succeeds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "passButton")->isEnabled(); }, Testing::patienceMs));
        EXPECT_TRUE(
            status(controller).startsWith(QStringLiteral("Tone playback finished through the default output. ")));

        // The third sequence fails after one that succeeded. The verdict must describe this last
        // outcome: "Lost" appears in it, while the first error and the success between do not.
        find(controller, "replayButton")->click();
        tones.release(QStringLiteral("Lost"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return find(controller, "replayButton")->isEnabled(); }, Testing::patienceMs));
        find(controller, "failButton")->click();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::fail);
    // The description gets its full stop before the verdict sentence.
    EXPECT_EQ(verdicts[0].second, QStringLiteral("Speaker playback error: Lost. Technician marked FAIL."));
}

TEST_F(AudioTest, EndingTheSpeakerTestStopsItsTones)
{
    SpeakerTestController controller(speakerEnvironment(route(std::nullopt, QStringLiteral("Out"))));
    const auto verdicts = run(controller, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 1; }, Testing::patienceMs));
        // Review is chosen while the sequence is still playing, since nothing has released it. The
        // click on Fail comes too late, and the first decision stands.
        find(controller, "reviewButton")->click();
        find(controller, "failButton")->click();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::review);
    EXPECT_EQ(
        verdicts[0].second, QStringLiteral("No audio recorded. Technician selected REVIEW; audio not certified."));

    // The sequence does not play on into whatever comes next.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tones.stopped == 1; }, Testing::patienceMs));
    // Waits for the pool's work to end and then delivers what it posted, so a late completion
    // arrives before play() is tried.
    pool.waitForDone();
    QCoreApplication::processEvents();
    // After the verdict play() must do nothing, so the count stays at the one sequence started by
    // the window.
    controller.play();
    EXPECT_EQ(tones.started, 1);
}

TEST_F(AudioTest, SpeakerTestWithoutAnyAudioDeviceReportsThePlaybackError)
{
    // The controller below is given only the pool, without the environment the other tests supply,
    // so the result depends on the machine's own devices. With an output present the expected
    // error would not occur.
    if (!QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "this machine has an audio output";
    SpeakerTestController controller(pool);
    const auto verdicts = run(controller, [&] {
        // Only the beginning is compared, because the reason that follows is not fixed by this
        // test. The verdict is checked in the same way, by its start and its end.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return status(controller).startsWith(QStringLiteral("Speaker test could not play: ")); },
            Testing::patienceMs));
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

} // namespace
