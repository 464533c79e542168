/*
 * Records the default microphone into an AAC file through QMediaRecorder, while a separate
 * QAudioSource on the default input feeds the level meter. record() starts the recorder first and
 * opens the level source only once that has worked; without a level source the recording still
 * goes on. stop() ends the level source, then the recorder, and its callback waits for
 * StoppedState unless the recorder is there already. Failure and stop callbacks are queued on this
 * object's event loop, so neither runs inside the call that caused it.
 */
#include "testwindows/MicrophoneRecorder.h"

#include "testwindows/InputLevelMeter.h"
#include "testwindows/MicrophoneErrors.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioSource>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>

namespace VarneloRecovery {

namespace {

    QMediaFormat aacInMpeg4()
    {
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        return format;
    }

    // Qt Multimedia's recorder, with the level taken from the same input beside it.
    class QtMicrophoneRecorder final : public QObject, public MicrophoneRecorder {
    public:
        QtMicrophoneRecorder()
        {
            // The callback is moved out before it is queued, so a second StoppedState cannot
            // deliver it twice. A recorder that stops before stop() was called finds m_stopped
            // empty, and nothing is reported from here.
            connect(
                &m_recorder, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
                    if (state == QMediaRecorder::StoppedState && m_stopped)
                        later(std::exchange(m_stopped, {}));
                });
        }

        // The recorder goes first (declared last) and stops its encoder as it goes, so
        // no late write follows.
        ~QtMicrophoneRecorder() override
        {
            m_stopped = {};
            if (m_source)
                m_source->stop();
        }

        // Qt's recorder cannot end on a sample of its own: the recording goes on until stop().
        void record(const QString& path, double, std::function<void(const QString&)> failed) override
        {
            const std::optional<QString> failure = start(path);
            if (failure) {
                later([failed = std::move(failed), reason = *failure] { failed(reason); });
                return;
            }
            // Set once and not cleared: hasStarted() stays true after stop(), while isRecording()
            // follows the recorder's state.
            m_started = true;
            startLevel();
        }

        bool isRecording() const override { return m_recorder.recorderState() == QMediaRecorder::RecordingState; }

        bool hasStarted() const override { return m_started; }

        // The recorder counts in milliseconds: 2500 becomes 2.5 seconds.
        double capturedSeconds() const override { return double(m_recorder.duration()) / 1000.0; }

        float averagePower() override { return m_level.averagePower(); }

        void stop(std::function<void()> stopped) override
        {
            if (m_source)
                m_source->stop();
            // A recorder already stopped sends no further state change to wait for, so the
            // callback is queued directly.
            if (m_recorder.recorderState() == QMediaRecorder::StoppedState) {
                later(std::move(stopped));
                return;
            }
            // Stored before the recorder is told to stop, as the state change may arrive from
            // within that call.
            m_stopped = std::move(stopped);
            m_recorder.stop();
        }

    private:
        std::optional<QString> start(const QString& path)
        {
            // Checked first: without an AAC encoder the recorder would silently write
            // another codec into the .m4a file.
            if (!aacInMpeg4().isSupported(QMediaFormat::Encode))
                return MicrophoneErrors::notRecording().description();
            // The platform's writer refuses to write over a file.
            QFile::remove(path);
            m_input.setDevice(QMediaDevices::defaultAudioInput());
            m_session.setAudioInput(&m_input);
            m_session.setRecorder(&m_recorder);
            m_recorder.setMediaFormat(aacInMpeg4());
            m_recorder.setAudioChannelCount(1);
            m_recorder.setAudioSampleRate(44100);
            m_recorder.setQuality(QMediaRecorder::HighQuality);
            m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
            m_recorder.record();
            // An error without a text falls through to the state check below, which gives the
            // general reason if nothing is being recorded.
            if (m_recorder.error() != QMediaRecorder::NoError && !m_recorder.errorString().isEmpty())
                return m_recorder.errorString();
            // The recorder may settle on another location than the one asked for. That counts as a
            // failure, since the caller knows only its own path.
            if (m_recorder.recorderState() != QMediaRecorder::RecordingState
                || m_recorder.actualLocation() != QUrl::fromLocalFile(path))
                return MicrophoneErrors::notRecording().description();
            return std::nullopt;
        }

        // A level that cannot be heard stays at the floor.
        void startLevel()
        {
            const QAudioDevice device = QMediaDevices::defaultAudioInput();
            if (device.isNull())
                return;
            QAudioFormat format;
            format.setSampleRate(44100);
            format.setChannelCount(1);
            format.setSampleFormat(QAudioFormat::Int16);
            // An input that cannot give 44100 Hz mono Int16 is read in its preferred format
            // instead. The meter is therefore handed the source's format with each block, not
            // these values.
            if (!device.isFormatSupported(format))
                format = device.preferredFormat();
            m_source = std::make_unique<QAudioSource>(device, format);
            QIODevice* input = m_source->start();
            if (!input)
                return;
            connect(input, &QIODevice::readyRead, this,
                [this, input] { m_level.add(input->readAll(), m_source->format()); });
        }

        // Dropped with this object when it goes first.
        void later(std::function<void()> block)
        {
            QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
        }

        bool m_started = false;
        InputLevelMeter m_level;
        // Empty until a recording has started with a default input present, so it is checked
        // before use.
        std::unique_ptr<QAudioSource> m_source;
        QMediaCaptureSession m_session;
        QAudioInput m_input;
        QMediaRecorder m_recorder;
        std::function<void()> m_stopped;
    };

} // namespace

std::unique_ptr<MicrophoneRecorder> MicrophoneRecorder::system(QThreadPool&)
{
    return std::make_unique<QtMicrophoneRecorder>();
}

void MicrophoneRecorder::prepareSystem() { }

} // namespace VarneloRecovery
