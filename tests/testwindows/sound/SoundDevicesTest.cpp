#include "GLibWarnings.h"
#include "Patience.h"
#include "SoundServerSupport.h"
#include "TestWindowDriver.h"
#include "testwindows/AudioTester.h"
#include "testwindows/AudioVerificationController.h"
#include "testwindows/DeviceError.h"
#include "testwindows/MicrophoneTestController.h"
#include "testwindows/RecordingFile.h"
#include "testwindows/SpeakerTestController.h"
#include "testwindows/SystemAudioDevices.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMediaDevices>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;

namespace {

[[maybe_unused]] ::testing::Environment* const soundServer
    = ::testing::AddGlobalTestEnvironment(new SoundServerEnvironment);
[[maybe_unused]] ::testing::Environment* const glibWarnings = ::testing::AddGlobalTestEnvironment(new GLibWarnings);

QAudioDevice inputNamed(const QString& name)
{
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (device.id() == name.toUtf8())
            return device;
    }
    return {};
}

// What the speakers played, as 48 kHz stereo float frames.
class SpeakerFrames {
public:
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

protected:
    QByteArray m_frames;
};

// Records what the speakers play.
class SpeakerRecording : public SpeakerFrames {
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

private:
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_io = nullptr;
};

enum class Heard { silence, both, leftOnly, rightOnly };

// What the speakers played, 50 ms at a time.
QList<Heard> windowsOf(const SpeakerFrames& recording)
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

// The windows as a line for a failure message: B both, L left only, R right only, . silence.
std::string shown(const QList<Heard>& windows)
{
    std::string line;
    for (const Heard heard : windows)
        line += heard == Heard::both ? 'B' : heard == Heard::leftOnly ? 'L' : heard == Heard::rightOnly ? 'R' : '.';
    return line;
}

// True once the speakers have been heard, then half a second of silence after them.
bool endHeard(const SpeakerFrames& recording)
{
    const QList<Heard> windows = windowsOf(recording);
    qsizetype silent = 0;
    for (auto window = windows.crbegin(); window != windows.crend() && *window == Heard::silence; ++window)
        ++silent;
    return silent >= 10 && silent < windows.size();
}

// How long the speakers played the right channel alone, as seconds of the right tone at the
// mixer's volume: the right channel's sound summed over the 10 ms blocks in which the left one is
// silent. A pause in what they played adds nothing and takes nothing away.
double rightOnlySeconds(const SpeakerFrames& heard)
{
    constexpr int block = 480;
    constexpr double toneLevel = 0.23 * AudioTester::mixerVolume;
    double sound = 0;
    for (int from = 0; from + block <= heard.frameCount(); from += block) {
        if (heard.rms(0, from, from + block) < 0.01)
            sound += std::pow(heard.rms(1, from, from + block), 2) * block;
    }
    return sound / (toneLevel * toneLevel / 2) / AudioTester::sampleRate;
}

// Plays the tone sequence on a worker while recording the speakers, until the end of
// what was played has been heard (when `untilEndHeard`); returns the failure, if any.
std::optional<QString> playWhileRecording(SpeakerRecording& recording, AudioTester::ToneStop* stop = nullptr,
    std::function<void()> duringPlay = {}, bool untilEndHeard = true)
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, Testing::patienceMs));
    player.join();
    if (untilEndHeard) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return endHeard(recording); }, Testing::patienceMs));
    }
    recording.stop();
    return failure;
}

// A voice of known shape for the microphone: 0.5 s steps, each of its own pitch (500 Hz, 600 Hz,
// ... 2000 Hz), in a loop of 8 s, longer than a recording. While this lives it is what the tone
// microphone hears, played by the sound server's own client from a file, in place of the tone.
class SteppedVoice {
public:
    static constexpr int rate = 48000;
    static constexpr int steps = 16;
    static constexpr int stepFrames = rate / 2;
    static double pitch(int step) { return 500.0 + 100.0 * step; }

    ~SteppedVoice()
    {
        if (m_player) {
            m_player->kill();
            m_player->waitForFinished();
        }
        if (m_toneMuted)
            sharedSoundServer()->muteTone(false);
    }

    ::testing::AssertionResult start()
    {
        PrivateSoundServer* server = sharedSoundServer();
        QString sinks;
        if (!m_dir.isValid() || !writeWave(m_dir.filePath(QStringLiteral("voice.wav")))
            || !server->pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks") }, &sinks))
            return ::testing::AssertionFailure() << "cannot prepare the voice";
        QString voiceSinkIndex;
        for (const QString& line : sinks.split(QLatin1Char('\n'))) {
            if (line.section(QLatin1Char('\t'), 1, 1) == PrivateSoundServer::voiceSinkName)
                voiceSinkIndex = line.section(QLatin1Char('\t'), 0, 0);
        }
        m_toneMuted = server->muteTone(true);
        if (voiceSinkIndex.isEmpty() || !m_toneMuted)
            return ::testing::AssertionFailure() << "no tone to silence in " << sinks.toStdString();
        // The process reaches the tests' server through the variables it inherits.
        m_player = std::make_unique<QProcess>();
        m_player->setProcessChannelMode(QProcess::MergedChannels);
        m_player->start(QStringLiteral("paplay"),
            { QStringLiteral("--device=") + PrivateSoundServer::voiceSinkName,
                m_dir.filePath(QStringLiteral("voice.wav")) });
        if (!m_player->waitForStarted(Testing::patienceMs))
            return ::testing::AssertionFailure() << "paplay did not start";
        // Heard once its stream plays into the voice's sink beside the muted tone.
        const bool playing = QTest::qWaitFor(
            [&] {
                QString now;
                server->pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs") }, &now);
                const QStringList lines = now.split(QLatin1Char('\n'));
                return std::count_if(lines.cbegin(), lines.cend(), [&](const QString& line) {
                    return line.section(QLatin1Char('\t'), 1, 1) == voiceSinkIndex;
                }) >= 2;
            },
            Testing::patienceMs);
        if (!playing)
            return ::testing::AssertionFailure()
                << "paplay: " << QString::fromLocal8Bit(m_player->readAll()).toStdString();
        return ::testing::AssertionSuccess();
    }

private:
    // Two minutes of the loop, 16-bit mono, with no jump in phase at a step.
    static bool writeWave(const QString& path)
    {
        constexpr int frames = 120 * rate;
        QByteArray wave(44 + 2 * frames, '\0');
        char* out = wave.data();
        const auto put32 = [](char* at, quint32 value) { qToLittleEndian<quint32>(value, at); };
        const auto put16 = [](char* at, quint16 value) { qToLittleEndian<quint16>(value, at); };
        std::memcpy(out, "RIFF", 4);
        put32(out + 4, quint32(wave.size() - 8));
        std::memcpy(out + 8, "WAVEfmt ", 8);
        put32(out + 16, 16);
        put16(out + 20, 1);
        put16(out + 22, 1);
        put32(out + 24, rate);
        put32(out + 28, rate * 2);
        put16(out + 32, 2);
        put16(out + 34, 16);
        std::memcpy(out + 36, "data", 4);
        put32(out + 40, quint32(2 * frames));
        double phase = 0;
        for (int frame = 0; frame < frames; ++frame) {
            phase += 2 * std::numbers::pi * pitch((frame / stepFrames) % steps) / rate;
            put16(out + 44 + 2 * frame, quint16(qint16(std::lround(0.3 * 32767 * std::sin(phase)))));
        }
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(wave) == wave.size();
    }

    QTemporaryDir m_dir;
    bool m_toneMuted = false;
    std::unique_ptr<QProcess> m_player;
};

// Records what the speakers play through the sound server's own client, into a file: nothing
// in this process takes part in hearing them.
class SpeakersHeardOutside : public SpeakerFrames {
public:
    ~SpeakersHeardOutside() { end(); }

    ::testing::AssertionResult start()
    {
        if (!m_dir.isValid())
            return ::testing::AssertionFailure() << "no folder for what the speakers play";
        m_recorder.setProcessChannelMode(QProcess::MergedChannels);
        // Heard as they play, whatever latency this process asks of the sound server.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("PULSE_LATENCY_MSEC"));
        m_recorder.setProcessEnvironment(environment);
        m_recorder.start(QStringLiteral("parecord"),
            { QStringLiteral("--device=") + PrivateSoundServer::sinkName + QStringLiteral(".monitor"),
                QStringLiteral("--raw"), QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20"), path() });
        if (!m_recorder.waitForStarted(Testing::patienceMs))
            return ::testing::AssertionFailure() << "parecord did not start";
        if (!QTest::qWaitFor([&] { return QFileInfo(path()).size() > 0; }, Testing::patienceMs))
            return ::testing::AssertionFailure()
                << "parecord records nothing: " << QString::fromLocal8Bit(m_recorder.readAll()).toStdString();
        return ::testing::AssertionSuccess();
    }

    // Reads what has been recorded so far.
    void read()
    {
        QFile file(path());
        if (file.open(QIODevice::ReadOnly))
            m_frames = file.readAll();
    }
    void end()
    {
        if (m_recorder.state() != QProcess::NotRunning) {
            m_recorder.terminate();
            if (!m_recorder.waitForFinished(Testing::patienceMs))
                m_recorder.kill();
        }
    }

private:
    QString path() const { return m_dir.filePath(QStringLiteral("speakers.raw")); }

    QTemporaryDir m_dir;
    QProcess m_recorder;
};

// The step of the stepped voice that the speakers played, 20 ms at a time: its index, or
// silenceHeard, or betweenSteps for a window that holds no single step's pitch (two steps, or
// anything else).
constexpr int silenceHeard = -1;
constexpr int betweenSteps = -2;

QList<int> stepsHeard(const SpeakerFrames& recording)
{
    constexpr int window = 960;
    QList<int> heard;
    for (int from = 0; from + window <= recording.frameCount(); from += window) {
        if (recording.rms(0, from, from + window) < 0.03) {
            heard << silenceHeard;
            continue;
        }
        int crossings = 0;
        for (int i = from + 1; i < from + window; ++i)
            crossings += (recording.sample(i - 1, 0) < 0) != (recording.sample(i, 0) < 0);
        const double frequency = crossings * 25.0;
        const int step = int(std::lround((frequency - SteppedVoice::pitch(0)) / 100.0));
        const bool single
            = step >= 0 && step < SteppedVoice::steps && std::abs(frequency - SteppedVoice::pitch(step)) <= 35;
        heard << (single ? step : betweenSteps);
    }
    return heard;
}

// The steps heard as runs of the same one, in order.
struct HeardRun {
    int step;
    int windows;
};

QList<HeardRun> runsOf(const QList<int>& heard)
{
    QList<HeardRun> runs;
    for (const int step : heard) {
        if (!runs.isEmpty() && runs.last().step == step)
            ++runs.last().windows;
        else
            runs.append({ step, 1 });
    }
    return runs;
}

// How long the speakers played the stepped voice in order, up to the last sound they played:
// counted back from there while each step follows the one before it and lasts no longer than
// its half second. Windows between two steps (which hold both) count as heard, a gap of up to
// 40 ms as not heard; a longer silence, a step out of order or one heard too long ends the count.
double inOrderSecondsBeforeTheEnd(const QList<int>& heard)
{
    const QList<HeardRun> runs = runsOf(heard);
    qsizetype at = runs.size() - 1;
    while (at >= 0 && runs.at(at).step == silenceHeard)
        --at;
    int windows = 0;
    // Windows since the last step heard in order: heard between two steps, and not heard.
    int between = 0;
    int gap = 0;
    int step = betweenSteps;
    int stepWindows = 0;
    for (; at >= 0; --at) {
        const HeardRun& run = runs.at(at);
        if (run.step == silenceHeard) {
            if ((gap += run.windows) > 2)
                break;
            continue;
        }
        if (run.windows == 1 || run.step == betweenSteps) {
            if ((between += run.windows) > 2)
                break;
            continue;
        }
        if (step == betweenSteps || run.step == step)
            stepWindows += run.windows + between + gap;
        else if (run.step == (step + SteppedVoice::steps - 1) % SteppedVoice::steps)
            stepWindows = run.windows;
        else
            break;
        if (stepWindows > 27)
            break;
        step = run.step;
        windows += run.windows + between;
        between = 0;
        gap = 0;
    }
    return windows * 0.02;
}

// The runs heard, as "step×windows", for a failure's message.
std::string described(const QList<int>& heard)
{
    std::string text;
    for (const HeardRun& run : runsOf(heard)) {
        text += (run.step == silenceHeard          ? std::string("-")
                        : run.step == betweenSteps ? std::string("?")
                                                   : std::to_string(run.step))
            + "x" + std::to_string(run.windows) + " ";
    }
    return text;
}

// Keeps every core this process may run on busy, as a loaded machine would, while it lives.
class BusyCores {
public:
    BusyCores()
    {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 2;
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this] {
                volatile double sink = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    sink = sink + 1;
            });
        }
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop = false;
    std::vector<std::thread> m_threads;
};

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

// Presents the test and runs `script` in its window, by the test-window driver: a script that
// stops early or leaves the window open fails, and the window is ended with Review.
template <typename Script> Verdict drive(AudioVerificationController& controller, Script script)
{
    return presentAndDrive(controller, [&](TechnicianDecisionWindow*) { script(); });
}

// How far a recording's length may be from its five seconds, wherever it is shown: the
// input's own five seconds, in the encoder's frames of 1024 samples.
constexpr double recordingToleranceSeconds = 0.1;

class SoundDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(soundServerUp());
        ASSERT_TRUE(temporary.isValid());
        ASSERT_TRUE(useDefaultInput(PrivateSoundServer::sineSourceName));
    }
    void TearDown() override
    {
        pool.waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(recordingsIn(temporary.path()), QStringList()) << "a recording outlived its test";
        for (const QString& message : GLibWarnings::take())
            ADD_FAILURE() << "GLib: " << message.toStdString();
    }

    static QLabel* label(AudioVerificationController& controller, const char* name)
    {
        return controller.testWindow()->findChild<QLabel*>(QLatin1String(name));
    }
    static QPushButton* button(AudioVerificationController& controller, const char* name)
    {
        return controller.testWindow()->findChild<QPushButton*>(QLatin1String(name));
    }

    // Whether Record can be pressed before the patience runs out: the window lists the
    // microphones on the pool first.
    static ::testing::AssertionResult recordReady(MicrophoneTestController& controller)
    {
        if (QTest::qWaitFor([&] { return button(controller, "recordButton")->isEnabled(); }, Testing::patienceMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "Record stayed off: " << label(controller, "statusLabel")->text().toStdString();
    }

    // Presses Record, then Play once the recording has been judged, and waits for the end of
    // the playback.
    static ::testing::AssertionResult playedBack(MicrophoneTestController& controller)
    {
        const QString recorded = recordOnce(controller.testWindow());
        if (!recorded.startsWith(QStringLiteral("Recording captured successfully. ")))
            return ::testing::AssertionFailure() << "recorded: " << recorded.toStdString();
        button(controller, "replayButton")->click();
        if (!QTest::qWaitFor([&] { return button(controller, "passButton")->isEnabled(); }, Testing::patienceMs))
            return ::testing::AssertionFailure()
                << "played: " << label(controller, "statusLabel")->text().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The length its movie header gives the test's one recording.
    std::optional<double> recordedSeconds() const
    {
        const QStringList files = recordingsIn(temporary.path());
        if (files.size() != 1) {
            ADD_FAILURE() << "recordings: " << files.join(QLatin1Char(' ')).toStdString();
            return std::nullopt;
        }
        return RecordingFile::inspect(temporary.filePath(files.first())).durationSeconds;
    }

    // The system's devices, with all the time a slow sanitizer build on a busy machine
    // takes to start a recording.
    MicrophoneEnvironment patientAudio()
    {
        MicrophoneEnvironment environment = MicrophoneEnvironment::system(pool);
        environment.recorderStartLimitMs = 120000;
        environment.recorderWaitLimitMs = 120000;
        return environment;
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
    EXPECT_NEAR(count(Heard::both), 56, 4) << shown(windows);
    EXPECT_NEAR(count(Heard::leftOnly), 14, 2) << shown(windows);
    EXPECT_NEAR(count(Heard::rightOnly), 14, 2) << shown(windows);
    EXPECT_LT(windows.indexOf(Heard::both), windows.indexOf(Heard::leftOnly)) << shown(windows);
    EXPECT_LT(windows.lastIndexOf(Heard::leftOnly), windows.indexOf(Heard::rightOnly)) << shown(windows);

    // The channel tones are 700 Hz at the mixer's volume. A busy machine can leave a gap in
    // what the speakers play, so the tone is judged in the windows that heard it: the
    // typical one, as a window that a gap cuts short hears less.
    QList<int> crossings;
    QList<double> levels;
    for (qsizetype at = 0; at < windows.size(); ++at) {
        if (windows.at(at) != Heard::leftOnly)
            continue;
        const int from = int(at) * 2400;
        int crossed = 0;
        for (int i = from + 1; i < from + 2400; ++i)
            crossed += (recording.sample(i - 1, 0) < 0) != (recording.sample(i, 0) < 0);
        crossings << crossed;
        levels << recording.rms(0, from, from + 2400);
    }
    ASSERT_FALSE(crossings.isEmpty());
    std::sort(crossings.begin(), crossings.end());
    std::sort(levels.begin(), levels.end());
    // 50 ms: 35 cycles, two crossings each.
    EXPECT_NEAR(crossings.at(crossings.size() / 2), 70, 2);
    EXPECT_NEAR(levels.at(levels.size() / 2), 0.23 * 0.75 / std::sqrt(2.0), 0.02);
}

// A sound server that falls behind at the end of the sequence: once the right tone has begun, the
// speakers take no sound for 0.8 s. The player has handed them the whole sequence by then (it
// keeps a second of sound queued), and reports it played only once they have played it: the
// right tone is heard whole, after the pause.
TEST_F(SoundDevices, TheRightToneIsHeardWholeWhenTheSpeakersFallBehind)
{
    PrivateSoundServer* server = sharedSoundServer();
    SpeakersHeardOutside speakers;
    ASSERT_TRUE(speakers.start());
    std::optional<QString> failure;
    std::atomic<bool> done = false;
    std::thread player([&] {
        try {
            AudioTester::playSequence();
        } catch (const DeviceError& error) {
            failure = error.description();
        }
        done = true;
    });
    const auto heard = [&] {
        speakers.read();
        return windowsOf(speakers);
    };
    // A quarter of the right tone: the rest of the sequence has left the player.
    const bool rightHeard = QTest::qWaitFor([&] { return heard().count(Heard::rightOnly) >= 4; }, Testing::patienceMs);
    const QStringList suspend = { QStringLiteral("suspend-sink"), PrivateSoundServer::sinkName };
    const bool paused = rightHeard && server->pactl(suspend + QStringList { QStringLiteral("1") });
    if (paused)
        QTest::qWait(800);
    EXPECT_TRUE(server->pactl(suspend + QStringList { QStringLiteral("0") }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, Testing::patienceMs));
    player.join();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            speakers.read();
            return endHeard(speakers);
        },
        Testing::patienceMs));
    speakers.end();

    ASSERT_TRUE(paused) << "the speakers did not pause: " << shown(heard());
    EXPECT_FALSE(failure) << failure->toStdString();
    EXPECT_NEAR(rightOnlySeconds(speakers), 0.7, 0.05) << shown(windowsOf(speakers));
}

// The longest run of silence on both channels between the first and the last sound heard, in
// frames. The tones cross zero one frame at a time; a run is a gap in what the speakers played.
int longestGapFrames(const SpeakerFrames& heard)
{
    constexpr float silent = 1e-3f;
    const auto sounding = [&](int frame) {
        return std::abs(heard.sample(frame, 0)) >= silent || std::abs(heard.sample(frame, 1)) >= silent;
    };
    int first = 0;
    while (first < heard.frameCount() && !sounding(first))
        ++first;
    int longest = 0;
    int run = 0;
    for (int frame = first; frame < heard.frameCount(); ++frame) {
        if (sounding(frame)) {
            longest = std::max(longest, run);
            run = 0;
        } else {
            ++run;
        }
    }
    return longest;
}

// A busy machine holds up the player's thread and the sound server now and then: the sequence
// still reaches the speakers without a gap, and its last tone whole.
TEST_F(SoundDevices, TheToneSequencePlaysWithoutAGapWhileEveryCoreIsBusy)
{
    SpeakersHeardOutside speakers;
    ASSERT_TRUE(speakers.start());
    std::optional<QString> failure;
    {
        // Four busy threads to every core: a machine at a load of four times its cores.
        const BusyCores busy[4];
        std::atomic<bool> done = false;
        std::thread player([&] {
            try {
                AudioTester::playSequence();
            } catch (const DeviceError& error) {
                failure = error.description();
            }
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, Testing::patienceMs));
        player.join();
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            speakers.read();
            return endHeard(speakers);
        },
        Testing::patienceMs));
    speakers.end();

    ASSERT_FALSE(failure) << failure->toStdString();
    // 50 ms.
    EXPECT_LT(longestGapFrames(speakers), 2400) << shown(windowsOf(speakers));
    // Whole; on a loaded machine the server's monitor has been seen to hear up to 60 ms more of
    // the tone than was played.
    const double right = rightOnlySeconds(speakers);
    EXPECT_GE(right, 0.65) << shown(windowsOf(speakers));
    EXPECT_LE(right, 0.8) << shown(windowsOf(speakers));
}

TEST_F(SoundDevices, AStoppedSequenceFallsSilentAtOnceAndIsNoSuccess)
{
    SpeakerRecording recording;
    AudioTester::ToneStop stop;
    const std::optional<QString> failure = playWhileRecording(recording, &stop, [&] {
        // Half a second of the sweep has been heard.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return windowsOf(recording).count(Heard::both) >= 10; }, Testing::patienceMs));
        stop.request();
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, QStringLiteral("The tone sequence was stopped before it ended"));
    const QList<Heard> windows = windowsOf(recording);
    // Part of the sweep, and nothing of the rest of the sequence.
    EXPECT_LT(windows.count(Heard::both), 50) << shown(windows);
    EXPECT_EQ(windows.count(Heard::leftOnly), 0) << shown(windows);
    EXPECT_EQ(windows.count(Heard::rightOnly), 0) << shown(windows);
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
    // What hears the speakers goes with them, so there is no end to hear.
    const std::optional<QString> failure = playWhileRecording(
        recording, nullptr,
        [&] {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return windowsOf(recording).count(Heard::both) >= 10; }, Testing::patienceMs));
            ASSERT_TRUE(sharedSoundServer()->unplugSpeakers());
        },
        false);
    EXPECT_TRUE(useDefaultInput(PrivateSoundServer::sineSourceName));
    // Found lost while playing, not given up on at the 8-second limit.
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, QStringLiteral("The audio output device was lost while playing"));
}

// How many streams of clients play into the speakers now, as the sound server counts them: the
// server's own tone, which it may move there, is none.
int streamsOnSpeakers()
{
    PrivateSoundServer* server = sharedSoundServer();
    QString sinks;
    QString inputs;
    if (!server->pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks") }, &sinks)
        || !server->pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs") }, &inputs))
        return -1;
    QString speakers;
    for (const QString& line : sinks.split(QLatin1Char('\n'))) {
        if (line.section(QLatin1Char('\t'), 1, 1) == PrivateSoundServer::sinkName)
            speakers = line.section(QLatin1Char('\t'), 0, 0);
    }
    const QStringList lines = inputs.split(QLatin1Char('\n'));
    return speakers.isEmpty() ? 0 : int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString& line) {
        return line.section(QLatin1Char('\t'), 1, 1) == speakers
            && line.section(QLatin1Char('\t'), 2, 2) != QLatin1String("-");
    }));
}

// The speakers taken away again and again under several sequences at once: a few hundred
// outputs lost while the sound server still serves their streams, each a failure, none a
// crash.
// `rounds` times: eight sequences play at once, the speakers are unplugged under them, and each
// sequence ends as lost; then the speakers are plugged in again. The sequences start one by one as
// the sound server lets them, so on a busy machine the first may have played out before the last
// is under way: only a sequence that started the whole signal's length before the unplug may have
// played; every other one had sound still to play when its speakers went.
void unplugUnderManySequences(int rounds)
{
    constexpr int sequences = 8;
    using Clock = std::chrono::steady_clock;
    const auto signalLength = std::chrono::milliseconds(1000 * AudioTester::frameCount / AudioTester::sampleRate);
    // Back as the output that a sequence plays to.
    const auto speakersBack
        = [] { return SystemAudioDevices::defaultAudioOutput().id() == PrivateSoundServer::sinkName.toUtf8(); };
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::optional<QString>> failures(sequences);
        std::vector<Clock::time_point> started(sequences);
        std::atomic<int> done = 0;
        std::vector<std::thread> players;
        for (int i = 0; i < sequences; ++i) {
            players.emplace_back([&, i] {
                started[std::size_t(i)] = Clock::now();
                try {
                    AudioTester::playSequence();
                } catch (const DeviceError& error) {
                    failures[std::size_t(i)] = error.description();
                }
                ++done;
            });
        }
        const bool allPlaying
            = QTest::qWaitFor([&] { return streamsOnSpeakers() == sequences || done > 0; }, Testing::patienceMs);
        const Clock::time_point unplugging = Clock::now();
        const bool unplugged = allPlaying && sharedSoundServer()->unplugSpeakers();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done == sequences; }, Testing::patienceMs));
        for (std::thread& player : players)
            player.join();
        ASSERT_TRUE(unplugged) << "round " << round << ": " << streamsOnSpeakers() << " streams, " << done << " ended";
        for (std::size_t i = 0; i < failures.size(); ++i) {
            const std::optional<QString>& failure = failures[i];
            if (!failure) {
                ASSERT_GE(unplugging - started[i], signalLength)
                    << "round " << round << ": played, but started "
                    << std::chrono::duration_cast<std::chrono::milliseconds>(unplugging - started[i]).count()
                    << " ms before its speakers were unplugged";
                continue;
            }
            ASSERT_EQ(*failure, QStringLiteral("The audio output device was lost while playing")) << "round " << round;
        }
        ASSERT_TRUE(sharedSoundServer()->plugInSpeakers());
        ASSERT_TRUE(QTest::qWaitFor(speakersBack, Testing::patienceMs));
    }
}

TEST_F(SoundDevices, SpeakersUnpluggedUnderManySequencesAgainAndAgainNeverCrash)
{
    unplugUnderManySequences(30);
    EXPECT_TRUE(useDefaultInput(PrivateSoundServer::sineSourceName));
}

// A loaded machine holds up the sequences' threads and the sound server: a sequence whose
// speakers went is still lost, never played, however late anything looks.
TEST_F(SoundDevices, SpeakersUnpluggedUnderManySequencesAreEachLostWhileEveryCoreIsBusy)
{
    {
        const BusyCores busy[2];
        unplugUnderManySequences(15);
    }
    EXPECT_TRUE(useDefaultInput(PrivateSoundServer::sineSourceName));
}

const QString lostSentence = QStringLiteral(
    "Speaker test could not play: The audio output device was lost while playing. Replay or choose Review.");

// Whether the speaker window's sequence has ended, played, before the patience runs out.
::testing::AssertionResult sequencePlayed(SpeakerTestController& controller)
{
    QWidget* window = controller.testWindow();
    auto* replay = window->findChild<QPushButton*>(QStringLiteral("replayButton"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
    const bool ended = QTest::qWaitFor([&] { return replay->isEnabled(); }, Testing::patienceMs);
    if (ended && status->text().startsWith(QStringLiteral("Tone playback finished through "))
        && window->findChild<QPushButton*>(QStringLiteral("passButton"))->isEnabled())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (ended ? "ended: " : "still: ") << status->text().toStdString();
}

// Speakers that come back after an unplug are the same speakers: the next sequence plays on them,
// every time, however the system marks its default meanwhile.
TEST_F(SoundDevices, SpeakersPluggedInAgainPlayTheNextSequenceEveryTime)
{
    PrivateSoundServer* server = sharedSoundServer();
    const QByteArray speakers = PrivateSoundServer::sinkName.toUtf8();
    const auto listedByQt = [&] {
        const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
        return std::any_of(
            outputs.cbegin(), outputs.cend(), [&](const QAudioDevice& output) { return output.id() == speakers; });
    };
    SpeakerTestController controller(pool);
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(sequencePlayed(controller));
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            button(controller, "replayButton")->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return streamsOnSpeakers() == 1; }, Testing::patienceMs));
            ASSERT_TRUE(server->unplugSpeakers());
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return button(controller, "replayButton")->isEnabled(); }, Testing::patienceMs));
            EXPECT_EQ(label(controller, "statusLabel")->text(), lostSentence);
            // Back, and seen back by the whole program.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !listedByQt(); }, Testing::patienceMs));
            ASSERT_TRUE(server->plugInSpeakers());
            ASSERT_TRUE(QTest::qWaitFor(listedByQt, Testing::patienceMs));
            button(controller, "replayButton")->click();
            ASSERT_TRUE(sequencePlayed(controller));
        }
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
    EXPECT_TRUE(useDefaultInput(PrivateSoundServer::sineSourceName));
}

TEST_F(SoundDevices, TheMicrophoneTestRecordsTheInputAndPlaysItBack)
{
    MicrophoneTestController controller(false, patientAudio());
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(recordReady(controller));
        const QString recorded = recordOnce(controller.testWindow());
        ASSERT_TRUE(recorded.startsWith(QStringLiteral("Recording captured successfully. "))) << recorded.toStdString();

        const QRegularExpressionMatch levelLine
            = QRegularExpression(QStringLiteral("^Recorded (\\d+\\.\\d)s \u2022 peak input (-?\\d+) dBFS$"))
                  .match(label(controller, "levelLabel")->text());
        ASSERT_TRUE(levelLine.hasMatch()) << label(controller, "levelLabel")->text().toStdString();
        const QString seconds = levelLine.captured(1);
        EXPECT_NEAR(seconds.toDouble(), 5.0, recordingToleranceSeconds);
        EXPECT_GT(levelLine.captured(2).toInt(), -50);

        const QStringList files = recordingsIn(temporary.path());
        ASSERT_EQ(files.size(), 1);
        QFile file(temporary.filePath(files.first()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(audioObjectType(bytes), 0x40) << "not AAC";
        EXPECT_EQ(sampleEntry(bytes).sampleRate, 44100);

        // Played for as long as it was recorded.
        button(controller, "replayButton")->click();
        EXPECT_TRUE(
            label(controller, "statusLabel")->text().startsWith(QStringLiteral("Playing %1 seconds ").arg(seconds)))
            << label(controller, "statusLabel")->text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button(controller, "passButton")->isEnabled(); }, Testing::patienceMs))
            << label(controller, "statusLabel")->text().toStdString();
        EXPECT_TRUE(label(controller, "statusLabel")->text().startsWith(QStringLiteral("Playback finished. ")));
        button(controller, "passButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::pass);
    EXPECT_TRUE(verdict.detail.startsWith(QStringLiteral("Microphone "))) << verdict.detail.toStdString();
    EXPECT_TRUE(verdict.detail.endsWith(QStringLiteral(" Playback completed; technician confirmed PASS.")));
}

// Every Play of a recording, the first and Play Again, of several recordings, is heard from its
// start while every core of the machine is busy: what the speakers play of a voice of known
// steps, recorded through the microphone, is the recording in order, all but its first tenth of
// a second at most.
TEST_F(SoundDevices, EveryPlayOfARecordingIsHeardWholeWhileEveryCoreIsBusy)
{
    SteppedVoice voice;
    ASSERT_TRUE(voice.start());
    MicrophoneTestController controller(false, patientAudio());
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(recordReady(controller));
        for (int recording = 1; recording <= 2; ++recording) {
            const QString recorded = recordOnce(controller.testWindow());
            ASSERT_TRUE(recorded.startsWith(QStringLiteral("Recording captured successfully. ")))
                << recorded.toStdString();
            const std::optional<double> seconds = recordedSeconds();
            ASSERT_TRUE(seconds);
            for (int play = 1; play <= 2; ++play) {
                SCOPED_TRACE("recording " + std::to_string(recording) + ", play " + std::to_string(play));
                SpeakersHeardOutside speakers;
                ASSERT_TRUE(speakers.start());
                QList<int> heard;
                {
                    BusyCores busy;
                    button(controller, "replayButton")->click();
                    ASSERT_TRUE(QTest::qWaitFor(
                        [&] {
                            return button(controller, "replayButton")->text() == QStringLiteral("Play Again")
                                && button(controller, "passButton")->isEnabled();
                        },
                        Testing::patienceMs))
                        << label(controller, "statusLabel")->text().toStdString();
                    // Half a second of silence after the sound.
                    EXPECT_TRUE(QTest::qWaitFor(
                        [&] {
                            speakers.read();
                            heard = stepsHeard(speakers);
                            return heard.size() > 25 && heard.count(silenceHeard) < heard.size()
                                && std::all_of(
                                    heard.cend() - 25, heard.cend(), [](int step) { return step == silenceHeard; });
                        },
                        Testing::patienceMs));
                }
                speakers.end();
                const double inOrder = inOrderSecondsBeforeTheEnd(heard);
                std::cout << "[ measured ] recording " << recording << ", play " << play << ": " << *seconds - inOrder
                          << " s lost at the start" << std::endl;
                EXPECT_GE(inOrder, *seconds - 0.1) << "of " << *seconds << " s heard: " << described(heard);
                EXPECT_LE(inOrder, *seconds + 0.1) << described(heard);
            }
        }
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
}

// A recording's length is the input's own: five seconds of its sound, however late a busy
// machine lets the window look at it.
TEST_F(SoundDevices, ARecordingLastsFiveSecondsWhileEveryCoreIsBusy)
{
    MicrophoneTestController controller(false, patientAudio());
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(recordReady(controller));
        QString recorded;
        {
            BusyCores busy;
            recorded = recordOnce(controller.testWindow());
        }
        ASSERT_TRUE(recorded.startsWith(QStringLiteral("Recording captured successfully. "))) << recorded.toStdString();
        const std::optional<double> seconds = recordedSeconds();
        ASSERT_TRUE(seconds);
        EXPECT_NEAR(*seconds, 5.0, recordingToleranceSeconds);
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
}

// The first press of Record in a process of its own captures. Run alone, and in
// several processes at once by the test below.
TEST_F(SoundDevices, TheFirstRecordPressOfAFreshProcessCaptures)
{
    MicrophoneTestController controller(false, patientAudio());
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(recordReady(controller));
        const QString recorded = recordOnce(controller.testWindow());
        EXPECT_TRUE(recorded.startsWith(QStringLiteral("Recording captured successfully. "))) << recorded.toStdString();
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
}

TEST_F(SoundDevices, SeveralFreshProcessesAtOnceEachCaptureOnTheirFirstRecordPress)
{
    constexpr int processes = 6;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < processes; ++i) {
        auto run = std::make_unique<QProcess>();
        run->setProcessChannelMode(QProcess::MergedChannels);
        // Each on a screen of its own: on one X server without a window manager the windows of
        // several processes take the focus from each other, and one that is never active is never
        // driven. Each with a sound server of its own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        run->setProcessEnvironment(environment);
        run->start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=SoundDevices.TheFirstRecordPressOfAFreshProcessCaptures") });
        runs.push_back(std::move(run));
    }
    const auto ended = [&] {
        return std::all_of(
            runs.begin(), runs.end(), [](const auto& run) { return run->state() == QProcess::NotRunning; });
    };
    EXPECT_TRUE(QTest::qWaitFor(ended, 280000));
    for (const auto& run : runs) {
        if (run->state() != QProcess::NotRunning) {
            run->kill();
            run->waitForFinished();
        }
        EXPECT_TRUE(run->exitStatus() == QProcess::NormalExit && run->exitCode() == 0)
            << QString::fromLocal8Bit(run->readAll()).right(3000).toStdString();
    }
}

// The sound server can take its time to let a recording start: the window shows the
// recording at once and goes on running meanwhile.
TEST_F(SoundDevices, RecordShowsAtOnceAndTheWindowRunsWhileTheSoundServerHoldsTheStart)
{
    PrivateSoundServer* server = sharedSoundServer();
    MicrophoneTestController controller(false, patientAudio());
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(recordReady(controller));
        // Thawed once the window has been seen, or when it never is: a window that
        // waits on the server then goes on, too late.
        std::mutex mutex;
        std::condition_variable seenChanged;
        bool seen = false;
        std::atomic<bool> frozen = server->freeze();
        ASSERT_TRUE(frozen);
        std::thread thawer([&] {
            std::unique_lock lock(mutex);
            seenChanged.wait_for(lock, std::chrono::milliseconds(Testing::patienceMs), [&] { return seen; });
            frozen = false;
            server->thaw();
        });
        button(controller, "recordButton")->click();
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        const bool ranWhileFrozen = QTest::qWaitFor([&] { return turned; }, Testing::patienceMs) && frozen;
        const QString status = label(controller, "statusLabel")->text();
        QStringList enabled;
        for (const char* name : { "recordButton", "replayButton", "refreshButton", "passButton" }) {
            if (button(controller, name)->isEnabled())
                enabled << QLatin1String(name);
        }
        {
            std::lock_guard lock(mutex);
            seen = true;
        }
        seenChanged.notify_all();
        thawer.join();
        EXPECT_TRUE(ranWhileFrozen) << "the window waited on the sound server";
        EXPECT_EQ(status,
            QStringLiteral("Starting the microphone\u2026 wait for \u201cRecording\u2026\u201d before you speak."));
        EXPECT_EQ(enabled.join(QLatin1Char(' ')).toStdString(), "");

        // Once the server answers, the recording goes on to its end.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return label(controller, "statusLabel")
                    ->text()
                    .startsWith(QStringLiteral("Recording captured successfully. "));
            },
            Testing::patienceMs))
            << label(controller, "statusLabel")->text().toStdString();
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
}

// An input that stops delivering mid-recording ends the recording with the stopped sentence
// once no sound has come for the recorder's wait, not never.
TEST_F(SoundDevices, ARecordingWhoseInputIsSuspendedEndsWithinTheWaitLimit)
{
    PrivateSoundServer* server = sharedSoundServer();
    MicrophoneEnvironment environment = patientAudio();
    environment.recorderWaitLimitMs = 5000;
    MicrophoneTestController controller(false, environment);
    const auto suspend = [&](bool suspended) {
        return server->pactl({ QStringLiteral("suspend-source"), PrivateSoundServer::sineSourceName,
            QLatin1String(suspended ? "1" : "0") });
    };
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(recordReady(controller));
        button(controller, "recordButton")->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return label(controller, "statusLabel")->text().contains(QLatin1String(" seconds remaining")); },
            Testing::patienceMs))
            << label(controller, "statusLabel")->text().toStdString();
        ASSERT_TRUE(suspend(true));
        QElapsedTimer clock;
        clock.start();
        // The wait, plus the second the input keeps ahead and a tick of a busy window.
        const bool ended = QTest::qWaitFor(
            [&] { return !label(controller, "statusLabel")->text().startsWith(QStringLiteral("Recording\u2026")); },
            environment.recorderWaitLimitMs + 3000);
        const qint64 endedAfterMs = clock.elapsed();
        EXPECT_TRUE(suspend(false));
        ASSERT_TRUE(ended) << "still " << label(controller, "statusLabel")->text().toStdString();
        std::cout << "[ measured ] ended " << endedAfterMs << " ms after the input was suspended" << std::endl;
        EXPECT_EQ(label(controller, "statusLabel")->text(),
            QStringLiteral("Recording stopped unexpectedly. Check microphone input and try Record Again."));
        EXPECT_TRUE(button(controller, "recordButton")->isEnabled());
        EXPECT_FALSE(button(controller, "replayButton")->isEnabled());
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
}

// Run by the test below in a process of its own, whose GStreamer or sound server is set up to
// fail: one Record, and the line it ended with.
TEST_F(SoundDevices, DISABLED_ARecordThatCannotStart)
{
    MicrophoneTestController controller(false, patientAudio());
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(recordReady(controller));
        const QString ended = recordOnce(controller.testWindow());
        std::cout << "[ status ] " << ended.toStdString() << std::endl;
        EXPECT_TRUE(ended.startsWith(QStringLiteral("Could not record microphone sample: "))) << ended.toStdString();
        EXPECT_TRUE(ended.endsWith(QStringLiteral(". Check the input device, permission, and try again.")));
        EXPECT_TRUE(button(controller, "recordButton")->isEnabled());
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
}

// The real recording pipeline's failures: an element that is missing (the AAC encoder's
// plugins not installed), found as it is made, and an input the sound server does not have,
// found once the pipeline plays, before any sound. Each is a recording that did not start:
// it says why (the server's own reason where it gives one), keeps nothing and leaves Record on.
TEST_F(SoundDevices, ARecordingPipelineThatFailsSaysWhyAndKeepsNothing)
{
    struct Case {
        const char* name;
        QStringList environment;
        // The reason shown, or none when it is the sound server's own.
        std::optional<QString> reason;
    };
    QTemporaryDir registry;
    ASSERT_TRUE(registry.isValid());
    const Case cases[] = {
        { "a missing element",
            { QStringLiteral("GST_PLUGIN_LOADING_WHITELIST=gstreamer:gst-plugins-base:gst-plugins-good"),
                QStringLiteral("GST_REGISTRY_1_0=") + registry.filePath(QStringLiteral("registry.bin")) },
            QStringLiteral("The microphone did not start recording") },
        { "a source the sound server refuses", { QStringLiteral("PULSE_SOURCE=varnelo_no_such_input") }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& variable : c.environment)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        run.setProcessEnvironment(environment);
        run.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=SoundDevices.DISABLED_ARecordThatCannotStart"),
                QStringLiteral("--gtest_also_run_disabled_tests") });
        const bool ended = run.waitForFinished(4 * Testing::patienceMs);
        if (!ended)
            run.kill();
        ASSERT_TRUE(ended);
        const QString output = QString::fromLocal8Bit(run.readAll());
        EXPECT_TRUE(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0)
            << (run.exitStatus() == QProcess::CrashExit ? "crashed" : "exit code " + std::to_string(run.exitCode()))
            << ": " << output.right(3000).toStdString();
        const QString shown = QRegularExpression(QStringLiteral("\\[ status \\] Could not record microphone sample: "
                                                                "(.*)\\. Check the input device"))
                                  .match(output)
                                  .captured(1);
        ASSERT_FALSE(shown.isEmpty()) << output.right(3000).toStdString();
        if (c.reason)
            EXPECT_EQ(shown, *c.reason);
        else
            EXPECT_NE(shown, QStringLiteral("The microphone did not start recording")) << "no reason of the server's";
    }
}

TEST_F(SoundDevices, ASilentMicrophoneRecordsWithLowSignal)
{
    ASSERT_TRUE(useDefaultInput(PrivateSoundServer::silentSourceName));
    MicrophoneTestController controller(false, patientAudio());
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(recordReady(controller));
        const QString recorded = recordOnce(controller.testWindow());
        EXPECT_TRUE(
            recorded.startsWith(QStringLiteral("Recording completed, but little microphone signal was detected. ")))
            << recorded.toStdString();
        EXPECT_TRUE(label(controller, "levelLabel")->text().endsWith(QStringLiteral(" \u2022 LOW SIGNAL")));
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
}

TEST_F(SoundDevices, EndingTheMicrophoneTestWhileRecordingLeavesNoFile)
{
    MicrophoneTestController controller(false, patientAudio());
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(recordReady(controller));
        button(controller, "recordButton")->click();
        // Sound has reached the recording: the meter reads it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return label(controller, "levelLabel")->text().startsWith(QStringLiteral("Input level: ")); },
            60000));
        EXPECT_EQ(recordingsIn(temporary.path()).size(), 1);
        button(controller, "failButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::fail);
    EXPECT_EQ(verdict.detail, QStringLiteral("Microphone recording started. Technician marked FAIL."));
    // The recorder is gone with the test: nothing writes the file back, which the tear-down checks.
    EXPECT_EQ(recordingsIn(temporary.path()), QStringList());
}

// Qt Multimedia 6.4 goes on listing the devices of a sound server that has gone, and so does
// the device monitor that its first player starts: Refresh asks the server itself, so after a
// playback it shows what a restarted server has, and a recording and its playback reach the
// restarted server.
TEST_F(SoundDevices, AfterTheSoundServerRestartsRefreshShowsItsDevicesAndSoundReachesIt)
{
    PrivateSoundServer* server = sharedSoundServer();
    MicrophoneTestController controller(false, patientAudio());
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(recordReady(controller));
        ASSERT_TRUE(playedBack(controller));
        QString error;
        ASSERT_TRUE(server->restart(false, &error)) << error.toStdString();
        const auto refreshed = [&](const QString& status) {
            button(controller, "refreshButton")->click();
            return QTest::qWaitFor(
                [&] { return label(controller, "statusLabel")->text() == status; }, Testing::patienceMs);
        };
        EXPECT_TRUE(refreshed(QStringLiteral("No input microphone detected by CoreAudio. Connect or select an input "
                                             "device and refresh; this Mac cannot record without one.")))
            << label(controller, "statusLabel")->text().toStdString();
        EXPECT_EQ(label(controller, "inputLabel")->text(), QStringLiteral("No microphone input device detected"));
        EXPECT_FALSE(button(controller, "recordButton")->isEnabled());

        ASSERT_TRUE(server->restart(true, &error)) << error.toStdString();
        ASSERT_TRUE(refreshed(QStringLiteral("Microphone detected. Press Record 5 Seconds, then Play Recording.")))
            << label(controller, "statusLabel")->text().toStdString();
        ASSERT_TRUE(playedBack(controller));
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
}

TEST_F(SoundDevices, EndingTheSpeakerTestStopsItsTones)
{
    SpeakerRecording recording;
    ASSERT_TRUE(recording.start());
    SpeakerTestController controller(pool);
    const Verdict verdict = drive(controller, [&] {
        // Half a second of the sweep has been heard.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return windowsOf(recording).count(Heard::both) >= 10; }, Testing::patienceMs));
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
    pool.waitForDone();
    EXPECT_TRUE(QTest::qWaitFor([&] { return endHeard(recording); }, Testing::patienceMs));
    recording.stop();
    // Part of the sweep, and nothing of the rest of the sequence.
    const QList<Heard> windows = windowsOf(recording);
    EXPECT_LT(windows.count(Heard::both), 50) << shown(windows);
    EXPECT_EQ(windows.count(Heard::leftOnly) + windows.count(Heard::rightOnly), 0) << shown(windows);
}

// The speakers as the only output, unplugged while the tones play, again and again: each sequence
// ends at once as lost, the window keeps running, and once they are back a Replay plays.
TEST_F(SoundDevices, TheOnlySpeakersUnpluggedMidSequenceEndItAsLostEveryTimeAndAReplayThenPlays)
{
    PrivateSoundServer* server = sharedSoundServer();
    QString error;
    ASSERT_TRUE(server->restart(false, &error)) << error.toStdString();
    SpeakerTestController controller(pool);
    const Verdict verdict = drive(controller, [&] {
        const auto status = [&] { return label(controller, "statusLabel")->text().toStdString(); };
        for (int round = 1; round <= 20; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // Started by the window's opening, then by each Replay.
            ASSERT_TRUE(QTest::qWaitFor([&] { return streamsOnSpeakers() == 1; }, Testing::patienceMs)) << status();
            ASSERT_TRUE(server->unplugSpeakers());
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return button(controller, "replayButton")->isEnabled(); }, Testing::patienceMs))
                << status();
            ASSERT_EQ(label(controller, "statusLabel")->text(), lostSentence);
            EXPECT_FALSE(button(controller, "passButton")->isEnabled());
            ASSERT_TRUE(server->plugInSpeakers());
            button(controller, "replayButton")->click();
        }
        ASSERT_TRUE(sequencePlayed(controller));
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
    ASSERT_TRUE(server->restart(true, &error)) << error.toStdString();
}

// A sound server that restarts under the speaker test: the next Replay plays on it.
TEST_F(SoundDevices, AReplayPlaysAfterTheSoundServerRestarts)
{
    PrivateSoundServer* server = sharedSoundServer();
    SpeakerTestController controller(pool);
    const Verdict verdict = drive(controller, [&] {
        ASSERT_TRUE(sequencePlayed(controller));
        QString error;
        ASSERT_TRUE(server->restart(true, &error)) << error.toStdString();
        button(controller, "replayButton")->click();
        EXPECT_TRUE(sequencePlayed(controller));
        button(controller, "reviewButton")->click();
    });
    EXPECT_EQ(verdict.status, TestStatus::review);
}

} // namespace
