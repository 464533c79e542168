#pragma once

#include <QAudioFormat>
#include <QByteArrayView>

#include <mutex>

namespace VarneloRecovery {

// Sums the squares of channel 0's samples, each scaled to -1…1.
struct PowerSum {
    double squares = 0;
    qint64 samples = 0;

    void add(QByteArrayView frames, const QAudioFormat& format);
    // 20·log10 of the root mean square, no lower than the floor; the floor for no samples.
    float averagePowerDb() const;
};

// The level of the sound a recorder takes in: frames are added on whichever thread
// carries them, and read on the main thread.
class InputLevelMeter {
public:
    // The reading of silence, and of no signal at all.
    static constexpr float floorDb = -160.0f;

    // Where a level meter of 0 to 100 stands for an average power in dBFS: the amplitude times
    // 240, so full from about -7.6 dBFS.
    static int meterReading(float powerDb);

    // Any thread.
    void add(QByteArrayView frames, const QAudioFormat& format);
    // The average power of channel 0, in dBFS, of the sound added since the last
    // reading; the last reading again when nothing new arrived, the floor before any.
    float averagePower();

private:
    std::mutex m_mutex;
    PowerSum m_sum;
    float m_last = floorDb;
};

} // namespace VarneloRecovery
