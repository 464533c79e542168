#include "SoundServerSupport.h"
#include "TestWindowDriver.h"
#include "testwindows/AudioTester.h"
#include "testwindows/AudioVerificationController.h"
#include "testwindows/DeviceError.h"
#include "testwindows/RecordingFile.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMediaDevices>
#include <QProgressBar>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using Mode = AudioVerificationController::Mode;

namespace {

[[maybe_unused]] ::testing::Environment* const soundServer
    = ::testing::AddGlobalTestEnvironment(new SoundServerEnvironment);

QAudioDevice inputNamed(const QString& name)
{
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (device.id() == name.toUtf8())
            return device;
    }
    return {};
}

// Records what the speakers play, as 48 kHz stereo float frames.
class SpeakerRecording {
public:
    bool start()
    {
        const QAudioDevice heard = inputNamed(PrivateSoundServer::sinkMonitorName);
        if (heard.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Float);
        m_source = std::make_unique<QAudioSource>(heard, format);
        m_io = m_source->start();
        if (!m_io)
            return false;
        QObject::connect(m_io, &QIODevice::readyRead, [this] { m_frames += m_io->readAll(); });
        return true;
    }
    void stop()
    {
        m_frames += m_io->readAll();
        m_source->stop();
    }
    int frameCount() const { return int(m_frames.size() / (2 * sizeof(float))); }
    float sample(int frame, int channel) const
    {
        float value;
        std::memcpy(&value, m_frames.constData() + (2 * frame + channel) * sizeof(float), sizeof value);
        return value;
    }
    // Root mean square of one channel over frames [from, to).
    double rms(int channel, int from, int to) const
    {
        double sum = 0;
        for (int i = from; i < to; ++i)
            sum += double(sample(i, channel)) * sample(i, channel);
        return to > from ? std::sqrt(sum / (to - from)) : 0;
    }

private:
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_io = nullptr;
    QByteArray m_frames;
};

enum class Heard { silence, both, leftOnly, rightOnly };

// What the speakers played, 50 ms at a time.
QList<Heard> windowsOf(const SpeakerRecording& recording)
{
    QList<Heard> windows;
    constexpr int window = 2400;
    for (int from = 0; from + window <= recording.frameCount(); from += window) {
        const bool left = recording.rms(0, from, from + window) > 0.03;
        const bool right = recording.rms(1, from, from + window) > 0.03;
        windows << (left && right ? Heard::both : left ? Heard::leftOnly : right ? Heard::rightOnly : Heard::silence);
    }
    return windows;
}

// Plays the tone sequence on a worker while recording the speakers; returns the
// failure, if any.
std::optional<QString> playWhileRecording(
    SpeakerRecording& recording, AudioTester::ToneStop* stop = nullptr, std::function<void()> duringPlay = {})
{
    EXPECT_TRUE(recording.start());
    std::optional<QString> failure;
    std::atomic<bool> done = false;
    std::thread player([&] {
        try {
            AudioTester::playSequence(stop);
        } catch (const DeviceError& error) {
            failure = error.description();
        }
        done = true;
    });
    if (duringPlay)
        duringPlay();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 15000));
    player.join();
    QTest::qWait(200);
    recording.stop();
    return failure;
}

// The MPEG-4 audio object type in the file's decoder configuration (0x40: AAC),
// -1 when there is none.
int audioObjectType(const QByteArray& file)
{
    qsizetype at = file.indexOf("esds");
    if (at < 0)
        return -1;
    at += 8;
    const auto byte = [&]() -> int { return at < file.size() ? uchar(file.at(at++)) : -1; };
    const auto skipLength = [&] {
        for (int i = 0; i < 4 && (byte() & 0x80); ++i) { }
    };
    if (byte() != 0x03)
        return -1;
    skipLength();
    at += 2;
    const int flags = byte();
    if (flags & 0x80)
        at += 2;
    if (flags & 0x40)
        at += 1 + byte();
    if (flags & 0x20)
        at += 2;
    if (byte() != 0x04)
        return -1;
    skipLength();
    return byte();
}

struct AudioSampleEntry {
    int sampleRate = 0;
};

AudioSampleEntry sampleEntry(const QByteArray& file)
{
    const qsizetype at = file.indexOf("mp4a");
    if (at < 0 || at + 4 + 28 > file.size())
        return {};
    return { int(qFromBigEndian<quint32>(file.constData() + at + 4 + 24) >> 16) };
}

// Presents the test and runs `script` in its window; a script that stops early
// (a failed assertion) still ends the test, with Review.
template <typename Script> Verdict drive(AudioVerificationController& controller, Script script)
{
    return presentAndDrive(controller, [&](TechnicianDecisionWindow* window) {
        script();
        if (ManualTestModal::isRunning(window))
            click(window, "reviewButton");
    });
}

class SoundDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(sharedSoundServer(), nullptr);
        ASSERT_TRUE(temporary.isValid());
        ASSERT_TRUE(useDefaultInput(PrivateSoundServer::sineSourceName));
    }
    void TearDown() override
    {
        pool.waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(recordingsIn(temporary.path()), QStringList()) << "a recording outlived its test";
    }

    static QLabel* label(AudioVerificationController& controller, const char* name)
    {
        return controller.testWindow()->findChild<QLabel*>(QLatin1String(name));
    }
    static QPushButton* button(AudioVerificationController& controller, const char* name)
    {
        return controller.testWindow()->findChild<QPushButton*>(QLatin1String(name));
    }

    RecordingFolder temporary;
    QThreadPool pool;
};

TEST_F(SoundDevices, TheToneSequenceReachesTheSpeakersSweepThenLeftThenRight)
{
    SpeakerRecording recording;
    const std::optional<QString> failure = playWhileRecording(recording);
    ASSERT_FALSE(failure) << failure->toStdString();

    const QList<Heard> windows = windowsOf(recording);
    const auto count = [&](Heard heard) { return windows.count(heard); };
    // 2.8 s of sweeps on both channels, then 0.7 s left only and 0.7 s right only.
    EXPECT_NEAR(count(Heard::both), 56, 4);
    EXPECT_NEAR(count(Heard::leftOnly), 14, 2);
    EXPECT_NEAR(count(Heard::rightOnly), 14, 2);
    EXPECT_LT(windows.indexOf(Heard::both), windows.indexOf(Heard::leftOnly));
    EXPECT_LT(windows.lastIndexOf(Heard::leftOnly), windows.indexOf(Heard::rightOnly));

    // The channel tones are 700 Hz at the mixer's volume.
    const int leftTone = int(windows.indexOf(Heard::leftOnly)) * 2400 + 4800;
    int crossings = 0;
    for (int i = leftTone + 1; i < leftTone + 24000; ++i)
        crossings += (recording.sample(i - 1, 0) < 0) != (recording.sample(i, 0) < 0);
    // Half a second: 350 cycles, two crossings each.
    EXPECT_NEAR(crossings, 700, 10);
    EXPECT_NEAR(recording.rms(0, leftTone, leftTone + 24000), 0.23 * 0.75 / std::sqrt(2.0), 0.02);
}

TEST_F(SoundDevices, AStoppedSequenceFallsSilentAtOnceAndIsNoSuccess)
{
    SpeakerRecording recording;
    AudioTester::ToneStop stop;
    QElapsedTimer sinceStop;
    const std::optional<QString> failure = playWhileRecording(recording, &stop, [&] {
        QTest::qWait(1000);
        stop.request();
        sinceStop.start();
    });
    EXPECT_LT(sinceStop.elapsed(), 1000);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, QStringLiteral("The tone sequence was stopped before it ended"));
    const QList<Heard> windows = windowsOf(recording);
    // About a second of sweep, and nothing after it.
    EXPECT_LT(windows.count(Heard::both), 30);
    EXPECT_EQ(windows.count(Heard::leftOnly), 0);
    EXPECT_EQ(windows.count(Heard::rightOnly), 0);
}

TEST_F(SoundDevices, SpeakersThatTakeNothingTimeOutAsAFailure)
{
    PrivateSoundServer* server = sharedSoundServer();
    ASSERT_TRUE(server->pactl({ QStringLiteral("suspend-sink"), PrivateSoundServer::sinkName, QStringLiteral("1") }));
    QElapsedTimer clock;
    clock.start();
    std::optional<QString> failure;
    try {
        AudioTester::playSequence();
    } catch (const DeviceError& error) {
        failure = error.description();
    }
    server->pactl({ QStringLiteral("suspend-sink"), PrivateSoundServer::sinkName, QStringLiteral("0") });
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, QStringLiteral("The audio output did not finish playing within 8 seconds"));
    EXPECT_GE(clock.elapsed(), 7900);
}

TEST_F(SoundDevices, SpeakersUnpluggedWhilePlayingAreAFailureAtOnce)
{
    SpeakerRecording recording;
    QElapsedTimer sinceUnplugged;
    const std::optional<QString> failure = playWhileRecording(recording, nullptr, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return windowsOf(recording).count(Heard::both) >= 10; }, 5000));
        ASSERT_TRUE(sharedSoundServer()->unplugSpeakers());
        sinceUnplugged.start();
    });
    EXPECT_LT(sinceUnplugged.elapsed(), 1500);
    EXPECT_TRUE(useDefaultInput(PrivateSoundServer::sineSourceName));
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, QStringLiteral("The audio output device was lost while playing"));
}

TEST_F(SoundDevices, TheMicrophoneTestRecordsTheInputAndPlaysItBack)
{
    AudioVerificationController controller(Mode::microphone, false, pool);
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return button(controller, "recordButton")->isEnabled(); }, 5000));
        ASSERT_TRUE(recordUntil(controller.testWindow(), QStringLiteral("Recording captured successfully. ")))
            << label(controller, "statusLabel")->text().toStdString();

        const QRegularExpressionMatch recorded
            = QRegularExpression(QStringLiteral("^Recorded (\\d+\\.\\d)s \u2022 peak input (-?\\d+) dBFS$"))
                  .match(label(controller, "levelLabel")->text());
        ASSERT_TRUE(recorded.hasMatch()) << label(controller, "levelLabel")->text().toStdString();
        EXPECT_NEAR(recorded.captured(1).toDouble(), 5.0, 0.4);
        EXPECT_GT(recorded.captured(2).toInt(), -50);

        const QStringList files = recordingsIn(temporary.path());
        ASSERT_EQ(files.size(), 1);
        QFile file(temporary.filePath(files.first()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(audioObjectType(bytes), 0x40) << "not AAC";
        EXPECT_EQ(sampleEntry(bytes).sampleRate, 44100);

        button(controller, "replayButton")->click();
        EXPECT_TRUE(label(controller, "statusLabel")->text().startsWith(QStringLiteral("Playing 5.")))
            << label(controller, "statusLabel")->text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button(controller, "passButton")->isEnabled(); }, 10000))
            << label(controller, "statusLabel")->text().toStdString();
        EXPECT_TRUE(label(controller, "statusLabel")->text().startsWith(QStringLiteral("Playback finished. ")));
        button(controller, "passButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::pass);
    EXPECT_TRUE(verdict.detail.startsWith(QStringLiteral("Microphone "))) << verdict.detail.toStdString();
    EXPECT_TRUE(verdict.detail.endsWith(QStringLiteral(" Playback completed; technician confirmed PASS.")));
}

TEST_F(SoundDevices, ASilentMicrophoneRecordsWithLowSignal)
{
    ASSERT_TRUE(useDefaultInput(PrivateSoundServer::silentSourceName));
    AudioVerificationController controller(Mode::microphone, false, pool);
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return button(controller, "recordButton")->isEnabled(); }, 5000));
        ASSERT_TRUE(recordUntil(controller.testWindow(),
            QStringLiteral("Recording completed, but little microphone signal was detected. ")))
            << label(controller, "statusLabel")->text().toStdString();
        EXPECT_TRUE(label(controller, "levelLabel")->text().endsWith(QStringLiteral(" \u2022 LOW SIGNAL")));
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
}

TEST_F(SoundDevices, EndingTheMicrophoneTestWhileRecordingLeavesNoFile)
{
    AudioVerificationController controller(Mode::microphone, false, pool);
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return button(controller, "recordButton")->isEnabled(); }, 5000));
        button(controller, "recordButton")->click();
        QTest::qWait(1000);
        EXPECT_EQ(recordingsIn(temporary.path()).size(), 1);
        button(controller, "failButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::fail);
    EXPECT_EQ(verdict.detail, QStringLiteral("Microphone recording started. Technician marked FAIL."));
    // Nothing writes the file back after the end.
    QTest::qWait(1000);
}

TEST_F(SoundDevices, EndingTheSpeakerTestStopsItsTones)
{
    SpeakerRecording recording;
    ASSERT_TRUE(recording.start());
    AudioVerificationController controller(Mode::speaker, false, pool);
    const Verdict verdict = drive(controller, [&] {
        // Half a second of the sweep has been heard.
        ASSERT_TRUE(QTest::qWaitFor([&] { return windowsOf(recording).count(Heard::both) >= 10; }, 5000));
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
    QElapsedTimer clock;
    clock.start();
    pool.waitForDone();
    EXPECT_LT(clock.elapsed(), 1000) << "the tones played on";
    QTest::qWait(500);
    recording.stop();
    const QList<Heard> windows = windowsOf(recording);
    EXPECT_LT(windows.count(Heard::both), 30);
    EXPECT_EQ(windows.count(Heard::leftOnly) + windows.count(Heard::rightOnly), 0);
}

} // namespace
