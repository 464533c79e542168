#include "testwindows/AudioTester.h"

#include "testwindows/DeviceError.h"

#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <new>

namespace VarneloRecovery::AudioTester {

namespace {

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
        bytes.resize(qsizetype(frames * channelCount * sizeof(float)));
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

void playSequence()
{
    const QAudioFormat format = sequenceFormat();
    if (!format.isValid())
        throw bufferError();
    QByteArray pcm = interleaved(makeSequence());

    // Decided before any sink exists: the sink misbehaves without a device.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        throw outputError(QAudio::OpenError);

    QBuffer source(&pcm);
    source.open(QIODevice::ReadOnly);

    // The sink delivers its progress through this thread's event loop, so the wait
    // runs a local loop instead of blocking on a semaphore.
    QEventLoop loop;
    // Idle with the whole buffer taken means the sink holds only its own buffer
    // still to be heard: let that drain before stopping, or the right-channel
    // tone is cut short.
    bool draining = false;
    bool finished = false;
    const auto finish = [&] {
        finished = true;
        loop.quit();
    };
    // Declared after what its handlers use, so that it goes first.
    QAudioSink sink(device, format);
    sink.setVolume(mixerVolume);
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
        if (state == QAudio::StoppedState) {
            finish();
        } else if (state == QAudio::IdleState && source.atEnd() && !draining) {
            draining = true;
            const qsizetype bytesPerMs = qsizetype(format.bytesPerFrame()) * sampleRate / 1000;
            const int drainMs = int(std::min<qsizetype>(sink.bufferSize() / bytesPerMs + 50, 1000));
            QTimer::singleShot(drainMs, &loop, finish);
        }
    });
    sink.start(&source);
    if (sink.error() != QAudio::NoError && sink.state() == QAudio::StoppedState)
        throw outputError(sink.error());

    // A playback that never reports its end counts as played once the wait is over.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, finish);
    deadline.start(playbackWaitMs);
    if (!finished)
        loop.exec();
    sink.stop();
}

} // namespace VarneloRecovery::AudioTester
