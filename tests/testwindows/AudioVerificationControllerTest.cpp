/*
 * Runs AudioVerificationController through complete speaker and microphone sessions in its own
 * window and checks the texts, button states, recordings left on disk and final verdict. A fixture
 * puts a scripted tone player, recorder, playback, clock and permission into an AudioEnvironment,
 * and run() presents the controller and executes a test's script inside the window's session.
 * Scripts change the shared fakes, wait with the event loop running until a label or button shows
 * the effect, then end the session with a decision. Time counts only as far as a script moves
 * microphone.now, while tone sequences block on pool threads until released or stopped. The fakes
 * must outlive the controllers and pool threads that refer to them, which is why teardown drains
 * the pool before the fixture is destroyed.
 */
#include "testwindows/AudioVerificationController.h"
#include "Patience.h"
#include "Screenshots.h"
#include "TestWindowDriver.h"
#include "testwindows/DeviceError.h"
#include "testwindows/MacAudioRoute.h"
#include "testwindows/ManualTestModal.h"
#include "testwindows/MicrophoneErrors.h"
#include "testwindows/MicrophoneRecorder.h"
#include "testwindows/RecordingFile.h"
#include "testwindows/RecordingPlayer.h"
#include "testwindows/TechnicianDecisionWindow.h"

#include <QApplication>
#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMediaDevices>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace VarneloRecovery;
using Mode = AudioVerificationController::Mode;

namespace {

// A tone player that blocks until released or stopped, then succeeds or throws.
class FakeTones {
public:
    // Both counters are atomic because pool threads write them while the test thread polls them.
    std::atomic<int> started { 0 };
    std::atomic<int> stopped { 0 };

    // Counts permits instead of signalling once: the sequence with turn n goes on when n + 1
    // releases have been made. A release issued before its sequence has started is therefore not
    // lost. The failure argument replaces the previous outcome, so a plain release() also clears
    // an earlier failure.
    void release(std::optional<QString> failure = std::nullopt)
    {
        std::lock_guard lock(m_mutex);
        m_failure = std::move(failure);
        ++m_releases;
        m_changed.notify_all();
    }

    // The returned function refers to this object, so the fake has to stay alive until the last
    // sequence running on the pool has left it.
    std::function<void(AudioTester::ToneStop&)> player()
    {
        return [this](AudioTester::ToneStop& stop) {
            // The turn is taken before blocking, so a test that sees started reach 1 knows the
            // first sequence is under way and will stay there until released. Turn 0 needs one
            // release, turn 1 needs two.
            const int turn = started++;
            std::unique_lock lock(m_mutex);
            // The predicate is checked before each wait, so an earlier release passes straight
            // through. The 5 ms timeout exists only to look at the stop request, which does not
            // notify this condition variable.
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return m_releases > turn; })) {
                if (stop.requested()) {
                    // Counted before the throw, so a test can tell a sequence cut short from one
                    // that was released.
                    ++stopped;
                    throw DeviceError(
                        AudioTester::errorDomain, AudioTester::stoppedErrorCode, QStringLiteral("Stopped"));
                }
            }
            // Still under the lock here, because release() may replace the failure from the test
            // thread.
            if (m_failure)
                throw DeviceError(QStringLiteral("QAudio"), 1, *m_failure);
        };
    }

private:
    // Guards m_releases and m_failure, which the test thread writes and pool threads read.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_releases = 0;
    // The outcome of the latest release, not one per turn. A test should let one sequence finish
    // before it releases the next with another outcome.
    std::optional<QString> m_failure;
};

// Either name may be std::nullopt, which stands for a Mac with no default device on that side.
MacAudioRouteSnapshot route(std::optional<QString> input, std::optional<QString> output)
{
    return MacAudioRouteInspector::snapshot(input, output, {});
}

// An MPEG-4 file whose movie header declares `seconds`, padded to `size` bytes
// (at least 136).
QByteArray mpeg4(qint64 size, double seconds)
{
    // A box is a four-byte big-endian length, a four-character type and the body. The length
    // covers its own eight header bytes, hence body.size() + 8.
    const auto box = [](const char* type, const QByteArray& body) {
        QByteArray out(4, '\0');
        qToBigEndian<quint32>(quint32(body.size() + 8), out.data());
        return out + type + body;
    };
    QByteArray header(100, '\0');
    // In a version 0 movie header the time scale is at byte 12 and the duration at byte 16. With
    // 1000 units per second, 0.99 seconds is stored as 990 and 5.0 as 5000.
    qToBigEndian<quint32>(1000, header.data() + 12);
    qToBigEndian<quint32>(quint32(std::lround(seconds * 1000)), header.data() + 16);
    QByteArray file = box("ftyp", QByteArray("M4A \0\0\0\0", 8)) + box("moov", box("mvhd", header));
    // The free box fills the file up to the requested size, less its own eight-byte header. The
    // boxes before it take 16 + 116 = 132 bytes, so a size of 200 gets 60 zero bytes of padding
    // and comes out at exactly 200.
    return file + box("free", QByteArray(int(size - file.size() - 8), '\0'));
}

// The system's microphone, recorder, level meter, player, clock and permission,
// scripted by the test.
struct FakeMicrophone {
    // Recorder: record() writes its file first, then reports this failure when set.
    std::optional<DeviceError> startFailure;
    // When false, hasStarted() and hasCapturedSound() stay false although isRecording() still
    // answers true, as for a recorder that accepted the request but never got going.
    bool starts = true;
    // When false, the recorder reports that it has started but never that sound has arrived.
    bool capturing = true;
    // When true, isRecording() turns false without stop() having been called, while hasStarted()
    // keeps its answer.
    bool stopsByItself = false;
    // When false, stop() still writes the file but never calls back, so the controller has to go
    // on without an answer.
    bool answersStop = true;
    // What the file holds once the recorder has stopped.
    qint64 fileSize = 50000;
    // Used twice, for the duration in the written file's header and for FakePlayer::duration(), so
    // the two agree.
    double fileSeconds = 5.0;
    // Counts recorders constructed; zero proves that the controller did not even try to record.
    int recorders = 0;
    int stops = 0;
    // The level every meter reading returns.
    float level = -20.0f;
    // Player: play() fails with this when set; every started playback's end.
    std::optional<DeviceError> playFailure;
    // Kept here and not in the player, so a test can end a playback late, or more than once, after
    // the controller has moved on to another one.
    QList<std::function<void(bool)>> playbacks;
    // The clock in seconds. It stands still unless a test sets it, so a recording cannot reach its
    // five seconds by accident on a slow machine.
    double now = 0;
    // answer() does not touch this value, so after a granted request it still reads notDetermined.
    MicrophoneAuthorization::Status access = MicrophoneAuthorization::Status::authorized;
    // Access requests, answered from another thread by answer().
    QList<std::shared_ptr<QPromise<bool>>> accessRequests;

    QFuture<bool> requestAccess()
    {
        // Shared because QPromise can only be moved, while the pending list and the answering
        // thread both need to hold it.
        auto request = std::make_shared<QPromise<bool>>();
        // The promise is started at once, so the future is running and unanswered until answer()
        // is called.
        request->start();
        accessRequests.append(request);
        return request->future();
    }
    // Takes the oldest pending request, so there must be one. Joining the thread means the result
    // is set when this returns, yet it was set off the test's thread, so the controller has to
    // bring it back to its own. Callers run the event loop before they look for the effect.
    void answer(bool granted)
    {
        std::thread([request = accessRequests.takeFirst(), granted] {
            request->addResult(granted);
            request->finish();
        }).join();
    }
};

// Keeps no script of its own: each query reads FakeMicrophone at the moment it is asked, so a test
// can change the behaviour in the middle of a recording. It is a QObject so that its callbacks can
// be queued to it, and Qt drops those still queued when the recorder is destroyed.
class FakeRecorder final : public QObject, public MicrophoneRecorder {
public:
    explicit FakeRecorder(FakeMicrophone& microphone)
        : m_microphone(microphone)
    {
        ++microphone.recorders;
    }

    void record(const QString& path, std::function<void(const QString&)> failed) override
    {
        m_path = path;
        // Leaves an empty file even when the start is going to fail, so the tests can prove that
        // the controller removes it.
        QFile made(path);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        if (m_microphone.startFailure) {
            // Queued, so the failure arrives after record() has returned and not from within the
            // controller's own call.
            QMetaObject::invokeMethod(
                this, [failed, reason = m_microphone.startFailure->description()] { failed(reason); },
                Qt::QueuedConnection);
            return;
        }
        // Not reached on a failed start, so such a recorder reports neither recording nor started.
        m_recording = true;
    }
    bool isRecording() const override { return m_recording && !m_microphone.stopsByItself; }
    bool hasStarted() const override { return m_recording && m_microphone.starts; }
    bool hasCapturedSound() const override { return m_microphone.capturing && hasStarted(); }
    float averagePower() override { return m_microphone.level; }
    void stop(std::function<void()> stopped) override
    {
        ++m_microphone.stops;
        m_recording = false;
        // Opening for writing truncates the empty file, or creates it again if it has been
        // deleted. A controller that deleted first and stopped afterwards would leave a recording
        // behind, which TearDown() checks for.
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly))
            file.write(mpeg4(m_microphone.fileSize, m_microphone.fileSeconds));
        // The file is complete before the answer is queued, so the controller can judge it as soon
        // as the callback runs.
        if (m_microphone.answersStop)
            QMetaObject::invokeMethod(this, stopped, Qt::QueuedConnection);
    }

private:
    FakeMicrophone& m_microphone;
    QString m_path;
    bool m_recording = false;
};

// Never ends a playback by itself: the finished callback is only stored, and the test decides when
// it is called and with which result.
class FakePlayer final : public RecordingPlayer {
public:
    explicit FakePlayer(FakeMicrophone& microphone)
        : m_microphone(microphone)
    {
    }
    void play(const QString&, std::function<void(bool)> finished) override
    {
        // Thrown out of play() itself, unlike a recorder's failure, and before a callback is
        // stored, so a failed start leaves no entry in playbacks.
        if (m_microphone.playFailure)
            throw *m_microphone.playFailure;
        m_microphone.playbacks.append(std::move(finished));
        m_playing = true;
    }
    double duration() const override { return m_microphone.fileSeconds; }
    bool isPlaying() const override { return m_playing; }
    // Does not call the finished callback, so a stopped playback's callback remains in the list
    // for a test to fire late.
    void stop() override { m_playing = false; }

private:
    FakeMicrophone& m_microphone;
    bool m_playing = false;
};

// Matches the name prefix only, so other temporary files in the directory do not disturb the
// counts.
QStringList recordingsIn(const QString& dir)
{
    return QDir(dir).entryList({ RecordingFile::namePrefix + QLatin1Char('*') }, QDir::Files);
}

// Supplies the fakes and the session driver. Controllers are locals of the test bodies, so they
// are gone before TearDown() looks for leftover files and before the fakes are destroyed.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        savedTmp = qgetenv("TMPDIR");
        // Sends temporary files to a directory private to this test, so that recordingsIn() sees
        // its recordings and no others. It has to happen before a controller creates a file.
        qputenv("TMPDIR", temporary.path().toLocal8Bit());
    }

    void TearDown() override
    {
        // A sequence still blocked when a test ends must not outlive its fake.
        tones.release();
        // A sequence with turn n needs n + 1 releases in total, so the second call also frees one
        // that was the second to start in a test that released nothing.
        tones.release();
        // Has to come before the members are destroyed, because a running sequence uses the mutex
        // inside tones.
        pool.waitForDone();
        // Delivers what the finished sequences posted to this thread while the fixture still
        // exists.
        QCoreApplication::processEvents();
        EXPECT_EQ(recordingsIn(temporary.path()), QStringList()) << "a recording outlived its test";
        qputenv("TMPDIR", savedTmp);
    }

    // Builds a new environment for each controller, but the fakes behind it are the fixture's own,
    // so several controllers in one test share one script.
    AudioEnvironment environment(MacAudioRouteSnapshot snapshot)
    {
        AudioEnvironment environment;
        // The route is captured by value, so it stays the same for the whole life of the
        // controller.
        environment.captureRoute = [snapshot] { return snapshot; };
        environment.playSequence = tones.player();
        environment.pool = &pool;
        environment.microphoneAuthorization = [this] { return microphone.access; };
        environment.requestMicrophoneAccess = [this] { return microphone.requestAccess(); };
        environment.makeRecorder = [this] { return std::make_unique<FakeRecorder>(microphone); };
        environment.makePlayer = [this] { return std::make_unique<FakePlayer>(microphone); };
        environment.now = [this] { return microphone.now; };
        // Short limits keep the tests quick. On the fake clock, setting now to 1 from 0 passes
        // both of them, since they are 0.6 and 0.3 seconds.
        environment.recorderStartLimitMs = 600;
        environment.recorderWaitLimitMs = 300;
        return environment;
    }

    // Presents the controller over a parent; `script` runs inside the window's
    // session, after its first step. Returns the verdicts delivered (at most one is expected).
    QList<std::pair<TestStatus, QString>> run(AudioVerificationController& controller, std::function<void()> script)
    {
        QWidget parent;
        parent.show();
        // Verdicts are collected in a list and not in a single variable, so a second delivery
        // shows up as a wrong size. Callers assert a size of 1 before they index it, because the
        // list is empty when the wait below times out.
        QList<std::pair<TestStatus, QString>> verdicts;
        // Runs once the window's own first step has run; a script that stops early
        // (a failed assertion) still ends the test, with Review.
        ManualTestModal::schedule([&controller, script = std::move(script)] {
            ManualTestModal::schedule([&controller, script] {
                script();
                // A script that already made a decision has closed the window, so Review is only
                // added when the session is still open. Without it, a failed assertion in the
                // script would leave the session waiting for a decision.
                if (controller.testWindow() && controller.testWindow()->isVisible())
                    controller.review();
            });
        });
        controller.present(&parent, [&](TestStatus status, const QString& detail) {
            verdicts.append({ status, detail });
        });
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !verdicts.isEmpty(); }, Testing::patienceMs));
        // Gives a second verdict that is still queued the chance to arrive before the list is
        // returned.
        QCoreApplication::processEvents();
        return verdicts;
    }

    // Looks a widget up by object name, as a push button unless another type is given. Once the
    // window is gone, or for a wrong name or type, it records a failure with the name and returns
    // null.
    template <typename T = QPushButton> static T* find(AudioVerificationController& controller, const char* name)
    {
        T* found = controller.testWindow() ? controller.testWindow()->findChild<T*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString status(AudioVerificationController& controller)
    {
        return find<QLabel>(controller, "statusLabel")->text();
    }

    static QString level(AudioVerificationController& controller)
    {
        return find<QLabel>(controller, "levelLabel")->text();
    }
    // Compares only the beginning, so a caller can wait for the fixed part of a text and check the
    // rest separately.
    static bool waitForStatus(AudioVerificationController& controller, const QString& start)
    {
        return QTest::qWaitFor([&] { return status(controller).startsWith(start); }, Testing::patienceMs);
    }
    // Records with the fake at a steady level until the capture has been judged.
    void recordFiveSeconds(AudioVerificationController& controller, float levelDb)
    {
        microphone.level = levelDb;
        // Any start value will do, since only the difference to the later 105 counts.
        microphone.now = 100;
        controller.record();
        // The level line shows that the controller has found sound and noted its start time.
        // Moving the clock earlier would make the five seconds count from 105, and the recording
        // would not end.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return level(controller).startsWith(QStringLiteral("Input level: ")); }, Testing::patienceMs));
        // Exactly five seconds after the start at 100, which is enough to end the recording.
        microphone.now = 105;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // An accepted capture changes the level line to "Recorded", while a rejected one
                // leaves that line alone and only changes the status. Waiting for either covers
                // both outcomes.
                return level(controller).startsWith(QStringLiteral("Recorded "))
                    || status(controller).startsWith(QStringLiteral("Microphone capture"));
            },
            Testing::patienceMs));
    }

    QTemporaryDir temporary;
    QByteArray savedTmp;
    // Declared before tones, so it is destroyed after it. The pool's own destructor would
    // therefore wait too late for sequences that still use tones.
    QThreadPool pool;
    FakeTones tones;
    FakeMicrophone microphone;
};

// The usual route of the microphone tests. Its names appear word for word in the expected status
// texts and verdicts.
const MacAudioRouteSnapshot macBookRoute = MacAudioRouteInspector::snapshot(
    QStringLiteral("MacBook Pro Microphone"), QStringLiteral("MacBook Pro Speakers"), {});

// Walks through two sequences. Pass is off while the first one blocks, on once it is released, off
// again during the replay and on after the second release.
TEST_F(AudioTest, SpeakerWindowPlaysTonesAndPassesOnlyAfterAFinishedSequence)
{
    AudioVerificationController controller(
        Mode::speaker, false, environment(route(QStringLiteral("Mic"), QStringLiteral("MacBook Pro Speakers"))));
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 1; }, Testing::patienceMs));
        EXPECT_EQ(
            find<QLabel>(controller, "outputLabel")->text(), QStringLiteral("Playback output: MacBook Pro Speakers"));
        EXPECT_EQ(status(controller), QStringLiteral("Playing audio sweep, then left and right channel tones\u2026"));
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        EXPECT_FALSE(find(controller, "replayButton")->isEnabled());
        // Neither Pass nor a replay acts while the sequence plays.
        controller.pass();
        // Called directly because click() on a disabled button does nothing; this way the
        // controller's own guard is tested and not just the button state.
        controller.play();
        QCoreApplication::processEvents();
        EXPECT_EQ(tones.started, 1);

        tones.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "passButton")->isEnabled(); }, Testing::patienceMs));
        EXPECT_TRUE(find(controller, "replayButton")->isEnabled());
        EXPECT_EQ(status(controller),
            QStringLiteral("Tone playback finished through MacBook Pro Speakers. Did you hear the full sweep "
                           "and distinct left/right tones? Replay if needed."));
        // Lets pending layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        EXPECT_TRUE(Testing::saveScreenshot(controller.testWindow(), QStringLiteral("speaker.png")));

        // A replay takes Pass away until it has ended too.
        find(controller, "replayButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 2; }, Testing::patienceMs));
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        tones.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "passButton")->isEnabled(); }, Testing::patienceMs));
        find(controller, "passButton")->click();
        // The click has already decided the test. These two calls must not add a verdict, which
        // the size check after run() proves.
        controller.pass();
        controller.review();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::pass);
    EXPECT_EQ(verdicts[0].second,
        QStringLiteral("Completed audio sweep and stereo channel tones. "
                       "Playback completed; technician confirmed PASS."));
    // The controller gives up its window once the verdict is delivered, so code that runs after a
    // session has to expect null.
    EXPECT_EQ(controller.testWindow(), nullptr);
}

// Runs three sequences that fail, succeed and fail. Pass follows the outcome of the latest one,
// and the verdict quotes the latest error, "Lost", and not the first.
TEST_F(AudioTest, AFailedSequenceLeavesPassDisabledAndOpensTheDetail)
{
    // No output name in the route: the texts name "the default output".
    AudioVerificationController controller(Mode::speaker, false, environment(route(std::nullopt, std::nullopt)));
    const auto verdicts = run(controller, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 1; }, Testing::patienceMs));
        EXPECT_EQ(find<QLabel>(controller, "outputLabel")->text(),
            QStringLiteral("Playback output: No default audio output reported"));
        tones.release(QStringLiteral("The audio output device could not be opened"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return find(controller, "replayButton")->isEnabled(); }, Testing::patienceMs));
        EXPECT_EQ(status(controller),
            QStringLiteral("Speaker test could not play: The audio output device could not "
                           "be opened. Replay or choose Review."));
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        // Has no effect after a failed sequence. If it had, the session would end here with a pass
        // and not with the later fail.
        controller.pass();

        // A replay that succeeds names the default output.
        find(controller, "replayButton")->click();
        // No wait for the replay to start is needed: the release is counted, and the sequence
        // finds it when it begins. It also clears the failure set before.
        tones.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(controller, "passButton")->isEnabled(); }, Testing::patienceMs));
        EXPECT_TRUE(
            status(controller).startsWith(QStringLiteral("Tone playback finished through the default output. ")));

        find(controller, "replayButton")->click();
        tones.release(QStringLiteral("Lost"));
        // Relies on the click having disabled Replay already, so that seeing it enabled again
        // means that the failed sequence has been handled.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return find(controller, "replayButton")->isEnabled(); }, Testing::patienceMs));
        find(controller, "failButton")->click();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::fail);
    // The description gets its full stop before the verdict sentence.
    EXPECT_EQ(verdicts[0].second, QStringLiteral("Speaker playback error: Lost. Technician marked FAIL."));
}

// Decides while the first sequence still blocks. Review comes first and wins over the Fail that
// follows at once, and the detail says that nothing was recorded, because no sequence had
// finished.
TEST_F(AudioTest, EndingTheSpeakerTestStopsItsTones)
{
    AudioVerificationController controller(
        Mode::speaker, false, environment(route(std::nullopt, QStringLiteral("Out"))));
    const auto verdicts = run(controller, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return tones.started == 1; }, Testing::patienceMs));
        find(controller, "reviewButton")->click();
        find(controller, "failButton")->click();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::review);
    EXPECT_EQ(
        verdicts[0].second, QStringLiteral("No audio recorded. Technician selected REVIEW; audio not certified."));

    // The sequence does not play on into whatever comes next.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tones.stopped == 1; }, Testing::patienceMs));
    // Lets the stopped sequence finish and its result arrive after the window has gone; only then
    // is it certain that play() is not refused merely because something is still running.
    pool.waitForDone();
    QCoreApplication::processEvents();
    controller.play();
    EXPECT_EQ(tones.started, 1);
}

// Uses the constructor that takes only a pool, so the real route and tone player are at work here.
// That is why it needs a machine without an output, and why only the beginning of the error text
// is compared.
TEST_F(AudioTest, SpeakerTestWithoutAnyAudioDeviceReportsThePlaybackError)
{
    if (!QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "this machine has an audio output";
    AudioVerificationController controller(Mode::speaker, false, pool);
    const auto verdicts = run(controller, [&] {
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

TEST_F(AudioTest, MicrophoneWindowOffersNotApplicableOnlyWhenOptionalAndNoInput)
{
    // N/A is shown when the test is optional and enabled when, in addition, no input exists. An
    // optional test with a USB microphone therefore shows the button but keeps it disabled.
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
        { true, std::nullopt, true, true, false, noInput },
        { false, std::nullopt, false, false, false, noInput },
        { true, QStringLiteral("USB Mic"), true, false, true,
            QStringLiteral(
                "Microphone available. Press Record 5 Seconds, speak clearly, then select Play Recording.") },
    };
    for (const Case& c : cases) {
        AudioVerificationController controller(Mode::microphone, c.optional, environment(route(c.input, std::nullopt)));
        const auto verdicts = run(controller, [&] {
            // Lets the window's queued work finish before its rows are read.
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
            // Unlike the speaker window, this one plays nothing by itself when it opens.
            EXPECT_EQ(tones.started, 0);
            // A press is honoured only under the same condition.
            controller.notApplicable();
            // Only the row with N/A enabled has closed the window by now. The other two must have
            // ignored the call and still need a decision.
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

// Follows one complete pass with the clock set by hand: sound is found at 10, the recording still
// runs at 14.99 and ends at 15.0. The levels go from -30 to -12 to -20, so the reported peak of
// -12 proves that the loudest reading is kept and not the last.
TEST_F(AudioTest, MicrophoneRecordsFiveSecondsAndOffersPassOnlyAfterAFullPlayback)
{
    AudioVerificationController controller(Mode::microphone, false, environment(macBookRoute));
    const auto verdicts = run(controller, [&] {
        microphone.now = 10;
        microphone.level = -30;
        // The click does its work before it returns, so the texts, the disabled buttons and the
        // new file can be checked without waiting.
        find(controller, "recordButton")->click();
        EXPECT_EQ(find(controller, "recordButton")->text(), QStringLiteral("Record Again"));
        for (const char* name : { "recordButton", "replayButton", "refreshButton", "passButton" })
            EXPECT_FALSE(find(controller, name)->isEnabled()) << name;
        EXPECT_EQ(status(controller), QStringLiteral("Recording\u2026 speak clearly into the selected microphone."));
        EXPECT_EQ(recordingsIn(temporary.path()).size(), 1);

        // The five seconds count from the first tick that finds sound recorded.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return level(controller) == QStringLiteral("Input level: -30 dBFS"); }, Testing::patienceMs));
        EXPECT_EQ(
            status(controller), QStringLiteral("Recording\u2026 5.0 seconds remaining. Speak into the microphone."));
        microphone.level = -12;
        // Leaves 0.01 seconds, which is printed as 0.0 although the recording goes on. The rounded
        // text is no sign that it has ended.
        microphone.now = 14.99;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return level(controller) == QStringLiteral("Input level: -12 dBFS"); }, Testing::patienceMs));
        EXPECT_EQ(
            status(controller), QStringLiteral("Recording\u2026 0.0 seconds remaining. Speak into the microphone."));
        // Quieter than the reading before, so a controller that reported the last level would
        // print -20 and fail the check below.
        microphone.level = -20;
        microphone.now = 15.0;
        ASSERT_TRUE(waitForStatus(controller, QStringLiteral("Recording captured successfully. ")));
        EXPECT_EQ(status(controller),
            QStringLiteral("Recording captured successfully. Press Play Recording and "
                           "listen through MacBook Pro Speakers. Use Record Again if you "
                           "cannot hear your voice."));
        EXPECT_EQ(level(controller), QStringLiteral("Recorded 5.0s \u2022 peak input -12 dBFS"));
        for (const char* name : { "recordButton", "replayButton", "refreshButton" })
            EXPECT_TRUE(find(controller, name)->isEnabled()) << name;
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        // A good capture alone is not enough; without a finished playback this call has to be
        // ignored.
        controller.pass();

        find(controller, "replayButton")->click();
        EXPECT_EQ(status(controller),
            QStringLiteral("Playing 5.0 seconds through MacBook Pro Speakers. Listen for a "
                           "clear voice. If you hear nothing, check the selected output in "
                           "macOS Sound settings."));
        EXPECT_EQ(find(controller, "replayButton")->text(), QStringLiteral("Stop Playback"));
        EXPECT_FALSE(find(controller, "recordButton")->isEnabled());
        ASSERT_EQ(microphone.playbacks.size(), 1);
        // True stands for a playback that ran to its end, and that is what enables Pass.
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

// Each limit is tested from both sides: 200 bytes is rejected and 201 accepted, 0.99 seconds
// rejected and 1.0 accepted, a peak of -50 is normal and -50.4 is low. The clock always runs five
// seconds, so "Recorded 1.0s" shows that the length comes from the recording and not from the
// clock.
TEST_F(AudioTest, MicrophoneCapturesAreJudgedBySizeLengthAndPeak)
{
    struct Case {
        qint64 size;
        double seconds;
        float peak;
        std::optional<QString> output;
        // For rejected rows levelLine is the last live reading, because a rejected capture does
        // not replace it.
        QString levelLine, statusText;
    };
    const QString rejected = QStringLiteral("Microphone capture cannot be played back: The audio capture was empty or "
                                            "too short. Record Again or choose Review.");
    const QString captured = QStringLiteral("Recording captured successfully. Press Play Recording and listen through "
                                            "MacBook Pro Speakers. Use Record Again if you cannot hear your voice.");
    const QString quiet = QStringLiteral("Recording completed, but little microphone signal was detected. Press Play "
                                         "Recording and listen through MacBook Pro Speakers. Use Record Again if you "
                                         "cannot hear your voice.");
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
        // Names the failing row by its level line, size and length, since all rows run through the
        // same assertions.
        SCOPED_TRACE(c.levelLine.toStdString() + " " + std::to_string(c.size) + " " + std::to_string(c.seconds));
        // Clears the clock, playbacks and counters of the row before. Assigning keeps the same
        // object, so the references held by the environment and the fakes stay valid.
        microphone = FakeMicrophone();
        microphone.fileSize = c.size;
        microphone.fileSeconds = c.seconds;
        const MacAudioRouteSnapshot routeNow
            = MacAudioRouteInspector::snapshot(QStringLiteral("MacBook Pro Microphone"), c.output, {});
        AudioVerificationController controller(Mode::microphone, false, environment(routeNow));
        const auto verdicts = run(controller, [&] {
            recordFiveSeconds(controller, c.peak);
            EXPECT_EQ(level(controller), c.levelLine);
            EXPECT_EQ(status(controller), c.statusText);
            // Low signal still counts as accepted: the recording can be played, and only the
            // wording warns about it.
            const bool accepted = c.statusText != rejected;
            EXPECT_EQ(find(controller, "replayButton")->isEnabled(), accepted);
            // A rejected capture is deleted at once.
            EXPECT_EQ(recordingsIn(temporary.path()).size(), accepted ? 1 : 0);
            // Only the last row has no output name. It also ends its session during a playback, so
            // the file check below covers that case too.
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
        // The recording did start, so the detail says so even though its capture was thrown away.
        if (c.statusText == rejected) {
            EXPECT_TRUE(verdicts[0].second.startsWith(QStringLiteral("Microphone recording started. ")));
        }
        // The controller still exists at this point, so the file is removed when the session ends
        // and not only when the controller is destroyed.
        EXPECT_EQ(recordingsIn(temporary.path()), QStringList());
    }
}

// The expected values fit the amplitude 10^(dB/20) times 240, rounded and capped at 100: -50 gives
// 0.76 and so 1, -20 gives 24, and -7.6 gives just over 100. The clock stays at 0, so the
// recording runs through all the readings.
TEST_F(AudioTest, TheMeterFollowsTheInputLevel)
{
    const std::pair<float, int> readings[]
        = { { -160, 0 }, { -60, 0 }, { -50, 1 }, { -20, 24 }, { -7.6f, 100 }, { 0, 100 } };
    AudioVerificationController controller(Mode::microphone, false, environment(macBookRoute));
    run(controller, [&] {
        controller.record();
        for (const auto& [levelDb, meter] : readings) {
            microphone.level = levelDb;
            // Each reading prints a different line (-7.6 becomes -8), so once the line appears the
            // meter belongs to the new level and not to the one before.
            const QString line = QString::asprintf("Input level: %.0f dBFS", double(levelDb));
            ASSERT_TRUE(QTest::qWaitFor([&] { return level(controller) == line; }, Testing::patienceMs)) << levelDb;
            EXPECT_EQ(find<QProgressBar>(controller, "levelMeter")->value(), meter) << levelDb;
        }
        find(controller, "failButton")->click();
    });
}

// Covers two ways to lose a recording after it has started: one captured sound and then stopped by
// itself, the other never captured any. Both end with the same message and without a capture to
// play.
TEST_F(AudioTest, ARecordingThatStopsOrNeverStartsIsNotJudged)
{
    struct Case {
        bool stopsByItself, captures;
    };
    for (const Case c : { Case { true, true }, Case { false, false } }) {
        microphone = FakeMicrophone();
        microphone.capturing = c.captures;
        AudioVerificationController controller(Mode::microphone, false, environment(macBookRoute));
        const auto verdicts = run(controller, [&] {
            controller.record();
            // Set after record(), so the start itself looks normal and the recorder is found
            // stopped later.
            microphone.stopsByItself = c.stopsByItself;
            // A recorder that never captures counts as stopped after its wait.
            microphone.now = 1;
            ASSERT_TRUE(waitForStatus(controller,
                QStringLiteral("Recording stopped unexpectedly. Check microphone "
                               "input and try Record Again.")));
            EXPECT_TRUE(find(controller, "recordButton")->isEnabled());
            EXPECT_TRUE(find(controller, "refreshButton")->isEnabled());
            EXPECT_FALSE(find(controller, "replayButton")->isEnabled());
            // Replay is disabled, so the controller is called directly to see how it refuses.
            controller.play();
            EXPECT_EQ(status(controller), QStringLiteral("Record a five-second sample before playing it back."));
            // The file stays until the session ends, unlike a rejected capture, which is deleted
            // at once.
            EXPECT_EQ(recordingsIn(temporary.path()).size(), 1);
            find(controller, "failButton")->click();
        });
        ASSERT_EQ(verdicts.size(), 1);
        EXPECT_EQ(verdicts[0].second, QStringLiteral("Microphone recording started. Technician marked FAIL."));
        EXPECT_EQ(recordingsIn(temporary.path()), QStringList());
    }
}

// Here the recorder answers isRecording() with true but never hasStarted(), so only the time limit
// can end the attempt. Unlike a recording that started and then stopped, it leaves no file, and
// the verdict says that no audio was recorded.
TEST_F(AudioTest, ARecordingTheSystemNeverStartsDidNotStart)
{
    microphone.starts = false;
    AudioVerificationController controller(Mode::microphone, false, environment(macBookRoute));
    const auto verdicts = run(controller, [&] {
        controller.record();
        // One second on the fake clock, which is past the 600 ms start limit of environment().
        microphone.now = 1;
        ASSERT_TRUE(waitForStatus(controller, QStringLiteral("Could not record microphone sample: ")));
        EXPECT_EQ(status(controller),
            QStringLiteral("Could not record microphone sample: The microphone did not start "
                           "recording. Check the input device, permission, and try again."));
        EXPECT_EQ(recordingsIn(temporary.path()), QStringList());
        EXPECT_TRUE(find(controller, "recordButton")->isEnabled());
        find(controller, "reviewButton")->click();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(
        verdicts[0].second, QStringLiteral("No audio recorded. Technician selected REVIEW; audio not certified."));
}

// The recorder reports an error by callback after creating its file. The user sees the same text
// as when the start limit runs out, and the file is removed while the window is still open.
TEST_F(AudioTest, AFailedStartLeavesNoFileAndWordsTheError)
{
    microphone.startFailure = MicrophoneErrors::notRecording();
    AudioVerificationController controller(Mode::microphone, false, environment(macBookRoute));
    const auto verdicts = run(controller, [&] {
        controller.record();
        ASSERT_TRUE(waitForStatus(controller, QStringLiteral("Could not record microphone sample: ")));
        EXPECT_EQ(status(controller),
            QStringLiteral("Could not record microphone sample: The microphone did not start "
                           "recording. Check the input device, permission, and try again."));
        EXPECT_EQ(recordingsIn(temporary.path()), QStringList());
        EXPECT_TRUE(find(controller, "recordButton")->isEnabled());
        EXPECT_FALSE(find(controller, "replayButton")->isEnabled());
        find(controller, "reviewButton")->click();
    });
    // A recording that never started is no evidence.
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(
        verdicts[0].second, QStringLiteral("No audio recorded. Technician selected REVIEW; audio not certified."));
}

TEST_F(AudioTest, ARecorderSlowToCompleteItsFileIsJudgedAfterItsWaitOrEndedWithTheTest)
{
    microphone.answersStop = false;
    AudioVerificationController controller(Mode::microphone, false, environment(macBookRoute));
    run(controller, [&] {
        // The recorder never confirms the stop and the clock stays at 105, so the judgement must
        // come from a wait that does not depend on microphone.now.
        recordFiveSeconds(controller, -20);
        EXPECT_EQ(status(controller).left(32), QStringLiteral("Recording captured successfully."));

        // Ended while the recorder completes its file: nothing stays behind.
        controller.record();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return level(controller).startsWith(QStringLiteral("Input level: ")); }, Testing::patienceMs));
        // Far beyond five seconds after the second start at 105, so the next tick stops the
        // recorder.
        microphone.now = 200;
        // The first recording accounts for one stop and this one for the second. From here the
        // controller waits for an answer that does not come, and the session is ended during that
        // wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return microphone.stops == 2; }, Testing::patienceMs));
        EXPECT_FALSE(find(controller, "recordButton")->isEnabled());
        find(controller, "reviewButton")->click();
    });
}

// The playbacks are numbered by their start: 0 finishes, 1 is stopped by the user, 2 is
// interrupted and 3 finishes. Pass must depend on the latest one only, so the completed playback 0
// stops counting as soon as 1 begins.
TEST_F(AudioTest, PlayingAgainOrStoppingTakesPassAwayAndALateEndIsIgnored)
{
    AudioVerificationController controller(Mode::microphone, false, environment(macBookRoute));
    const auto verdicts = run(controller, [&] {
        recordFiveSeconds(controller, -20);
        QPushButton* play = find(controller, "replayButton");
        QPushButton* pass = find(controller, "passButton");
        play->click();
        microphone.playbacks[0](true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pass->isEnabled(); }, Testing::patienceMs));

        // While a playback runs the same button stops it, so this click starts playback 1 and the
        // next one stops it.
        play->click();
        EXPECT_FALSE(pass->isEnabled());
        play->click();
        EXPECT_EQ(status(controller),
            QStringLiteral("Playback stopped. Press Play Recording to listen to the complete sample."));
        EXPECT_EQ(play->text(), QStringLiteral("Play Recording"));
        // The stopped playback's end arrives late and changes nothing.
        microphone.playbacks[1](true);
        play->click();
        // Fired again while playback 2 is running. If the controller took it for the end of the
        // current playback, Pass would be enabled for a sample that was not heard in full.
        microphone.playbacks[1](true);
        QCoreApplication::processEvents();
        EXPECT_EQ(play->text(), QStringLiteral("Stop Playback"));
        EXPECT_FALSE(pass->isEnabled());

        // False stands for a playback that broke off, which must not enable Pass.
        microphone.playbacks[2](false);
        ASSERT_TRUE(waitForStatus(controller,
            QStringLiteral("Playback was interrupted. Choose Play Again before "
                           "passing the microphone test.")));
        EXPECT_FALSE(pass->isEnabled());
        controller.pass();

        play->click();
        microphone.playbacks[3](true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pass->isEnabled(); }, Testing::patienceMs));
        pass->click();
    });
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_EQ(verdicts[0].first, TestStatus::pass);
}

// The error is thrown inside play(), so its text can be read right after the click. The button
// goes back to "Play Recording" and not "Play Again", because nothing has been played.
TEST_F(AudioTest, PlaybackThatCannotStartIsAFailureNeverPlayed)
{
    microphone.playFailure = MicrophoneErrors::notPlaying();
    AudioVerificationController controller(Mode::microphone, false, environment(macBookRoute));
    run(controller, [&] {
        recordFiveSeconds(controller, -20);
        find(controller, "replayButton")->click();
        EXPECT_EQ(status(controller),
            QStringLiteral("Audio playback failed: The recording could not start playing. "
                           "Check the output device, then select Play Recording again."));
        EXPECT_EQ(find(controller, "replayButton")->text(), QStringLiteral("Play Recording"));
        EXPECT_TRUE(find(controller, "recordButton")->isEnabled());
        EXPECT_FALSE(find(controller, "passButton")->isEnabled());
        find(controller, "reviewButton")->click();
    });
}

TEST_F(AudioTest, RecordAsksForMicrophoneAccessAndHonoursTheAnswer)
{
    using Status = MicrophoneAuthorization::Status;
    const QString denied = QStringLiteral(
        "Microphone access is denied. In macOS System Settings > Privacy & Security > Microphone, allow Varnelo for "
        "MAC, then reopen the test. Choose Review if access cannot be granted.");
    struct Case {
        // The answer is empty where the system has already decided. No request is made in those
        // rows, so there would be nothing for answer() to take.
        Status access;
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
        AudioVerificationController controller(Mode::microphone, false, environment(macBookRoute));
        run(controller, [&] {
            controller.record();
            if (c.answer) {
                // The request is still open at this point, so this text stays until answer() is
                // called.
                EXPECT_EQ(status(controller), QStringLiteral("Waiting for macOS Microphone permission\u2026"));
                microphone.answer(*c.answer);
                // The answer was given on another thread, so the event loop has to run before the
                // controller shows its reaction.
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return !status(controller).startsWith(QStringLiteral("Waiting for macOS")); },
                        Testing::patienceMs));
            }
            // The access status still reads notDetermined in the granted row, so the recorder
            // there was created because of the answer itself.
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
    // Declared outside a loop so that it is still alive when the late answer comes. The refusal to
    // record is then the controller's decision and not a result of its destruction.
    AudioVerificationController controller(Mode::microphone, false, environment(macBookRoute));
    run(controller, [&] {
        controller.record();
        find(controller, "reviewButton")->click();
    });
    microphone.answer(true);
    // Runs whatever the answer queued to this thread, so that a recorder created by mistake would
    // be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(microphone.recorders, 0);
}

// Calls record() directly, because the button is disabled when there is no input. Access is
// authorized here, so the missing device is the only reason not to create a recorder.
TEST_F(AudioTest, RecordWithoutAnInputOnlySaysSo)
{
    AudioVerificationController controller(
        Mode::microphone, false, environment(route(std::nullopt, QStringLiteral("Speakers"))));
    run(controller, [&] {
        controller.record();
        EXPECT_EQ(status(controller),
            QStringLiteral("No default microphone input. Choose one in System Settings > Sound > Input."));
        EXPECT_EQ(microphone.recorders, 0);
        find(controller, "reviewButton")->click();
    });
}

} // namespace
