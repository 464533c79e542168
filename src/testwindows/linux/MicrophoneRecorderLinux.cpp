#include "testwindows/MicrophoneRecorder.h"

#include "testwindows/InputLevelMeter.h"
#include "testwindows/MicrophoneErrors.h"
#include "testwindows/linux/GStreamerOwnedLinux.h"
#include "testwindows/linux/GStreamerPipelineLinux.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace VarneloRecovery {

namespace {

    constexpr int heardRate = 44100;

    // What the recorder hears, before it is encoded: also what the level is measured on.
    QAudioFormat heardFormat()
    {
        QAudioFormat format;
        format.setSampleRate(heardRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        return format;
    }

    // The sound one recording takes in, on GStreamer's thread, and its level. Its length is
    // counted in the input's own samples and stamped so: however long a busy machine keeps the
    // stream waiting, the recording holds the samples asked for, no more.
    struct Heard {
        explicit Heard(qint64 wanted)
            : wanted(wanted)
        {
        }

        static GstPadProbeReturn take(GstPad*, GstPadProbeInfo* info, gpointer data)
        {
            Heard& heard = **static_cast<std::shared_ptr<Heard>*>(data);
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            const qint64 before = heard.taken;
            if (!buffer)
                return GST_PAD_PROBE_OK;
            if (before >= heard.wanted)
                return GST_PAD_PROBE_DROP;
            const auto frames = qint64(gst_buffer_get_size(buffer) / sizeof(float));
            const qint64 kept = std::min(frames, heard.wanted - before);
            buffer = gst_buffer_make_writable(buffer);
            if (kept < frames)
                gst_buffer_resize(buffer, 0, gssize(kept * qint64(sizeof(float))));
            if (!GST_CLOCK_TIME_IS_VALID(heard.firstTime))
                heard.firstTime = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : 0;
            GST_BUFFER_PTS(buffer)
                = heard.firstTime + gst_util_uint64_scale_int(guint64(before), GST_SECOND, heardRate);
            GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(guint64(kept), GST_SECOND, heardRate);
            if (before > 0)
                GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                heard.level.add(
                    QByteArrayView(reinterpret_cast<const char*>(map.data), qsizetype(map.size)), heardFormat());
                gst_buffer_unmap(buffer, &map);
            }
            heard.taken = before + kept;
            return GST_PAD_PROBE_OK;
        }

        const qint64 wanted;
        std::atomic<qint64> taken = 0;
        // The first sample's time; GStreamer's thread only.
        GstClockTime firstTime = GST_CLOCK_TIME_NONE;
        InputLevelMeter level;
    };

    // The default input, converted to mono at 44100 Hz, AAC in MPEG-4, into the file. The whole
    // pipeline is made before it plays, so that nothing is linked into a running stream: a
    // buffer pushed into an element that is not playing yet stops a live source for good.
    GStreamerPipeline::Started startRecording(
        const QString& path, const std::shared_ptr<Heard>& heard, const GStreamerPipeline::Abandoned& abandoned)
    {
        const QString noReason = MicrophoneErrors::notRecording().description();
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return { nullptr, noReason };
        GStreamerOwned::Pipeline pipeline = GStreamerOwned::pipeline(gst_pipeline_new("microphone"));
        if (!pipeline)
            return { nullptr, noReason };
        const char* const factories[] = { "pulsesrc", "audioconvert", "audioresample", "capsfilter", "audioconvert",
            "avenc_aac", "mp4mux", "filesink" };
        GStreamerOwned::Object<GstElement> elements[std::size(factories)];
        for (std::size_t i = 0; i < std::size(factories); ++i) {
            elements[i] = GStreamerOwned::element(factories[i]);
            // The AAC encoder comes with gstreamer1.0-libav, which may be missing.
            if (!elements[i] || !gst_bin_add(GST_BIN(pipeline.get()), elements[i].get()))
                return GStreamerPipeline::failed(std::move(pipeline), noReason);
        }
        // A second of sound is kept for the pipeline, not the usual fifth: a busy machine
        // can keep it from the processor for that long without a gap in the recording.
        g_object_set(elements[0].get(), "buffer-time", gint64(1000000), nullptr);
        GstElement* const heardAs = elements[3].get();
        const GStreamerOwned::Caps caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout",
            G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, heardRate, "channels", G_TYPE_INT, 1, nullptr));
        g_object_set(heardAs, "caps", caps.get(), nullptr);
        g_object_set(
            elements[std::size(factories) - 1].get(), "location", QFile::encodeName(path).constData(), nullptr);
        for (std::size_t i = 0; i + 1 < std::size(factories); ++i) {
            if (!gst_element_link(elements[i].get(), elements[i + 1].get()))
                return GStreamerPipeline::failed(std::move(pipeline), noReason);
        }
        const GStreamerOwned::Object<GstPad> pad(gst_element_get_static_pad(heardAs, "src"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &Heard::take, new std::shared_ptr<Heard>(heard),
            [](gpointer data) { delete static_cast<std::shared_ptr<Heard>*>(data); });
        // Playing makes the file anew: not for a recorder gone meanwhile, whose file may be
        // deleted already, and whose clean-up may not run before the process ends.
        if (abandoned())
            return GStreamerPipeline::failed(std::move(pipeline), noReason);
        if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return GStreamerPipeline::failed(std::move(pipeline), noReason);
        return { std::move(pipeline), {} };
    }

    class GStreamerMicrophoneRecorder final : public QObject, public MicrophoneRecorder {
    public:
        explicit GStreamerMicrophoneRecorder(QThreadPool& pool)
            : m_pipeline(pool)
        {
        }

        void record(const QString& path, double seconds, std::function<void(const QString&)> failed) override
        {
            if (m_stage != Stage::idle)
                return;
            m_stage = Stage::starting;
            m_failed = std::move(failed);
            m_heard = std::make_shared<Heard>(qint64(std::llround(seconds * heardRate)));
            m_pipeline.start(
                [path, heard = m_heard](
                    const GStreamerPipeline::Abandoned& abandoned) { return startRecording(path, heard, abandoned); },
                // A start that ends after the recorder has gone may have made the file anew.
                [path] { QFile::remove(path); },
                [this](const std::optional<QString>& failure) {
                    // Called from here rather than from a function of the recorder, which the
                    // call may delete.
                    if (std::function<void(const QString&)> failed = started(failure))
                        failed(*failure);
                },
                [this](const std::optional<QString>& error) {
                    // As for the start: the call may delete the recorder.
                    if (std::function<void(const QString&)> failed = streamEnded(error))
                        failed(error->isEmpty() ? MicrophoneErrors::notRecording().description() : *error);
                });
        }

        bool isRecording() const override { return m_stage == Stage::starting || m_stage == Stage::recording; }

        bool hasStarted() const override { return m_started; }

        double capturedSeconds() const override { return m_heard ? double(m_heard->taken) / heardRate : 0.0; }

        float averagePower() override { return m_heard ? m_heard->level.averagePower() : InputLevelMeter::floorDb; }

        void stop(std::function<void()> stopped) override
        {
            m_stopped = std::move(stopped);
            switch (m_stage) {
            case Stage::starting:
                // Ended once the start has come back.
                m_stage = Stage::stopping;
                return;
            case Stage::recording:
                m_stage = Stage::stopping;
                m_pipeline.endStream();
                return;
            case Stage::idle:
            case Stage::stopping:
            case Stage::ended:
                stoppedLater();
                return;
            }
        }

    private:
        enum class Stage { idle, starting, recording, stopping, ended };

        // What to call with the failure, if the start failed and was not stopped meanwhile.
        std::function<void(const QString&)> started(const std::optional<QString>& failure)
        {
            if (failure) {
                const bool stopping = m_stage == Stage::stopping;
                m_stage = Stage::ended;
                if (stopping)
                    stoppedLater();
                return stopping ? std::function<void(const QString&)>() : std::exchange(m_failed, {});
            }
            m_started = true;
            if (m_stage == Stage::stopping)
                m_pipeline.endStream();
            else
                m_stage = Stage::recording;
            return {};
        }

        // A stream that ends or fails before its stop is a recording that stopped by itself;
        // after its stop, the file is as complete as it gets. One that fails before any sound
        // came (a source the sound server refused once it was asked to play) never started:
        // what to call with its error then.
        std::function<void(const QString&)> streamEnded(const std::optional<QString>& error)
        {
            const bool stopping = m_stage == Stage::stopping;
            const bool neverRecorded = error && m_stage == Stage::recording && m_heard->taken == 0;
            m_stage = Stage::ended;
            if (stopping)
                stoppedLater();
            if (!neverRecorded)
                return {};
            m_started = false;
            return std::exchange(m_failed, {});
        }

        // Dropped with this object when it goes first.
        void stoppedLater()
        {
            if (std::function<void()> stopped = std::exchange(m_stopped, {}))
                QMetaObject::invokeMethod(this, std::move(stopped), Qt::QueuedConnection);
        }

        Stage m_stage = Stage::idle;
        bool m_started = false;
        std::shared_ptr<Heard> m_heard;
        std::function<void(const QString&)> m_failed;
        std::function<void()> m_stopped;
        // Declared last, so that it goes first: nothing it calls back reaches a field gone.
        GStreamerPipeline m_pipeline;
    };

} // namespace

std::unique_ptr<MicrophoneRecorder> MicrophoneRecorder::system(QThreadPool& pool)
{
    return std::make_unique<GStreamerMicrophoneRecorder>(pool);
}

void MicrophoneRecorder::prepareSystem()
{
    // The first initialisation reads, or on a first launch builds, the plugin registry.
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return;
    // The plugins of the recording and of its playback, loaded once for the process.
    for (const char* name : { "pulsesrc", "audioconvert", "audioresample", "capsfilter", "avenc_aac", "mp4mux",
             "filesink", "playbin", "pulsesink", "qtdemux", "avdec_aac", "aacparse", "appsrc" }) {
        const GStreamerOwned::Object<GstElementFactory> factory(gst_element_factory_find(name));
        if (factory)
            GStreamerOwned::Object<GstPluginFeature>(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory.get())));
    }
}

} // namespace VarneloRecovery
