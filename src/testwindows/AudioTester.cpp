#include "testwindows/AudioTester.h"

#include "testwindows/DeviceError.h"
#include "testwindows/SystemAudioDevices.h"

#include <QAudioSink>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <set>

namespace VarneloRecovery::AudioTester {

namespace {

    // How often the output device's presence is looked at while the tones play.
    constexpr int deviceCheckMs = 250;
    // How much sound the output is asked to keep queued ahead of the speakers: a busy machine
    // may hold up this thread or the sound server for a good part of a second, and the tones
    // play on without a gap meanwhile. A stop still silences them at once, as it drops
    // whatever is queued.
    constexpr qint64 queuedAheadUs = 1000000;

    DeviceError bufferError()
    {
        return DeviceError(errorDomain, bufferErrorCode, QStringLiteral("Audio buffer creation failed."));
    }

    // The audio output's own failures, worded for the technician. No closing full
    // stop: the window puts the description inside its own sentence.
    DeviceError outputError(QAudio::Error error)
    {
        QString text;
        switch (error) {
        case QAudio::OpenError:
            text = QStringLiteral("The audio output device could not be opened");
            break;
        case QAudio::IOError:
            text = QStringLiteral("Audio could not be written to the output device");
            break;
        case QAudio::UnderrunError:
            text = QStringLiteral("The audio output ran out of data");
            break;
        case QAudio::FatalError:
        case QAudio::NoError:
            text = QStringLiteral("The audio output stopped with a fatal error");
            break;
        }
        return DeviceError(QStringLiteral("QAudio"), int(error), text);
    }

    // The sequence, then silence for as long as the output reads. The output reads only
    // as fast as the sound server takes sound from it, so what it has read says how far
    // the server has come, however late it runs; and stopping it once the server has gone
    // past the sequence cuts nothing but silence.
    class SequenceThenSilence final : public QIODevice {
    public:
        explicit SequenceThenSilence(const QByteArray& sequence)
            : m_sequence(sequence)
        {
        }

        bool isSequential() const override { return true; }
        // Never at its end, as it never runs out. The Linux output drains a stream whose
        // source says it is at its end when the sound server runs short, and reports that
        // drain to the sink from the server's thread even after the sink has been stopped and
        // freed; an endless source is never drained so, and nothing calls the sink once it
        // has stopped. Called from the server's thread: it reads nothing.
        bool atEnd() const override { return false; }

        // Called after each read, with every byte read so far.
        std::function<void(qint64)> onRead;

    protected:
        qint64 readData(char* data, qint64 maxSize) override
        {
            const qint64 fromSequence = std::clamp<qint64>(m_sequence.size() - m_read, 0, maxSize);
            std::memcpy(data, m_sequence.constData() + m_read, std::size_t(fromSequence));
            std::memset(data + fromSequence, 0, std::size_t(maxSize - fromSequence));
            m_read += maxSize;
            if (onRead)
                onRead(m_read);
            return maxSize;
        }
        qint64 writeData(const char*, qint64) override { return -1; }

    private:
        const QByteArray& m_sequence;
        qint64 m_read = 0;
    };

} // namespace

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
    format.setChannelConfig(QAudioFormat::ChannelConfigStereo);
    return format;
}

QByteArray interleaved(const ToneSequence& sequence)
{
    const std::size_t frames = std::min(sequence.left.size(), sequence.right.size());
    QByteArray bytes;
    try {
        const std::size_t byteCount = frames * channelCount * sizeof(float);
        bytes.resize(qsizetype(byteCount));
    } catch (const std::bad_alloc&) {
        throw bufferError();
    }
    auto* out = reinterpret_cast<float*>(bytes.data());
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
    if (m_loop)
        QMetaObject::invokeMethod(
            m_loop, [loop = m_loop] { loop->quit(); }, Qt::QueuedConnection);
}

bool ToneStop::requested() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

// Makes one playing sequence reachable by its stop and by stopAll() for as long as
// its loop exists.
class PlayingSequence {
public:
    PlayingSequence(ToneStop& stop, QEventLoop& loop)
        : m_stop(stop)
    {
        std::lock_guard all(playingMutex());
        playing().insert(&stop);
        std::lock_guard lock(stop.m_mutex);
        stop.m_loop = &loop;
    }
    ~PlayingSequence()
    {
        std::lock_guard all(playingMutex());
        playing().erase(&m_stop);
        std::lock_guard lock(m_stop.m_mutex);
        m_stop.m_loop = nullptr;
    }
    PlayingSequence(const PlayingSequence&) = delete;
    PlayingSequence& operator=(const PlayingSequence&) = delete;

    static void stopAll()
    {
        std::lock_guard all(playingMutex());
        for (ToneStop* stop : playing())
            stop->request();
    }

private:
    static std::mutex& playingMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::set<ToneStop*>& playing()
    {
        static std::set<ToneStop*> stops;
        return stops;
    }

    ToneStop& m_stop;
};

void stopAll() { PlayingSequence::stopAll(); }

void playSequence(ToneStop* stop)
{
    ToneStop ownStop;
    ToneStop& token = stop ? *stop : ownStop;

    const QAudioFormat format = sequenceFormat();
    if (!format.isValid())
        throw bufferError();
    QByteArray pcm = interleaved(makeSequence());

    // Decided before any sink exists: the sink misbehaves without a device.
    const QAudioDevice device = SystemAudioDevices::defaultAudioOutput();
    if (device.isNull())
        throw outputError(QAudio::OpenError);

    // Unbuffered, so that every read is one the output asked for.
    SequenceThenSilence source(pcm);
    source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    // The sink delivers its progress through this thread's event loop, so the wait
    // runs a local loop instead of blocking on a semaphore.
    QEventLoop loop;
    const PlayingSequence reachable(token, loop);
    enum class End { none, played, failed, deviceLost, timedOut };
    End end = End::none;
    QAudio::Error failure = QAudio::NoError;
    const auto finish = [&](End how) {
        if (end == End::none)
            end = how;
        loop.quit();
    };
    // How much silence the output must have read after the sequence before it may stop:
    // what it holds ahead of the server (its buffer, known once the sink has started), and
    // what the device may hold behind the server: at most the whole length asked for (the
    // server splits it between the stream and the device), at least as much as the stream's
    // part, and never less than a tenth of a second.
    qint64 silenceAfter = 0;
    source.onRead = [&](qint64 read) {
        if (silenceAfter > 0 && read >= pcm.size() + silenceAfter)
            finish(End::played);
    };
    // Declared after what its handlers use, so that it goes first.
    QAudioSink sink(device, format);
    sink.setVolume(mixerVolume);
    const qint64 askedBuffer = format.bytesForDuration(queuedAheadUs);
    sink.setBufferSize(askedBuffer);
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
        if (state == QAudio::StoppedState) {
            // Only this function stops the sink, after the loop: a stop now is the
            // output giving up, whatever it had taken.
            failure = sink.error();
            finish(End::failed);
        }
    });
    // The output reports no error when its device goes away while it plays: it
    // goes on taking the sound into nothing, and the device list sends no change
    // to this thread. So the list is looked at while the tones play.
    const auto deviceGone = [&] { return !QMediaDevices::audioOutputs().contains(device); };
    QTimer deviceCheck;
    QObject::connect(&deviceCheck, &QTimer::timeout, &loop, [&] {
        if (deviceGone())
            finish(End::deviceLost);
    });
    deviceCheck.start(deviceCheckMs);
    sink.start(&source);
    if (sink.error() != QAudio::NoError && sink.state() == QAudio::StoppedState)
        throw outputError(sink.error());
    const qint64 buffer = sink.bufferSize();
    silenceAfter = std::max<qint64>({ buffer + std::max(buffer, askedBuffer), format.bytesForDuration(100000) });

    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { finish(End::timedOut); });
    deadline.start(playbackWaitMs);
    // A stop requested before this point has no loop to quit yet.
    if (end == End::none && !token.requested())
        loop.exec();
    sink.stop();

    if (end == End::played && deviceGone())
        end = End::deviceLost;
    if (end == End::played)
        return;
    if (token.requested())
        throw DeviceError(
            errorDomain, stoppedErrorCode, QStringLiteral("The tone sequence was stopped before it ended"));
    if (end == End::timedOut)
        throw DeviceError(
            errorDomain, timeoutErrorCode, QStringLiteral("The audio output did not finish playing within 8 seconds"));
    if (end == End::deviceLost)
        throw DeviceError(QStringLiteral("QAudio"), int(QAudio::IOError),
            QStringLiteral("The audio output device was lost while playing"));
    throw outputError(failure);
}

} // namespace VarneloRecovery::AudioTester
