#pragma once

#include <QAudioFormat>
#include <QByteArray>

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

// Plays the sequence once through the default output and blocks until it has been
// played or the 8 s wait has run out (which counts as played). Throws DeviceError:
// "Varnelo" code 2 when the buffer cannot be made, or the output's own failure when
// there is no output or it does not start. Never call it on the main thread.
void playSequence();

} // namespace VarneloRecovery::AudioTester
