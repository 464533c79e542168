// The tone sequence through Qt Multimedia's audio output, which follows the system's devices
// on macOS.
#include "testwindows/AudioTester.h"

#include "testwindows/AudioTesterPlaying.h"
#include "testwindows/SystemAudioDevices.h"

#include <QAudioSink>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>

namespace VarneloRecovery::AudioTester {

namespace {

    // How often the output device's presence is looked at while the tones play.
    constexpr int deviceCheckMs = 250;
    // How much sound the output is asked to keep queued ahead of the speakers: a busy machine
    // may hold up this thread or the sound server for a good part of a second, and the tones
    // play on without a gap meanwhile. A stop still silences them at once, as it drops
    // whatever is queued.
    constexpr qint64 queuedAheadUs = 1000000;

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
    const PlayingSequence reachable(token, [&loop] {
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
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
    // to this thread. So the list is looked at while the tones play. A device is the
    // same device by its id: the list's devices also carry the default mark, which
    // moves to another device when one is plugged in and is no loss.
    const auto deviceGone = [&] {
        const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
        return std::none_of(
            outputs.cbegin(), outputs.cend(), [&](const QAudioDevice& output) { return output.id() == device.id(); });
    };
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
        throw stoppedError();
    if (end == End::timedOut)
        throw timedOutError();
    if (end == End::deviceLost)
        throw outputLostError();
    throw outputError(failure);
}

} // namespace VarneloRecovery::AudioTester
