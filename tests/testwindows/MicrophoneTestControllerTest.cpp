/*
 * Drives the microphone test window through its whole course: readying the recorder, asking for
 * access, recording five seconds, judging the capture, playing it back and giving a verdict. The
 * AudioTest fixture supplies a fake microphone whose fields set the clock, the input level, the
 * captured seconds and the faults, so a test arranges timing and errors by assignment. Each run()
 * executes its callback against the shown window and returns the verdicts, and every callback has
 * to end the test with a button or a controller call. Ends of playbacks and permission answers are
 * fired by the tests themselves through stored callbacks.
 */
#include "testwindows/MicrophoneTestController.h"
#include "AudioTestFixture.h"

namespace {

TEST_F(AudioTest, MicrophoneWindowOffersNotApplicableOnlyWhenOptionalAndNoInput)
{
    struct Case {
        bool optional;
        std::optional<QString> input;
        // shown and enabled are separate: an optional test with an input still shows Not
        // Applicable, but greyed out.
        bool shown, enabled, recordEnabled;
        QString statusText;
    };
    const QString noInput = QStringLiteral(
        "No microphone input is available. Connect a USB microphone or headset, select it in macOS Sound settings, "
        "then press Refresh Audio Devices. You may select Review if unavailable.");
    const Case cases[] = {
        { true, std::nullopt, true, true, false, noInput },
        { false, std::nullopt, false, false, false, noInput },
        { true, QStringLiteral("USB Mic"), true, false, true,
            QStringLiteral(
                "Microphone available. Press Record 5 Seconds, speak clearly, then select Play Recording.") },
    };
    for (const Case& c : cases) {
        MicrophoneTestController controller(c.optional, microphoneEnvironment(route(c.input, std::nullopt)));
        const auto verdicts = run(controller, [&] {
            // A turn of the event loop lets work queued at opening run first, since Record stays
            // disabled until the recorder is ready.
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
            // The direct call ends the test only in the first case. In the other two the window
            // stays open and Review has to end it, hence the check on the window.
            if (controller.testWindow() && controller.testWindow()->isVisible())
                find(controller, "reviewButton")->click();
        });
        ASSERT_EQ(verdicts.size(), 1);
        if (c.enabled) {
            EXPECT_EQ(verdicts[0].first, TestStatus::na);
            EXPECT_EQ(verdicts[0].second,
                QStringLiteral("No microphone input installed on this Mac; technician "
                               "confirmed N/A. No hardware failure was recorded."));
        } else {
            EXPECT_EQ(verdicts[0].first, TestStatus::review);
        }
    }
}

TEST_F(AudioTest, MicrophoneRecordsFiveSecondsAndOffersPassOnlyAfterAFullPlayback)
{
    // Shared with prepareRecorder, which may run on another thread, hence atomic.
    std::atomic<int> prepared = 0;
    std::atomic<bool> readied = false;
    MicrophoneEnvironment environment = microphoneEnvironment(macBookRoute);
    environment.prepareRecorder = [&] {
        // Holds the readying open until the callback has seen Record disabled; without it the
        // button could be enabled before the first check.
        Testing::pollUntil([&] { return readied.load(); });
        ++prepared;
    };
    MicrophoneTestController controller(false, environment);
    const auto verdicts = run(controller, [&] {
        // The recorder is readied as the window opens, and Record is offered once it is: what
        // a Record does at once would otherwise wait on the loader's lock that readying holds.
        QCoreApplication::processEvents();
        EXPECT_FALSE(find(controller, "recordButton")->isEnabled());
        readied = true;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return find(controller, "recordButton")->isEnabled(); }, Testing::patienceMs));
        EXPECT_EQ(prepared, 1);
        // The clock starts at 10 and no sound is captured yet, so the window has a started
        // recorder but nothing to count.
        microphone.now = 10;
        microphone.level = -30;
        microphone.capturing = false;
        find(controller, "recordButton")->click();
        EXPECT_EQ(find(controller, "recordButton")->text(), QStringLiteral("Record Again"));
        for (const char* name : { "recordButton", "replayButton", "refreshButton", "passButton" })
            EXPECT_FALSE(find(controller, name)->isEnabled()) << name;
        EXPECT_EQ(status(controller),
            QStringLiteral("Starting the microphone\u2026 wait for \u201cRecording\u2026\u201d before you speak."));
        // The file exists as soon as the recorder starts, before sound arrives.
        EXPECT_EQ(recordingsIn(temporary.path()).size(), 1);
        // "Recording…" only once sound reaches the recording; the count follows.
        microphone.capturing = true;
        EXPECT_TRUE(
            waitForStatus(controller, QStringLiteral("Recording\u2026 speak clearly into the selected microphone.")));

        // The five seconds are the input's own, as the recorder counts them: a clock long past
        // them ends nothing while sound keeps coming.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return level(controller) == QStringLiteral("Input level: -30 dBFS"); }, Testing::patienceMs));
        // The count is 5 minus the captured seconds, of which there are still none.
        EXPECT_EQ(
            status(controller), QStringLiteral("Recording\u2026 5.0 seconds remaining. Speak into the microphone."));
        // 5 - 4.99 is 0.01, shown as 0.0, and the clock is moved 60 s past the start; only the
        // input's own count may end the recording. The level of -12 is the loudest of the three
        // sent.
        microphone.level = -12;
        microphone.captured = 4.99;
        microphone.now = 70;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return level(controller) == QStringLiteral("Input level: -12 dBFS"); }, Testing::patienceMs));
        EXPECT_EQ(
            status(controller), QStringLiteral("Recording\u2026 0.0 seconds remaining. Speak into the microphone."));
        // The last level is quieter than the one before, so the peak reported below, -12, shows
        // that the maximum is kept and not the final reading.
        microphone.level = -20;
        microphone.captured = 5.0;
        ASSERT_TRUE(waitForStatus(controller, QStringLiteral("Recording captured successfully. ")));
        EXPECT_EQ(status(controller),
            QStringLiteral("Recording captured successfully. Press Play Recording and "
                           "listen through MacBook Pro Speakers. Use Record Again if you "
                           "cannot hear your voice."));
        EXPECT_EQ(level(controller), QStringLiteral("Recorded 5.0s \u2022 peak input -12 dBFS"));
        for (const char* name : { "recordButton", "replayButton", "refreshButton" })
            EXPECT_TRUE(find(controller, name)->isEnabled()) << name;
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        // Pass is disabled until a full playback, and calling it directly has to be refused too;
        // otherwise the verdict would come before the playback below.
        controller.pass();

        find(controller, "replayButton")->click();
        EXPECT_EQ(status(controller),
            QStringLiteral("Playing 5.0 seconds through MacBook Pro Speakers. Listen for a "
                           "clear voice. If you hear nothing, check the selected output in "
                           "macOS Sound settings."));
        EXPECT_EQ(find(controller, "replayButton")->text(), QStringLiteral("Stop Playback"));
        EXPECT_FALSE(find(controller, "recordButton")->isEnabled());
        ASSERT_EQ(microphone.playbacks.size(), 1);
        // playbacks holds the end callback of each started playback, in order. true reports that
        // it ran to its end, false that it was cut off.
        microphone.playbacks[0](true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "passButton")->isEnabled(); }, Testing::patienceMs));
        EXPECT_EQ(status(controller),
            QStringLiteral("Playback finished. Did you clearly hear your recorded voice? "
                           "Choose Pass, Fail, or Review. Play Again or Record Again if "
                           "needed."));
        EXPECT_EQ(find(controller, "replayButton")->text(), QStringLiteral("Play Again"));
        EXPECT_TRUE(find(controller, "recordButton")->isEnabled());
        find(controller, "passButton")->click();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::pass);
    EXPECT_EQ(verdicts[0].second,
        QStringLiteral("Microphone MacBook Pro Microphone recorded 5.0s; peak input -12 dBFS. "
                       "Playback completed; technician confirmed PASS."));
}

TEST_F(AudioTest, MicrophoneCapturesAreJudgedBySizeLengthAndPeak)
{
    // size, seconds and peak describe the finished file and its loudest sound; without an output
    // the texts name the default audio output instead.
    struct Case {
        qint64 size;
        double seconds;
        float peak;
        std::optional<QString> output;
        QString levelLine, statusText;
    };
    const QString rejected = QStringLiteral("Microphone capture cannot be played back: The audio capture was empty or "
                                            "too short. Record Again or choose Review.");
    const QString captured = QStringLiteral("Recording captured successfully. Press Play Recording and listen through "
                                            "MacBook Pro Speakers. Use Record Again if you cannot hear your voice.");
    const QString quiet = QStringLiteral("Recording completed, but little microphone signal was detected. Press Play "
                                         "Recording and listen through MacBook Pro Speakers. Use Record Again if you "
                                         "cannot hear your voice.");
    // The pairs sit on the limits: more than 200 bytes (200 fails, 201 passes), at least 1.0 s
    // (0.99 fails, 1.0 passes) and a peak of at least -50 dBFS for a signal that is not called
    // low. A rejected capture keeps the last live level line; only an accepted one gets the
    // Recorded line. Low signal is a warning and not a rejection.
    const Case cases[] = {
        { 200, 5.0, -20, QStringLiteral("MacBook Pro Speakers"), QStringLiteral("Input level: -20 dBFS"), rejected },
        { 201, 5.0, -20, QStringLiteral("MacBook Pro Speakers"),
            QStringLiteral("Recorded 5.0s \u2022 peak input -20 dBFS"), captured },
        { 50000, 0.99, -20, QStringLiteral("MacBook Pro Speakers"), QStringLiteral("Input level: -20 dBFS"), rejected },
        { 50000, 1.0, -20, QStringLiteral("MacBook Pro Speakers"),
            QStringLiteral("Recorded 1.0s \u2022 peak input -20 dBFS"), captured },
        { 50000, 5.0, -50.0f, QStringLiteral("MacBook Pro Speakers"),
            QStringLiteral("Recorded 5.0s \u2022 peak input -50 dBFS"), captured },
        // Printed as -50, yet below the threshold.
        { 50000, 5.0, -50.4f, QStringLiteral("MacBook Pro Speakers"),
            QStringLiteral("Recorded 5.0s \u2022 peak input -50 dBFS \u2022 LOW SIGNAL"), quiet },
        { 50000, 5.0, -160, std::nullopt, QStringLiteral("Recorded 5.0s \u2022 peak input -160 dBFS \u2022 LOW SIGNAL"),
            QStringLiteral(
                "Recording completed, but little microphone signal was detected. Press Play Recording and "
                "listen through the default audio output. Use Record Again if you cannot hear your voice.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelLine.toStdString() + " " + std::to_string(c.size) + " " + std::to_string(c.seconds));
        // The fixture's fake outlives a case, so it is replaced before the next controller is
        // built; otherwise settings and stored callbacks of the previous case would carry over.
        microphone = FakeMicrophone();
        microphone.fileSize = c.size;
        microphone.fileSeconds = c.seconds;
        const MacAudioRouteSnapshot routeNow
            = MacAudioRouteInspector::snapshot(QStringLiteral("MacBook Pro Microphone"), c.output, {});
        MicrophoneTestController controller(false, microphoneEnvironment(routeNow));
        const auto verdicts = run(controller, [&] {
            recordFiveSeconds(controller, c.peak);
            EXPECT_EQ(level(controller), c.levelLine);
            EXPECT_EQ(status(controller), c.statusText);
            // Low signal counts as accepted: the recording can be played and the technician
            // decides.
            const bool accepted = c.statusText != rejected;
            EXPECT_EQ(find(controller, "replayButton")->isEnabled(), accepted);
            // A rejected capture is deleted at once.
            EXPECT_EQ(recordingsIn(temporary.path()).size(), accepted ? 1 : 0);
            // Only the last case has no named output; playback still starts and names the default.
            if (accepted && !c.output) {
                find(controller, "replayButton")->click();
                EXPECT_TRUE(
                    status(controller).startsWith(QStringLiteral("Playing 5.0 seconds through the default output. ")));
            }
            find(controller, "reviewButton")->click();
        });
        ASSERT_EQ(verdicts.size(), 1);
        EXPECT_EQ(
            verdicts[0].second.endsWith(QStringLiteral(" Technician selected REVIEW; audio not certified.")), true);
        // The detail still says that a recording was started, although its capture was thrown
        // away.
        if (c.statusText == rejected) {
            EXPECT_TRUE(verdicts[0].second.startsWith(QStringLiteral("Microphone recording started. ")));
        }
        // Ending the test removes accepted recordings as well.
        EXPECT_EQ(recordingsIn(temporary.path()), QStringList());
    }
}

TEST_F(AudioTest, TheMeterFollowsTheInputLevel)
{
    // The expected values fit the amplitude 10^(dB/20) times 240, rounded and capped at 100: -20
    // dB gives 0.1 × 240 = 24, -50 dB gives 0.0032 × 240 = 0.76, so 1, and -7.6 dB gives 0.417 ×
    // 240, just about 100, where the meter is full.
    const std::pair<float, int> readings[]
        = { { -160, 0 }, { -60, 0 }, { -50, 1 }, { -20, 24 }, { -7.6f, 100 }, { 0, 100 } };
    MicrophoneTestController controller(false, microphoneEnvironment(macBookRoute));
    run(controller, [&] {
        controller.record();
        for (const auto& [levelDb, meter] : readings) {
            microphone.level = levelDb;
            const QString line = QString::asprintf("Input level: %.0f dBFS", double(levelDb));
            // The text is waited for and not the meter, because the meter repeats 0 and 100 while
            // each level prints differently; -7.6 prints as -8.
            ASSERT_TRUE(QTest::qWaitFor([&] { return level(controller) == line; }, Testing::patienceMs)) << levelDb;
            EXPECT_EQ(find<QProgressBar>(controller, "levelMeter")->value(), meter) << levelDb;
        }
        // The test ends here while the recording is still running.
        find(controller, "failButton")->click();
    });
}

TEST_F(AudioTest, ARecordingThatStopsOrNeverStartsIsNotJudged)
{
    // A recorder that stops, one that never captures, and one whose input stops delivering
    // once sound has come: the last two count as stopped after the recorder's wait.
    struct Case {
        bool stopsByItself, captures, stalls;
    };
    for (const Case c : { Case { true, true, false }, Case { false, false, false }, Case { false, true, true } }) {
        microphone = FakeMicrophone();
        microphone.capturing = c.captures;
        MicrophoneTestController controller(false, microphoneEnvironment(macBookRoute));
        const auto verdicts = run(controller, [&] {
            controller.record();
            // Set only after record(), so that the recorder stops after a good start and not
            // instead of one.
            microphone.stopsByItself = c.stopsByItself;
            if (c.stalls) {
                // The stall has to come after sound: the first level line proves that some has
                // arrived before the clock moves.
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return level(controller).startsWith(QStringLiteral("Input level: ")); },
                        Testing::patienceMs));
            }
            // Moves the fake clock; this is what runs out the wait in the two cases where no
            // further sound comes.
            microphone.now = 1;
            ASSERT_TRUE(waitForStatus(controller,
                QStringLiteral("Recording stopped unexpectedly. Check microphone "
                               "input and try Record Again.")));
            EXPECT_TRUE(find(controller, "recordButton")->isEnabled());
            EXPECT_TRUE(find(controller, "refreshButton")->isEnabled());
            EXPECT_FALSE(find(controller, "replayButton")->isEnabled());
            // Called past the disabled button: nothing is played and the window only says what is
            // missing.
            controller.play();
            EXPECT_EQ(status(controller), QStringLiteral("Record a five-second sample before playing it back."));
            // The file of a recording that did start stays until the test ends, unlike in the next
            // test, where it goes at once.
            EXPECT_EQ(recordingsIn(temporary.path()).size(), 1);
            find(controller, "failButton")->click();
        });
        ASSERT_EQ(verdicts.size(), 1);
        EXPECT_EQ(verdicts[0].second, QStringLiteral("Microphone recording started. Technician marked FAIL."));
        EXPECT_EQ(recordingsIn(temporary.path()), QStringList());
    }
}

// The system never starts the recording, or its start fails: no file stays, and a recording
// that never started is no evidence.
TEST_F(AudioTest, ARecordingThatDoesNotStartLeavesNoFileAndWordsTheError)
{
    for (const bool startFails : { false, true }) {
        SCOPED_TRACE(startFails ? "the start fails" : "the system never starts it");
        microphone = FakeMicrophone();
        // These are two different faults: with false the start never comes and the wait has to run
        // out, with true the start comes back with the error set below.
        microphone.starts = startFails;
        if (startFails)
            microphone.startFailure = MicrophoneErrors::notRecording();
        MicrophoneTestController controller(false, microphoneEnvironment(macBookRoute));
        const auto verdicts = run(controller, [&] {
            controller.record();
            microphone.now = 1;
            ASSERT_TRUE(waitForStatus(controller, QStringLiteral("Could not record microphone sample: ")));
            EXPECT_EQ(status(controller),
                QStringLiteral("Could not record microphone sample: The microphone did not start "
                               "recording. Check the input device, permission, and try again."));
            EXPECT_EQ(recordingsIn(temporary.path()), QStringList());
            EXPECT_TRUE(find(controller, "recordButton")->isEnabled());
            EXPECT_FALSE(find(controller, "replayButton")->isEnabled());
            find(controller, "reviewButton")->click();
        });
        ASSERT_EQ(verdicts.size(), 1);
        // A start that failed is not counted, whereas a recording that started and then stopped is
        // reported as started.
        EXPECT_EQ(
            verdicts[0].second, QStringLiteral("No audio recorded. Technician selected REVIEW; audio not certified."));
    }
}

TEST_F(AudioTest, ARecorderSlowToCompleteItsFileIsJudgedAfterItsWaitOrEndedWithTheTest)
{
    // The recorder does not confirm that it has stopped, so the controller has to go on by itself
    // after waiting.
    microphone.answersStop = false;
    MicrophoneTestController controller(false, microphoneEnvironment(macBookRoute));
    run(controller, [&] {
        recordFiveSeconds(controller, -20);
        // 32 characters are the first sentence; the advice after it is not the point here.
        EXPECT_EQ(status(controller).left(32), QStringLiteral("Recording captured successfully."));

        // Ended while the recorder completes its file: nothing stays behind.
        microphone.captured = 0.01;
        // The captured length had to be set back first: the 5.0 left from the first recording
        // would end this one at once.
        controller.record();
        // The first recording left a line starting with "Recorded", so this text shows that the
        // second one is delivering sound.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return level(controller).startsWith(QStringLiteral("Input level: ")); }, Testing::patienceMs));
        microphone.captured = 5.0;
        // One stop for each recording; the second is now waiting for its file, with Record
        // disabled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return microphone.stops == 2; }, Testing::patienceMs));
        EXPECT_FALSE(find(controller, "recordButton")->isEnabled());
        find(controller, "reviewButton")->click();
    });
}

TEST_F(AudioTest, PlayingAgainOrStoppingTakesPassAwayAndALateEndIsIgnored)
{
    MicrophoneTestController controller(false, microphoneEnvironment(macBookRoute));
    const auto verdicts = run(controller, [&] {
        recordFiveSeconds(controller, -20);
        QPushButton* play = find(controller, "replayButton");
        QPushButton* pass = find(controller, "passButton");
        play->click();
        ASSERT_EQ(microphone.playbacks.size(), 1) << "nothing played: " << status(controller).toStdString();
        microphone.playbacks[0](true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pass->isEnabled(); }, Testing::patienceMs));

        // Second playback, index 1: starting it already takes Pass away, though the first was
        // heard to its end.
        play->click();
        EXPECT_FALSE(pass->isEnabled());
        // The same button stops what it started, and a stop adds no entry to playbacks.
        play->click();
        EXPECT_EQ(status(controller),
            QStringLiteral("Playback stopped. Press Play Recording to listen to the complete sample."));
        EXPECT_EQ(play->text(), QStringLiteral("Play Recording"));
        // The stopped playback's end arrives late and changes nothing.
        microphone.playbacks[1](true);
        play->click();
        // The playback with index 2 is running now. An end that belongs to index 1 must not be
        // taken for its end, or Pass would be offered for a sample not fully heard.
        microphone.playbacks[1](true);
        QCoreApplication::processEvents();
        EXPECT_EQ(play->text(), QStringLiteral("Stop Playback"));
        EXPECT_FALSE(pass->isEnabled());

        microphone.playbacks[2](false);
        ASSERT_TRUE(waitForStatus(controller,
            QStringLiteral("Playback was interrupted. Choose Play Again before "
                           "passing the microphone test.")));
        EXPECT_FALSE(pass->isEnabled());
        // Refused, since the latest playback was interrupted; the single verdict checked at the
        // end depends on it.
        controller.pass();

        play->click();
        microphone.playbacks[3](true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pass->isEnabled(); }, Testing::patienceMs));
        pass->click();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::pass);
}

// The player fails at once (no output) or once its start has come back from the system.
TEST_F(AudioTest, PlaybackThatCannotStartIsAFailureNeverPlayed)
{
    for (const bool later : { false, true }) {
        SCOPED_TRACE(later ? "fails later" : "fails at once");
        microphone = FakeMicrophone();
        microphone.playFailure = MicrophoneErrors::notPlaying();
        // Decides whether the failure comes back at once or is reported through failedStarts
        // afterwards.
        microphone.playFailsLater = later;
        MicrophoneTestController controller(false, microphoneEnvironment(macBookRoute));
        run(controller, [&] {
            recordFiveSeconds(controller, -20);
            find(controller, "replayButton")->click();
            if (later) {
                // Until the failure is reported the window takes the playback for running.
                EXPECT_EQ(find(controller, "replayButton")->text(), QStringLiteral("Stop Playback"));
                ASSERT_EQ(microphone.failedStarts.size(), 1);
                microphone.failedStarts[0](MicrophoneErrors::notPlaying().description());
            }
            EXPECT_EQ(status(controller),
                QStringLiteral("Audio playback failed: The recording could not start playing. "
                               "Check the output device, then select Play Recording again."));
            EXPECT_EQ(find(controller, "replayButton")->text(), QStringLiteral("Play Recording"));
            EXPECT_TRUE(find(controller, "recordButton")->isEnabled());
            EXPECT_FALSE(find(controller, "passButton")->isEnabled());
            // The failed playback's end changes nothing, and Play plays again.
            if (later)
                microphone.playbacks[0](true);
            QCoreApplication::processEvents();
            EXPECT_FALSE(find(controller, "passButton")->isEnabled());
            // With the fault gone the same recording plays again; a failed start does not cost the
            // capture.
            microphone.playFailure.reset();
            find(controller, "replayButton")->click();
            EXPECT_EQ(find(controller, "replayButton")->text(), QStringLiteral("Stop Playback"));
            find(controller, "reviewButton")->click();
        });
    }
}

TEST_F(AudioTest, RecordAsksForMicrophoneAccessAndHonoursTheAnswer)
{
    using Status = MicrophoneAuthorization::Status;
    const QString denied = QStringLiteral(
        "Microphone access is denied. In macOS System Settings > Privacy & Security > Microphone, allow Varnelo for "
        "MAC, then reopen the test. Choose Review if access cannot be granted.");
    struct Case {
        Status access;
        // No value means that the user is not asked, because the system has already decided.
        std::optional<bool> answer;
        bool records;
    };
    const Case cases[] = {
        { Status::denied, std::nullopt, false },
        { Status::restricted, std::nullopt, false },
        { Status::notDetermined, true, true },
        { Status::notDetermined, false, false },
    };
    for (const Case& c : cases) {
        microphone = FakeMicrophone();
        microphone.access = c.access;
        MicrophoneTestController controller(false, microphoneEnvironment(macBookRoute));
        run(controller, [&] {
            controller.record();
            if (c.answer) {
                EXPECT_EQ(status(controller), QStringLiteral("Waiting for macOS Microphone permission\u2026"));
                // Delivers the user's reply to the permission prompt. It may be handled on a later
                // turn, hence the wait for the text to change.
                microphone.answer(*c.answer);
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return !status(controller).startsWith(QStringLiteral("Waiting for macOS")); },
                        Testing::patienceMs));
            }
            // Counts the recorders made: without access none may be created.
            EXPECT_EQ(microphone.recorders, c.records ? 1 : 0);
            if (!c.records) {
                EXPECT_EQ(status(controller), denied);
                EXPECT_FALSE(find(controller, "recordButton")->isEnabled());
            }
            find(controller, "reviewButton")->click();
        });
    }

    // An answer that comes after the test has ended starts nothing.
    microphone = FakeMicrophone();
    microphone.access = Status::notDetermined;
    MicrophoneTestController controller(false, microphoneEnvironment(macBookRoute));
    run(controller, [&] {
        controller.record();
        find(controller, "reviewButton")->click();
    });
    // The controller still exists, but its test is over; permission granted now must not open the
    // microphone.
    microphone.answer(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(microphone.recorders, 0);
}

TEST_F(AudioTest, RecordWithoutAnInputOnlySaysSo)
{
    MicrophoneTestController controller(false, microphoneEnvironment(route(std::nullopt, QStringLiteral("Speakers"))));
    run(controller, [&] {
        // Called directly, because the Record button is disabled without an input.
        controller.record();
        EXPECT_EQ(status(controller),
            QStringLiteral("No default microphone input. Choose one in System Settings > Sound > Input."));
        EXPECT_EQ(microphone.recorders, 0);
        find(controller, "reviewButton")->click();
    });
}

} // namespace
