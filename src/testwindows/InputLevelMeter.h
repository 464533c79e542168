#pragma once

#include <QAudioFormat>
#include <QByteArrayView>

#include <memory>

namespace VarneloRecovery {

// The input level while the microphone records: listens to the default input
// beside the recorder. Main thread only.
class InputLevelMeter {
public:
    // The reading of silence, and of no signal at all.
    static constexpr float floorDb = -160.0f;

    virtual ~InputLevelMeter() = default;
    // Starts listening; a meter that cannot listen keeps reading the floor.
    virtual void start() = 0;
    // The average power of channel 0, in dBFS, of the sound heard since the last
    // reading; the last reading again when nothing new arrived.
    virtual float averagePower() = 0;

    // The default input through Qt Multimedia.
    static std::unique_ptr<InputLevelMeter> system();
};

// Sums the squares of channel 0's samples, each scaled to -1…1.
struct PowerSum {
    double squares = 0;
    qint64 samples = 0;

    void add(QByteArrayView frames, const QAudioFormat& format);
    // 20·log10 of the root mean square, no lower than the floor; the floor for no samples.
    float averagePowerDb() const;
};

} // namespace VarneloRecovery
