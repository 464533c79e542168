#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <functional>
#include <mutex>
#include <vector>

namespace VarneloRecovery::AudioTester {

inline constexpr int sampleRate = 48000;
inline constexpr int channelCount = 2;
// 4.2 s at 48 kHz.
inline constexpr int frameCount = 201600;
inline constexpr double mixerVolume = 0.75;
// The longest the caller is kept waiting for the end of playback.
inline constexpr int playbackWaitMs = 8000;

inline const QString errorDomain = QStringLiteral("Varnelo");
inline constexpr int bufferErrorCode = 2;
inline constexpr int timeoutErrorCode = 3;
inline constexpr int stoppedErrorCode = 4;

// The whole test signal, one channel per list (left, right), computed before
// anything plays.
struct ToneSequence {
    std::vector<float> left;
    std::vector<float> right;
};

// Low sweep on both channels, high sweep on both, then a 700 Hz tone left only
// and right only. Throws DeviceError("Varnelo", 2) when memory for it cannot be had.
ToneSequence makeSequence();

// 32-bit float, 48 kHz, stereo.
QAudioFormat sequenceFormat();

// The two channels interleaved frame by frame, as an audio sink takes them.
QByteArray interleaved(const ToneSequence& sequence);

// Ends one tone sequence before its time. request() may be called from any
// thread, at any moment and more than once: before the sequence starts (it then
// plays nothing), while it plays (its output stops within milliseconds and
// playSequence() throws the "stopped" error) or after it has ended (no effect).
// The object must outlive the playSequence() call it is given to.
class ToneStop {
public:
    void request();
    bool requested() const;

private:
    friend class PlayingSequence;
    mutable std::mutex m_mutex;
    bool m_requested = false;
    // Wakes the wait of the sequence now playing with this stop, if any.
    std::function<void()> m_wake;
};

// Plays the sequence once through the default output and blocks until it has been
// played to its end. Throws DeviceError: "Varnelo" code 2 when the buffer cannot be
// made, code 3 when the output has not played it all within 8 s of its start, code 4
// when it was stopped (through `stop` or stopAll()); the output's own failure when
// there is no output, it does not start or it fails while playing, and outputLost()
// when the output goes away (the only one or not) before the sound has played out on
// it. Only a normal return means the tones were played, on the output they started on.
// The output is the one that was the default at the start, known by its id: a change of
// the default meanwhile is no loss. Never call it on the main thread.
void playSequence(ToneStop* stop = nullptr);

// "The audio output device was lost while playing".
QString outputLostText();

// Stops every tone sequence playing at this moment, as ToneStop::request() does;
// sequences started later play as usual. Any thread; returns at once. For quitting
// the program without waiting for tones to end.
void stopAll();

} // namespace VarneloRecovery::AudioTester
