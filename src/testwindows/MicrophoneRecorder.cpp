#include "testwindows/MicrophoneRecorder.h"

#include "testwindows/MicrophoneErrors.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCoreApplication>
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

    // GStreamer's only AAC encoder here (libav's) ships with no rank, and encoders
    // without one are never chosen: neither Qt's list of encodable formats nor the
    // recorder would find AAC. Rank it before GStreamer starts, which is later than
    // the application object; ranks the user set stay as they are.
    void rankTheAacEncoder()
    {
        if (!qEnvironmentVariableIsSet("GST_PLUGIN_FEATURE_RANK"))
            qputenv("GST_PLUGIN_FEATURE_RANK", "avenc_aac:MARGINAL");
    }
    Q_COREAPP_STARTUP_FUNCTION(rankTheAacEncoder)

    class SystemMicrophoneRecorder final : public QObject, public MicrophoneRecorder {
    public:
        SystemMicrophoneRecorder()
        {
            connect(
                &m_recorder, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
                    if (state == QMediaRecorder::StoppedState && m_stopped)
                        later(std::exchange(m_stopped, {}));
                });
        }

        // The recorder goes first (declared last) and stops its encoder as it goes, so
        // no late write follows.
        ~SystemMicrophoneRecorder() override { m_stopped = {}; }

        QString record(const QString& path) override
        {
            // Checked first: without an AAC encoder the recorder would silently write
            // another codec into the .m4a file.
            if (!aacInMpeg4().isSupported(QMediaFormat::Encode))
                throw MicrophoneErrors::notRecording();
            m_input.setDevice(QMediaDevices::defaultAudioInput());
            m_session.setAudioInput(&m_input);
            m_session.setRecorder(&m_recorder);
            m_recorder.setMediaFormat(aacInMpeg4());
            m_recorder.setAudioChannelCount(1);
            m_recorder.setAudioSampleRate(44100);
            m_recorder.setQuality(QMediaRecorder::HighQuality);
            m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
            m_recorder.record();
            if (m_recorder.error() != QMediaRecorder::NoError) {
                const QString reason = m_recorder.errorString();
                if (!reason.isEmpty())
                    throw DeviceError(QStringLiteral("QMediaRecorder"), int(m_recorder.error()), reason);
            }
            if (m_recorder.recorderState() != QMediaRecorder::RecordingState)
                throw MicrophoneErrors::notRecording();
            const QUrl written = m_recorder.actualLocation();
            return written.isLocalFile() ? written.toLocalFile() : path;
        }

        bool isRecording() const override { return m_recorder.recorderState() == QMediaRecorder::RecordingState; }

        bool hasCapturedSound() const override { return m_recorder.duration() > 0; }

        void stop(std::function<void()> stopped) override
        {
            if (m_recorder.recorderState() == QMediaRecorder::StoppedState) {
                later(std::move(stopped));
                return;
            }
            m_stopped = std::move(stopped);
            m_recorder.stop();
        }

    private:
        // Dropped with this object when it goes first.
        void later(std::function<void()> block)
        {
            QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
        }

        QMediaCaptureSession m_session;
        QAudioInput m_input;
        QMediaRecorder m_recorder;
        std::function<void()> m_stopped;
    };

} // namespace

std::unique_ptr<MicrophoneRecorder> MicrophoneRecorder::system()
{
    return std::make_unique<SystemMicrophoneRecorder>();
}

} // namespace VarneloRecovery
