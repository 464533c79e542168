/*
 * Checks the decibel figures worked out from raw audio bytes. Sample vectors are turned into byte
 * arrays and added to a fresh sum along with their format, and the result is compared within a
 * small tolerance. A second test checks how many samples are counted when the data ends inside a
 * frame.
 */
#include "testwindows/InputLevelMeter.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace VarneloRecovery;

namespace {

QAudioFormat format(QAudioFormat::SampleFormat sampleFormat, int channels)
{
    QAudioFormat result;
    result.setSampleRate(44100);
    result.setChannelCount(channels);
    result.setSampleFormat(sampleFormat);
    return result;
}

// Makes a deep copy in the machine's byte order, so the temporary vectors in the case table may go
// away afterwards.
template <typename Sample> QByteArray bytesOf(const std::vector<Sample>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(Sample)));
}

} // namespace

TEST(InputLevelMeter, AveragePowerOfChannelZeroInDecibels)
{
    struct Case {
        const char* name;
        QByteArray frames;
        QAudioFormat format;
        float db;
    };
    const float full = 1.0f;
    // Turns decibels back into an amplitude: 10^(-2.5) is about 0.00316. Alternating its sign
    // leaves the mean square, and so the level, unchanged.
    const float at50 = std::pow(10.0f, -50.0f / 20.0f);
    // Levels are relative to full scale. 3277 / 32768 is about 0.1, which is -20 dB, and 2^30 out
    // of 2^31 is 0.5, or -6.02 dB. Silence has no finite level, so -160 is expected.
    const Case cases[] = {
        { "nothing heard", {}, format(QAudioFormat::Float, 1), -160.0f },
        { "digital silence", bytesOf(std::vector<qint16>(100, 0)), format(QAudioFormat::Int16, 1), -160.0f },
        { "full-scale square wave", bytesOf(std::vector<float> { full, -full, full, -full }),
            format(QAudioFormat::Float, 1), 0.0f },
        { "a steady -50 dBFS", bytesOf(std::vector<float> { at50, -at50 }), format(QAudioFormat::Float, 1), -50.0f },
        // Only the left channel counts: the loud right one is ignored.
        { "left quiet, right loud", bytesOf(std::vector<qint16> { 3277, 32767, -3277, -32767 }),
            format(QAudioFormat::Int16, 2), -20.0f },
        { "32-bit integers at half scale", bytesOf(std::vector<qint32> { 1 << 30, -(1 << 30) }),
            format(QAudioFormat::Int32, 1), -6.02f },
        { "unsigned 8-bit at its middle", QByteArray(64, char(128)), format(QAudioFormat::UInt8, 1), -160.0f },
        { "a broken float sample counts as silence", bytesOf(std::vector<float> { NAN, INFINITY }),
            format(QAudioFormat::Float, 1), -160.0f },
    };
    for (const Case& c : cases) {
        PowerSum sum;
        sum.add(c.frames, c.format);
        EXPECT_NEAR(sum.averagePowerDb(), c.db, 0.05) << c.name;
    }
}

TEST(InputLevelMeter, PartialFramesAreLeftOut)
{
    PowerSum sum;
    // Three 16-bit samples are 6 bytes, cut here to 5. A stereo frame needs 4, so one whole frame
    // remains, giving one sample of channel zero; the fifth byte is dropped.
    sum.add(bytesOf(std::vector<qint16> { 16384, 0, 1 }).left(5), format(QAudioFormat::Int16, 2));
    EXPECT_EQ(sum.samples, 1);
}
