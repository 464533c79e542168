#include "testwindows/RecordingPlayer.h"

#include "testwindows/MicrophoneErrors.h"
#include "testwindows/RecordingFile.h"
#include "testwindows/linux/GStreamerOwnedLinux.h"
#include "testwindows/linux/GStreamerPipelineLinux.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>

namespace VarneloRecovery {

namespace {

    // The flags of playbin that ask for sound only, its volume set inside the pipeline.
    constexpr guint playSoundOnly = 0x02 | 0x10;
    // How long a start waits at a time before it asks whether it is still wanted.
    constexpr GstClockTime prerollWait = 50 * GST_MSECOND;
    // How much of the recording the output may queue before its first sample is due.
    constexpr GstClockTime startAhead = 500 * GST_MSECOND;
    // More than a recording lasts.
    constexpr gint64 queuedAheadUs = 6000000;

    // The file through the default output. Playing starts only once the start of the recording
    // waits in the output, which then plays it on its own clock: the recording is heard from
    // its first moment.
    GStreamerPipeline::Started startPlaying(const QByteArray& file, const GStreamerPipeline::Abandoned& abandoned)
    {
        const QString noReason = MicrophoneErrors::notPlaying().description();
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return { nullptr, noReason };
        const GStreamerOwned::Text uri(gst_filename_to_uri(file.constData(), nullptr));
        GStreamerOwned::Pipeline pipeline
            = GStreamerOwned::pipeline(gst_element_factory_make("playbin", "recordingPlayback"));
        const GStreamerOwned::Object<GstElement> output = GStreamerOwned::element("pulsesink");
        if (!uri || !pipeline || !output)
            return { nullptr, noReason };
        // The whole recording (five seconds) may wait in the output, not the usual fifth of a
        // second: it is decoded in a moment, and once it is queued no busy machine can keep it
        // from the speakers, whatever it does to the program's threads. It still plays at its own
        // pace, and a stop drops what waits.
        g_object_set(output.get(), "buffer-time", queuedAheadUs, nullptr);
        g_object_set(pipeline.get(), "uri", uri.get(), "audio-sink", output.get(), "flags", playSoundOnly, "volume",
            1.0, nullptr);
        // The output's clock runs from PLAYING, and its server plays whatever it holds by then
        // (it waits for nothing): the first sample is due only this long after, so that a busy
        // machine has the time to queue the start of the recording before it is due, rather
        // than the output dropping what came too late.
        gst_pipeline_set_latency(GST_PIPELINE(pipeline.get()), startAhead);
        if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
            return GStreamerPipeline::failed(std::move(pipeline), noReason);
        for (;;) {
            const GstStateChangeReturn prerolled = gst_element_get_state(pipeline.get(), nullptr, nullptr, prerollWait);
            if (prerolled == GST_STATE_CHANGE_FAILURE)
                return GStreamerPipeline::failed(std::move(pipeline), noReason);
            if (prerolled != GST_STATE_CHANGE_ASYNC)
                break;
            // Ended by the caller.
            if (abandoned())
                return { std::move(pipeline), {} };
        }
        if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return GStreamerPipeline::failed(std::move(pipeline), noReason);
        return { std::move(pipeline), {} };
    }

    class GStreamerRecordingPlayer final : public RecordingPlayer {
    public:
        explicit GStreamerRecordingPlayer(QThreadPool& pool)
            : m_pipeline(pool)
        {
        }

        void play(const QString& path, std::function<void(const QString&)> failed,
            std::function<void(bool)> finished) override
        {
            if (m_used)
                return;
            const std::optional<double> duration = RecordingFile::inspect(path).durationSeconds;
            if (QMediaDevices::defaultAudioOutput().isNull() || !duration)
                throw MicrophoneErrors::notPlaying();
            m_used = true;
            m_duration = *duration;
            m_playing = true;
            m_failed = std::move(failed);
            m_finished = std::move(finished);
            m_pipeline.start(
                [file = QFile::encodeName(path)](
                    const GStreamerPipeline::Abandoned& abandoned) { return startPlaying(file, abandoned); },
                {},
                [this](const std::optional<QString>& failure) {
                    if (!failure || !m_playing)
                        return;
                    m_playing = false;
                    m_finished = {};
                    if (std::function<void(const QString&)> failed = std::exchange(m_failed, {}))
                        failed(*failure);
                },
                [this](const std::optional<QString>& error) {
                    if (!m_playing)
                        return;
                    m_playing = false;
                    m_failed = {};
                    if (std::function<void(bool)> finished = std::exchange(m_finished, {}))
                        finished(!error);
                });
        }

        double duration() const override { return m_duration; }

        bool isPlaying() const override { return m_playing; }

        void stop() override
        {
            m_playing = false;
            m_failed = {};
            m_finished = {};
            m_pipeline.stop();
        }

    private:
        bool m_used = false;
        bool m_playing = false;
        double m_duration = 0;
        std::function<void(const QString&)> m_failed;
        std::function<void(bool)> m_finished;
        // Declared last, so that it goes first: nothing it calls back reaches a field gone.
        GStreamerPipeline m_pipeline;
    };

} // namespace

std::unique_ptr<RecordingPlayer> RecordingPlayer::system(QThreadPool& pool)
{
    return std::make_unique<GStreamerRecordingPlayer>(pool);
}

} // namespace VarneloRecovery
