/*
 * Generates a stereo test tone sequence in memory, packs it for the audio output and lets other
 * threads stop a playback under way. makeSequence() computes the two channels and interleaved()
 * merges them into the sample layout that sequenceFormat() describes, so these must change
 * together. A PlayingSequence registers its ToneStop in a process-wide set for as long as it
 * lives, which is how stopAll() finds it. Locks are taken in one order, the set's mutex first and
 * then the stop's own.
 */
#include "testwindows/AudioTester.h"

#include "testwindows/AudioTesterPlaying.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>
#include <utility>

namespace VarneloRecovery::AudioTester {

DeviceError bufferError()
{
    return DeviceError(errorDomain, bufferErrorCode, QStringLiteral("Audio buffer creation failed."));
}

DeviceError stoppedError()
{
    return DeviceError(errorDomain, stoppedErrorCode, QStringLiteral("The tone sequence was stopped before it ended"));
}

DeviceError timedOutError()
{
    return DeviceError(
        errorDomain, timeoutErrorCode, QStringLiteral("The audio output did not finish playing within 8 seconds"));
}

QString outputLostText() { return QStringLiteral("The audio output device was lost while playing"); }

DeviceError outputLostError() { return DeviceError(QStringLiteral("AudioOutput"), 1, outputLostText()); }

ToneSequence makeSequence()
{
    ToneSequence sequence;
    try {
        sequence.left.assign(frameCount, 0.0f);
        sequence.right.assign(frameCount, 0.0f);
    } catch (const std::bad_alloc&) {
        throw bufferError();
    }

    // Kept exactly as written (2π as π + π, products left to right) so that every
    // segment starts on an exact zero; the sweeps multiply the running frequency by
    // the elapsed time rather than integrating it, which doubles the sounding rise.
    const double twoPi = M_PI + M_PI;
    for (int i = 0; i < frameCount; ++i) {
        const double t = double(i) / double(sampleRate);
        double left = 0;
        double right = 0;
        // Both channels sweep first, then 700 Hz sounds on the left alone and on the right alone.
        // The first sweep's sounding frequency ends at 120 + 2 * 780 = 1680 Hz, the second's at
        // 900 + 2 * 5600 = 12100 Hz. The segments also end on whole cycles (900 * 1.4 = 1260, 6500
        // * 1.4 = 9100, 700 * 0.7 = 490), so they join without a jump.
        if (t < 1.4) {
            const double f1 = 120 + 780 * (t / 1.4);
            left = right = 0.22 * std::sin(twoPi * f1 * t);
        } else if (t < 2.8) {
            const double u = t - 1.4;
            const double f2 = 900 + 5600 * (u / 1.4);
            left = right = 0.17 * std::sin(twoPi * f2 * u);
        } else if (t < 3.5) {
            left = 0.23 * std::sin(twoPi * 700 * (t - 2.8));
        } else {
            right = 0.23 * std::sin(twoPi * 700 * (t - 3.5));
        }
        sequence.left[i] = float(left);
        sequence.right[i] = float(right);
    }
    return sequence;
}

QAudioFormat sequenceFormat()
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channelCount);
    format.setSampleFormat(QAudioFormat::Float);
    // Set after the channel count, because setChannelCount() resets the channel configuration.
    format.setChannelConfig(QAudioFormat::ChannelConfigStereo);
    return format;
}

QByteArray interleaved(const ToneSequence& sequence)
{
    // The shorter channel sets the length, so unequal channels are cut rather than read past their
    // end.
    const std::size_t frames = std::min(sequence.left.size(), sequence.right.size());
    QByteArray bytes;
    try {
        const std::size_t byteCount = frames * channelCount * sizeof(float);
        bytes.resize(qsizetype(byteCount));
    } catch (const std::bad_alloc&) {
        throw bufferError();
    }
    auto* out = reinterpret_cast<float*>(bytes.data());
    // Each frame takes two floats, left then right, so the buffer size above relies on
    // channelCount being 2.
    for (std::size_t i = 0; i < frames; ++i) {
        out[2 * i] = sequence.left[i];
        out[2 * i + 1] = sequence.right[i];
    }
    return bytes;
}

void ToneStop::request()
{
    std::lock_guard lock(m_mutex);
    m_requested = true;
    // Called with the mutex held, so the destructor of PlayingSequence cannot clear the callback
    // while it runs. The callback must therefore not create or destroy a PlayingSequence for this
    // stop.
    if (m_wake)
        m_wake();
}

bool ToneStop::requested() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

namespace {

    std::mutex& playingMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    std::set<ToneStop*>& playing()
    {
        static std::set<ToneStop*> stops;
        return stops;
    }

} // namespace

// The stop must outlive this object and belong to one PlayingSequence at a time, since a second
// would replace the callback. A request made earlier does not trigger the new callback; it shows
// only through requested().
PlayingSequence::PlayingSequence(ToneStop& stop, std::function<void()> wake)
    : m_stop(stop)
{
    std::lock_guard all(playingMutex());
    playing().insert(&stop);
    std::lock_guard lock(stop.m_mutex);
    stop.m_wake = std::move(wake);
}

// Waits for a stopAll() in progress, then removes both the entry and the callback, so neither is
// used once this returns.
PlayingSequence::~PlayingSequence()
{
    std::lock_guard all(playingMutex());
    playing().erase(&m_stop);
    std::lock_guard lock(m_stop.m_mutex);
    m_stop.m_wake = {};
}

// Callbacks run here with the set's mutex held as well, so one that creates or destroys any
// PlayingSequence, or waits for a thread doing so, would deadlock.
void PlayingSequence::stopAll()
{
    std::lock_guard all(playingMutex());
    for (ToneStop* stop : playing())
        stop->request();
}

void stopAll() { PlayingSequence::stopAll(); }

} // namespace VarneloRecovery::AudioTester
