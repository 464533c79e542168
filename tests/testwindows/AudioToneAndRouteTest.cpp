/*
 * Checks the generated speaker sound sample by sample, then playback without an output device, the
 * filter on one sound server warning, and the wording of the audio route. The sound tests read one
 * sequence built for the whole suite and measure it by sign changes and peaks over index ranges.
 * The tests that depend on absent audio hardware skip themselves where devices exist, so their
 * checks run only on a machine without them.
 */
#include "SeenWarnings.h"
#include "TestWindowDriver.h"
#include "testwindows/AudioTester.h"
#include "testwindows/DeviceError.h"
#include "testwindows/MacAudioRoute.h"
#include "testwindows/MicrophoneErrors.h"
#include "testwindows/RecordingPlayer.h"
#include "testwindows/SystemAudioDevices.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace VarneloRecovery;

namespace {

// Segment starts as indexes into a channel at 48000 samples per second: 1.4 × 48000 = 67200. Each
// segment ends where the next begins, and the last at 201600.
constexpr int lowSweepStart = 0;
constexpr int highSweepStart = 67200; // 1.4 s
constexpr int leftToneStart = 134400; // 2.8 s
constexpr int rightToneStart = 168000; // 3.5 s

// Looks at neighbouring pairs inside [from, to), so a change across the border of two segments is
// counted in neither. Zero counts as not negative: 1, 0, -1 gives one change, at the -1.
int signChanges(const std::vector<float>& samples, int from, int to)
{
    int changes = 0;
    for (int i = from + 1; i < to; ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0) && samples[i] != 0)
            ++changes;
    return changes;
}

// The largest distance from zero in [from, to), on either side of it. A result of exactly 0 means
// that every sample in the range is silent.
float peak(const std::vector<float>& samples, int from, int to)
{
    float result = 0;
    for (int i = from; i < to; ++i)
        result = std::max(result, std::fabs(samples[i]));
    return result;
}

// Builds the sequence once for the suite, as it holds two channels of 201600 samples. The tests
// share it through the pointer and must leave it unchanged.
class ToneSequence : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sequence = new AudioTester::ToneSequence(AudioTester::makeSequence()); }
    static void TearDownTestSuite() { delete sequence; }
    static AudioTester::ToneSequence* sequence;
};
AudioTester::ToneSequence* ToneSequence::sequence = nullptr;

// 4.2 s × 48000 = 201600 samples per channel. Adding the channels cannot cancel a sound out: they
// are equal during the sweeps, and one of them is silent during each tone.
TEST_F(ToneSequence, LastsFourPointTwoSecondsInStereoAndEverySegmentStartsAtZero)
{
    ASSERT_EQ(sequence->left.size(), 201600u);
    ASSERT_EQ(sequence->right.size(), 201600u);
    for (int start : { lowSweepStart, highSweepStart, leftToneStart, rightToneStart }) {
        EXPECT_EQ(sequence->left[start], 0.0f) << start;
        EXPECT_EQ(sequence->right[start], 0.0f) << start;
        // The segment has begun: the next sample is already sounding on some channel.
        EXPECT_NE(sequence->left[start + 1] + sequence->right[start + 1], 0.0f) << start;
    }
}

TEST_F(ToneSequence, SweepsOnBothChannelsThenLeftToneThenRightTone)
{
    // ASSERT stops at the first difference; EXPECT could report up to 134400 of them.
    for (int i = 0; i < leftToneStart; ++i)
        ASSERT_EQ(sequence->left[i], sequence->right[i]) << i;
    EXPECT_EQ(peak(sequence->right, leftToneStart, rightToneStart), 0.0f);
    EXPECT_EQ(peak(sequence->left, rightToneStart, 201600), 0.0f);
}

TEST_F(ToneSequence, EachSegmentStaysWithinItsAmplitudeAndReachesIt)
{
    struct Segment {
        int from, to;
        const std::vector<float>& channel;
        double amplitude;
    };
    const Segment segments[] = {
        { lowSweepStart, highSweepStart, sequence->left, 0.22 },
        { highSweepStart, leftToneStart, sequence->left, 0.17 },
        { leftToneStart, rightToneStart, sequence->left, 0.23 },
        { rightToneStart, 201600, sequence->right, 0.23 },
    };
    for (const Segment& s : segments) {
        const float top = peak(s.channel, s.from, s.to);
        EXPECT_LE(top, float(s.amplitude)) << s.from;
        // No fade anywhere: the full amplitude is reached inside the segment.
        EXPECT_GT(top, float(s.amplitude * 0.999)) << s.from;
        // Two samples are taken because a single one may fall on a zero crossing. The sound has to
        // last to the very end of its segment.
        EXPECT_GT(std::fabs(s.channel[s.to - 1]) + std::fabs(s.channel[s.to - 2]), 0.0f) << s.from;
    }
}

TEST_F(ToneSequence, FrequenciesFollowTheSweepsAndTheSevenHundredHertzTones)
{
    // Phase = f(t) * t, not the integral: the low sweep completes 900 Hz × 1.4 s
    // = 1260 cycles, the high one 6500 Hz × 1.4 s = 9100; each tone 700 × 0.7 = 490.
    // Two sign changes per cycle.
    EXPECT_NEAR(signChanges(sequence->left, lowSweepStart, highSweepStart), 2 * 1260, 3);
    EXPECT_NEAR(signChanges(sequence->left, highSweepStart, leftToneStart), 2 * 9100, 3);
    EXPECT_NEAR(signChanges(sequence->left, leftToneStart, rightToneStart), 2 * 490, 3);
    EXPECT_NEAR(signChanges(sequence->right, rightToneStart, 201600), 2 * 490, 3);

    // The low sweep starts near 120 Hz: about 120 × 0.1 cycles in its first 0.1 s.
    EXPECT_NEAR(signChanges(sequence->left, 0, 4800), 2 * (120 + 780 * (0.1 / 1.4)) * 0.1, 2);
}

TEST_F(ToneSequence, InterleavesLeftAndRightAsFloatFramesForTheSink)
{
    const QByteArray bytes = AudioTester::interleaved(*sequence);
    ASSERT_EQ(bytes.size(), 201600 * 2 * qsizetype(sizeof(float)));
    // The first two frames lie in the low sweep, where both channels are equal and a swap would
    // not show. The other two lie in the tones, where only one channel sounds.
    for (int frame : { 1, 5000, leftToneStart + 7, rightToneStart + 11 }) {
        float pair[2];
        // A frame is two floats, 8 bytes, so frame 5000 starts at byte 40000. Copying avoids
        // reading floats through a char pointer.
        std::memcpy(pair, bytes.constData() + frame * 2 * sizeof(float), sizeof pair);
        EXPECT_EQ(pair[0], sequence->left[frame]) << frame;
        EXPECT_EQ(pair[1], sequence->right[frame]) << frame;
    }
    const QAudioFormat format = AudioTester::sequenceFormat();
    EXPECT_EQ(format.sampleRate(), 48000);
    EXPECT_EQ(format.channelCount(), 2);
    EXPECT_EQ(format.sampleFormat(), QAudioFormat::Float);
    EXPECT_EQ(format.bytesPerFrame(), 8);
}

TEST(AudioTesterPlayback, WithoutAnOutputDeviceThrowsTheOutputsErrorAtOnce)
{
    // With an output present, the call below would play the sequence instead of failing.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has an audio output";
    try {
        AudioTester::playSequence();
        FAIL() << "no error";
    } catch (const DeviceError& error) {
        // The error has to come from the output itself, not from the tester's own domain, which
        // also carries the stop error.
        EXPECT_NE(error.domain(), AudioTester::errorDomain);
        EXPECT_FALSE(error.description().isEmpty());
    }
}

// Qt's sound server backend words a missing server so for each sound window; only that line goes.
TEST(SystemAudioDevices, QtsMissingSoundServerLineIsKeptOutAndEveryOtherMessagePasses)
{
    // Declared outside the block so that the messages are copied out before the collector is
    // destroyed.
    QStringList seen;
    {
        const Testing::SeenWarnings warnings;
        SystemAudioDevices::quietMissingServerWarning();
        // Sent twice, so that dropping only the first one would fail. The pa_context_new line
        // differs only in the function named, and has to pass.
        qWarning("PulseAudioService: pa_context_connect() failed");
        qWarning("PulseAudioService: pa_context_new() failed");
        qWarning("No audio device detected");
        qWarning("PulseAudioService: pa_context_connect() failed");
        seen = warnings.messages();
    }
    EXPECT_EQ(seen,
        (QStringList { QStringLiteral("PulseAudioService: pa_context_new() failed"),
            QStringLiteral("No audio device detected") }));
}

TEST(RecordingPlayback, WithoutAnOutputDeviceNothingPlays)
{
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has an audio output";
    QTemporaryDir temporary;
    QFile file(temporary.filePath(QStringLiteral("sample.m4a")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Declared before the player, so it is destroyed after it.
    QThreadPool pool;
    const std::unique_ptr<RecordingPlayer> player = RecordingPlayer::system(pool);
    try {
        // The refusal has to arrive as an exception from play itself; either callback being run
        // fails the test.
        player->play(
            file.fileName(), [](const QString&) { ADD_FAILURE() << "a start failed later"; },
            [](bool) { ADD_FAILURE() << "a playback ended"; });
        FAIL() << "no error";
    } catch (const DeviceError& error) {
        EXPECT_EQ(error.domain(), MicrophoneErrors::domain);
        EXPECT_EQ(error.code(), 14);
        EXPECT_EQ(error.description(), QStringLiteral("The recording could not start playing."));
    }
    EXPECT_FALSE(player->isPlaying());
}

TEST(MacAudioRouteSnapshot, WordsTheRouteFromTheReportedNames)
{
    using Names = std::optional<QString>;
    struct Case {
        Names input, output;
        QStringList microphones;
        bool usable;
        QString inputLine, outputLine;
    };
    // An input counts as usable when a name is reported at all, even a blank one, which is trimmed
    // to nothing. The list of microphones is worded only when no input is selected: the first case
    // has a USB Headset, yet its line names just the selected one.
    const Case cases[] = {
        { QStringLiteral("MacBook Pro Microphone"), QStringLiteral("MacBook Pro Speakers"),
            { QStringLiteral("USB Headset") }, true, QStringLiteral("Microphone: MacBook Pro Microphone"),
            QStringLiteral("Playback output: MacBook Pro Speakers") },
        { std::nullopt, QStringLiteral("Speakers"), { QStringLiteral("USB Mic"), QStringLiteral("Webcam") }, false,
            QStringLiteral("Microphone detected but not selected: USB Mic, Webcam"),
            QStringLiteral("Playback output: Speakers") },
        { std::nullopt, std::nullopt, {}, false, QStringLiteral("No microphone input device detected"),
            QStringLiteral("Playback output: No default audio output reported") },
        { QStringLiteral("  External Mic \n"), QStringLiteral("\tLine Out\r\n"), {}, true,
            QStringLiteral("Microphone: External Mic"), QStringLiteral("Playback output: Line Out") },
        { QStringLiteral(" \n "), QStringLiteral(" "), {}, true, QStringLiteral("Microphone: "),
            QStringLiteral("Playback output: ") },
    };
    for (const Case& c : cases) {
        const MacAudioRouteSnapshot route = MacAudioRouteInspector::snapshot(c.input, c.output, c.microphones);
        EXPECT_EQ(route.usableInput(), c.usable) << c.inputLine.toStdString();
        EXPECT_EQ(route.inputDescription(), c.inputLine);
        EXPECT_EQ(route.outputDescription(), c.outputLine);
        EXPECT_EQ(route.microphoneNames, c.microphones);
    }
}

TEST(MacAudioRouteInspector, CapturesWithoutAnyAudioDevice)
{
    // Captured before the skip, so the call itself runs on every machine and only the expectations
    // need one without devices.
    const MacAudioRouteSnapshot route = MacAudioRouteInspector::capture();
    if (!QMediaDevices::audioOutputs().isEmpty() || !QMediaDevices::audioInputs().isEmpty())
        GTEST_SKIP() << "this machine has audio devices";
    EXPECT_FALSE(route.usableInput());
    EXPECT_EQ(route.inputDescription(), QStringLiteral("No microphone input device detected"));
    EXPECT_EQ(route.outputDescription(), QStringLiteral("Playback output: No default audio output reported"));
}

} // namespace
