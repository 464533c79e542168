#pragma once

// What the speaker and the microphone test windows' tests share: the system's tones,
// microphone, recorder and player scripted by the test, and a fixture that runs a test window.
#include "Patience.h"
#include "Screenshots.h"
#include "TestWindowDriver.h"
#include "testwindows/AudioVerificationController.h"
#include "testwindows/DeviceError.h"
#include "testwindows/MacAudioRoute.h"
#include "testwindows/ManualTestModal.h"
#include "testwindows/MicrophoneEnvironment.h"
#include "testwindows/MicrophoneErrors.h"
#include "testwindows/MicrophoneRecorder.h"
#include "testwindows/MicrophoneTestController.h"
#include "testwindows/RecordingFile.h"
#include "testwindows/RecordingPlayer.h"
#include "testwindows/SpeakerTestController.h"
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
#include <QTemporaryFile>
#include <QTest>
#include <QThreadPool>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace VarneloRecovery;

namespace {

// A tone player that blocks until released or stopped, then succeeds or throws.
class FakeTones {
public:
    std::atomic<int> started { 0 };
    std::atomic<int> stopped { 0 };

    void release(std::optional<QString> failure = std::nullopt)
    {
        std::lock_guard lock(m_mutex);
        m_failure = std::move(failure);
        ++m_releases;
        m_changed.notify_all();
    }

    std::function<void(AudioTester::ToneStop&)> player()
    {
        return [this](AudioTester::ToneStop& stop) {
            const int turn = started++;
            std::unique_lock lock(m_mutex);
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return m_releases > turn; })) {
                if (stop.requested()) {
                    ++stopped;
                    throw DeviceError(
                        AudioTester::errorDomain, AudioTester::stoppedErrorCode, QStringLiteral("Stopped"));
                }
            }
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

// An MPEG-4 file whose movie header declares `seconds`, padded to `size` bytes
// (at least 136).
QByteArray mpeg4(qint64 size, double seconds)
{
    const auto box = [](const char* type, const QByteArray& body) {
        QByteArray out(4, '\0');
        qToBigEndian<quint32>(quint32(body.size() + 8), out.data());
        return out + type + body;
    };
    QByteArray header(100, '\0');
    qToBigEndian<quint32>(1000, header.data() + 12);
    qToBigEndian<quint32>(quint32(std::lround(seconds * 1000)), header.data() + 16);
    QByteArray file = box("ftyp", QByteArray("M4A \0\0\0\0", 8)) + box("moov", box("mvhd", header));
    return file + box("free", QByteArray(int(size - file.size() - 8), '\0'));
}

// The system's microphone, recorder, level meter, player, clock and permission,
// scripted by the test.
struct FakeMicrophone {
    // Recorder: record() writes its file first, then reports this failure when set.
    std::optional<DeviceError> startFailure;
    bool starts = true;
    bool capturing = true;
    bool stopsByItself = false;
    bool answersStop = true;
    // Seconds of sound recorded so far, by the input's own count, once sound is captured.
    double captured = 0.01;
    // What the file holds once the recorder has stopped.
    qint64 fileSize = 50000;
    double fileSeconds = 5.0;
    int recorders = 0;
    int stops = 0;
    // The level every meter reading returns.
    float level = -20.0f;
    // Player: play() fails with this when set, at once or, with playFailsLater, through
    // the failure it was given (in failedStarts); every started playback's end.
    std::optional<DeviceError> playFailure;
    bool playFailsLater = false;
    QList<std::function<void(const QString&)>> failedStarts;
    QList<std::function<void(bool)>> playbacks;
    double now = 0;
    MicrophoneAuthorization::Status access = MicrophoneAuthorization::Status::authorized;
    // Access requests, answered from another thread by answer().
    QList<std::shared_ptr<QPromise<bool>>> accessRequests;

    QFuture<bool> requestAccess()
    {
        auto request = std::make_shared<QPromise<bool>>();
        request->start();
        accessRequests.append(request);
        return request->future();
    }
    void answer(bool granted)
    {
        std::thread([request = accessRequests.takeFirst(), granted] {
            request->addResult(granted);
            request->finish();
        }).join();
    }
};

class FakeRecorder final : public QObject, public MicrophoneRecorder {
public:
    explicit FakeRecorder(FakeMicrophone& microphone)
        : m_microphone(microphone)
    {
        ++microphone.recorders;
    }

    void record(const QString& path, double, std::function<void(const QString&)> failed) override
    {
        m_path = path;
        QFile made(path);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        if (m_microphone.startFailure) {
            QMetaObject::invokeMethod(
                this, [failed, reason = m_microphone.startFailure->description()] { failed(reason); },
                Qt::QueuedConnection);
            return;
        }
        m_recording = true;
    }
    bool isRecording() const override { return m_recording && !m_microphone.stopsByItself; }
    bool hasStarted() const override { return m_recording && m_microphone.starts; }
    double capturedSeconds() const override
    {
        return m_microphone.capturing && hasStarted() ? m_microphone.captured : 0.0;
    }
    float averagePower() override { return m_microphone.level; }
    void stop(std::function<void()> stopped) override
    {
        ++m_microphone.stops;
        m_recording = false;
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly))
            file.write(mpeg4(m_microphone.fileSize, m_microphone.fileSeconds));
        if (m_microphone.answersStop)
            QMetaObject::invokeMethod(this, stopped, Qt::QueuedConnection);
    }

private:
    FakeMicrophone& m_microphone;
    QString m_path;
    bool m_recording = false;
};

class FakePlayer final : public RecordingPlayer {
public:
    explicit FakePlayer(FakeMicrophone& microphone)
        : m_microphone(microphone)
    {
    }
    void play(const QString&, std::function<void(const QString&)> failed, std::function<void(bool)> finished) override
    {
        if (m_microphone.playFailure && !m_microphone.playFailsLater)
            throw *m_microphone.playFailure;
        if (m_microphone.playFailure)
            m_microphone.failedStarts.append(std::move(failed));
        m_microphone.playbacks.append(std::move(finished));
        m_playing = true;
    }
    double duration() const override { return m_microphone.fileSeconds; }
    bool isPlaying() const override { return m_playing; }
    void stop() override { m_playing = false; }

private:
    FakeMicrophone& m_microphone;
    bool m_playing = false;
};

QStringList recordingsIn(const QString& dir)
{
    return QDir(dir).entryList({ RecordingFile::namePrefix + QLatin1Char('*') }, QDir::Files);
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(temporary.isValid()) << "no test folder: " << temporary.errorString().toStdString();
        ASSERT_TRUE(canHoldARecording(temporary.path(), &error))
            << "neither TMPDIR nor " << P_tmpdir << " can hold a recording (" << error.toStdString() << ")";
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temporary.path().toLocal8Bit());
    }

    void TearDown() override
    {
        // A sequence still blocked when a test ends must not outlive its fake.
        tones.release();
        tones.release();
        pool.waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(recordingsIn(temporary.path()), QStringList()) << "a recording outlived its test";
        qputenv("TMPDIR", savedTmp);
    }

    SpeakerEnvironment speakerEnvironment(MacAudioRouteSnapshot snapshot)
    {
        SpeakerEnvironment environment;
        environment.captureRoute = [snapshot] { return snapshot; };
        environment.playSequence = tones.player();
        environment.pool = &pool;
        return environment;
    }

    MicrophoneEnvironment microphoneEnvironment(MacAudioRouteSnapshot snapshot)
    {
        MicrophoneEnvironment environment;
        environment.captureRoute = [snapshot] { return snapshot; };
        environment.pool = &pool;
        environment.microphoneAuthorization = [this] { return microphone.access; };
        environment.requestMicrophoneAccess = [this] { return microphone.requestAccess(); };
        environment.makeRecorder = [this] { return std::make_unique<FakeRecorder>(microphone); };
        environment.makePlayer = [this] { return std::make_unique<FakePlayer>(microphone); };
        environment.now = [this] { return microphone.now; };
        environment.recorderStartLimitMs = 600;
        environment.recorderWaitLimitMs = 300;
        return environment;
    }

    // Presents the controller over a parent; `script` runs inside the window's session (by the
    // test-window driver, which ends a window the script left open with Review and fails). Returns
    // the verdicts delivered (at most one is expected).
    QList<std::pair<TestStatus, QString>> run(AudioVerificationController& controller, std::function<void()> script)
    {
        const Testing::Verdict verdict
            = Testing::presentAndDrive(controller, [&script](TechnicianDecisionWindow*) { script(); });
        QList<std::pair<TestStatus, QString>> verdicts;
        if (verdict.status)
            verdicts.append({ *verdict.status, verdict.detail });
        return verdicts;
    }

    // The window's child of that name; a missing one stops the script with the test's failure.
    template <typename T = QPushButton> static T* find(AudioVerificationController& controller, const char* name)
    {
        return Testing::child<T>(controller.testWindow(), name);
    }
    static QString status(AudioVerificationController& controller)
    {
        return find<QLabel>(controller, "statusLabel")->text();
    }

    static QString level(AudioVerificationController& controller)
    {
        return find<QLabel>(controller, "levelLabel")->text();
    }
    static bool waitForStatus(AudioVerificationController& controller, const QString& start)
    {
        return QTest::qWaitFor([&] { return status(controller).startsWith(start); }, Testing::patienceMs);
    }
    // Records with the fake at a steady level until the capture has been judged.
    void recordFiveSeconds(MicrophoneTestController& controller, float levelDb)
    {
        microphone.level = levelDb;
        microphone.captured = 0.01;
        controller.record();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return level(controller).startsWith(QStringLiteral("Input level: ")); }, Testing::patienceMs));
        microphone.captured = 5.0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return level(controller).startsWith(QStringLiteral("Recorded "))
                    || status(controller).startsWith(QStringLiteral("Microphone capture"));
            },
            Testing::patienceMs));
    }

    // Whether a folder has room for a recording of the stand-in recorder's.
    static bool canHoldARecording(const QString& folder, QString* error = nullptr)
    {
        QTemporaryFile file(folder + QStringLiteral("/room-for-a-recording-XXXXXX"));
        const QByteArray recording = mpeg4(FakeMicrophone().fileSize, FakeMicrophone().fileSeconds);
        const bool held = file.open() && file.write(recording) == recording.size() && file.flush();
        if (error)
            *error = file.errorString();
        return held;
    }
    // The test's folder, where the windows record: in TMPDIR, or in the system's temporary folder
    // when TMPDIR cannot hold a recording (full or read-only), as the program's scripts do. The
    // window's refusal of a full disk is not what these tests are about.
    static QString testFolderTemplate()
    {
        const QString name = QStringLiteral("/varnelo-audio-test-XXXXXX");
        return (canHoldARecording(QDir::tempPath()) ? QDir::tempPath() : QStringLiteral(P_tmpdir)) + name;
    }

    QTemporaryDir temporary { testFolderTemplate() };
    QByteArray savedTmp;
    QThreadPool pool;
    FakeTones tones;
    FakeMicrophone microphone;
};

const MacAudioRouteSnapshot macBookRoute = MacAudioRouteInspector::snapshot(
    QStringLiteral("MacBook Pro Microphone"), QStringLiteral("MacBook Pro Speakers"), {});

} // namespace
