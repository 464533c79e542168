/*
 * Measures loudness by adding up squared samples and turning their mean into decibels. The thread
 * that carries the audio calls add(), the reader calls averagePower(), which empties the sum for
 * the next interval; one mutex guards the sum and the last reading.
 */
#include "testwindows/InputLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VarneloRecovery {

namespace {

    double sampleAt(const char* data, QAudioFormat::SampleFormat format)
    {
        switch (format) {
        case QAudioFormat::UInt8:
            // Unsigned 8-bit sound rests at 128: 0 becomes -1.0, 128 becomes 0.0.
            return (double(static_cast<unsigned char>(*data)) - 128.0) / 128.0;
        case QAudioFormat::Int16: {
            qint16 value;
            // Copied because the bytes may not be aligned for the type.
            std::memcpy(&value, data, sizeof value);
            return double(value) / 32768.0;
        }
        case QAudioFormat::Int32: {
            qint32 value;
            std::memcpy(&value, data, sizeof value);
            return double(value) / 2147483648.0;
        }
        case QAudioFormat::Float: {
            float value;
            std::memcpy(&value, data, sizeof value);
            // One NaN or infinity would spoil the whole sum, so it counts as silence.
            return std::isfinite(value) ? double(value) : 0.0;
        }
        case QAudioFormat::Unknown:
        case QAudioFormat::NSampleFormats:
            break;
        }
        return 0.0;
    }

} // namespace

void PowerSum::add(QByteArrayView frames, const QAudioFormat& format)
{
    const int frameBytes = format.bytesPerFrame();
    // A frame size of zero would keep the loop below from advancing.
    if (frameBytes <= 0)
        return;
    // Reads the first sample of each frame, and leaves out an incomplete frame at the end.
    for (qsizetype at = 0; at + frameBytes <= frames.size(); at += frameBytes) {
        const double sample = sampleAt(frames.data() + at, format.sampleFormat());
        squares += sample * sample;
        ++samples;
    }
}

float PowerSum::averagePowerDb() const
{
    // Avoids a division by zero and the logarithm of zero.
    if (samples <= 0 || squares <= 0)
        return InputLevelMeter::floorDb;
    const double db = 20.0 * std::log10(std::sqrt(squares / double(samples)));
    return float(std::max(db, double(InputLevelMeter::floorDb)));
}

int InputLevelMeter::meterReading(float powerDb)
{
    constexpr double gain = 240;
    constexpr double ceiling = 100;
    // For example, -20 dB is an amplitude of 0.1 and reads 24; 0 dB would be 240 and is capped at
    // 100.
    return int(std::lround(std::min(ceiling, std::max(0.0, std::pow(10.0, double(powerDb) / 20.0) * gain))));
}

void InputLevelMeter::add(QByteArrayView frames, const QAudioFormat& format)
{
    std::lock_guard lock(m_mutex);
    m_sum.add(frames, format);
}

float InputLevelMeter::averagePower()
{
    std::lock_guard lock(m_mutex);
    if (m_sum.samples > 0) {
        m_last = m_sum.averagePowerDb();
        m_sum = {};
    }
    return m_last;
}

} // namespace VarneloRecovery
