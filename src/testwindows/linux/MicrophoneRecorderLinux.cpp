#include "testwindows/MicrophoneRecorder.h"

#include "testwindows/InputLevelMeter.h"
#include "testwindows/MicrophoneErrors.h"
#include "utils/MainThreadDelivery.h"

#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace VarneloRecovery {

namespace {

    // How often the pipeline's messages are looked at while it runs.
    constexpr int busPollMs = 20;

    // What the recorder hears, before it is encoded: also what the level is measured on.
    QAudioFormat heardFormat()
    {
        QAudioFormat format;
        format.setSampleRate(44100);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        return format;
    }

    QString messageOf(GstMessage* message)
    {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        QString text = error ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        return text.isEmpty() ? MicrophoneErrors::notRecording().description() : text;
    }

    // One recording's pipeline: the default input, converted to mono at 44100 Hz, AAC in
    // MPEG-4, into the file. Everything that waits on the sound server or on GStreamer's
    // threads (start, end of stream, tear-down) runs on the pool; the level and the first
    // sound come in on GStreamer's own threads.
    struct Capture {
        QString path;
        std::atomic<bool> soundArrived = false;
        InputLevelMeter level;
        // The start has ended, whatever its outcome; the recorder went first, and leaves
        // the tear-down to the start.
        std::mutex startMutex;
        bool started = false;
        bool abandoned = false;

        ~Capture() { end(); }

        static GstPadProbeReturn heard(GstPad*, GstPadProbeInfo* info, gpointer data)
        {
            auto* capture = static_cast<Capture*>(data);
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            GstMapInfo map;
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                capture->level.add(
                    QByteArrayView(reinterpret_cast<const char*>(map.data), qsizetype(map.size)), heardFormat());
                gst_buffer_unmap(buffer, &map);
                capture->soundArrived = true;
            }
            return GST_PAD_PROBE_OK;
        }

        // The whole pipeline is made before it plays, so that nothing is linked into a
        // running stream: a buffer pushed into an element that is not playing yet stops
        // a live source for good. The reason when it does not start.
        std::optional<QString> start()
        {
            GError* initError = nullptr;
            if (!gst_init_check(nullptr, nullptr, &initError)) {
                g_clear_error(&initError);
                return MicrophoneErrors::notRecording().description();
            }
            std::lock_guard lock(m_pipelineMutex);
            m_pipeline = gst_pipeline_new("microphone");
            const char* const factories[] = { "pulsesrc", "audioconvert", "audioresample", "capsfilter", "audioconvert",
                "avenc_aac", "mp4mux", "filesink" };
            GstElement* elements[std::size(factories)] = {};
            for (std::size_t i = 0; i < std::size(factories); ++i) {
                elements[i] = gst_element_factory_make(factories[i], nullptr);
                // The AAC encoder comes with gstreamer1.0-libav, which may be missing.
                if (!elements[i])
                    return failedStart({});
                gst_bin_add(GST_BIN(m_pipeline), elements[i]);
            }
            // A second of sound is kept for the pipeline, not the usual fifth: a busy machine
            // can keep it from the processor for that long without a gap in the recording.
            g_object_set(elements[0], "buffer-time", gint64(1000000), nullptr);
            GstElement* const heardAs = elements[3];
            GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout",
                G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, 44100, "channels", G_TYPE_INT, 1, nullptr);
            g_object_set(heardAs, "caps", caps, nullptr);
            gst_caps_unref(caps);
            g_object_set(elements[std::size(factories) - 1], "location", QFile::encodeName(path).constData(), nullptr);
            for (std::size_t i = 0; i + 1 < std::size(factories); ++i) {
                if (!gst_element_link(elements[i], elements[i + 1]))
                    return failedStart({});
            }
            GstPad* pad = gst_element_get_static_pad(heardAs, "src");
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Capture::heard, this, nullptr);
            gst_object_unref(pad);

            bus = gst_element_get_bus(m_pipeline);
            if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
                GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
                const QString reason = error ? messageOf(error) : QString();
                if (error)
                    gst_message_unref(error);
                return failedStart(reason);
            }
            return std::nullopt;
        }

        // The source ends its stream, and the file is complete once the end has passed
        // through the muxer.
        void endStream()
        {
            std::lock_guard lock(m_pipelineMutex);
            if (m_pipeline)
                gst_element_send_event(m_pipeline, gst_event_new_eos());
        }

        // Nothing writes to the file once this has returned.
        void end()
        {
            std::lock_guard lock(m_pipelineMutex);
            endLocked();
        }

        // The pipeline's messages; kept after the pipeline has gone.
        GstBus* bus = nullptr;

    private:
        std::optional<QString> failedStart(const QString& reason)
        {
            endLocked();
            return reason.isEmpty() ? MicrophoneErrors::notRecording().description() : reason;
        }

        void endLocked()
        {
            if (GstElement* ended = std::exchange(m_pipeline, nullptr)) {
                gst_element_set_state(ended, GST_STATE_NULL);
                gst_object_unref(ended);
            }
            if (GstBus* ended = std::exchange(bus, nullptr))
                gst_object_unref(ended);
        }

        std::mutex m_pipelineMutex;
        GstElement* m_pipeline = nullptr;
    };

    class GStreamerMicrophoneRecorder final : public QObject, public MicrophoneRecorder {
    public:
        explicit GStreamerMicrophoneRecorder(QThreadPool& pool)
            : m_pool(pool)
        {
            m_busPoll.setInterval(busPollMs);
            connect(&m_busPoll, &QTimer::timeout, this, &GStreamerMicrophoneRecorder::readMessages);
        }

        // The pipeline is ended on the pool; one still starting is ended, and its file
        // deleted, by its start.
        ~GStreamerMicrophoneRecorder() override
        {
            if (!m_capture)
                return;
            bool started = false;
            {
                std::lock_guard lock(m_capture->startMutex);
                m_capture->abandoned = true;
                started = m_capture->started;
            }
            if (started)
                m_pool.start([capture = m_capture] { capture->end(); });
        }

        void record(const QString& path, std::function<void(const QString&)> failed) override
        {
            if (m_stage != Stage::idle)
                return;
            m_stage = Stage::starting;
            m_failed = std::move(failed);
            m_capture = std::make_shared<Capture>();
            m_capture->path = path;
            QFuture<std::optional<QString>> start = QtConcurrent::run(&m_pool, [capture = m_capture] {
                std::optional<QString> failure = capture->start();
                bool abandoned = false;
                {
                    std::lock_guard lock(capture->startMutex);
                    capture->started = true;
                    abandoned = capture->abandoned;
                }
                if (abandoned) {
                    capture->end();
                    QFile::remove(capture->path);
                }
                return failure;
            });
            deliverOnMainThread(std::move(start), this, [this](const std::optional<QString>& failure) {
                // Called from here rather than from a function of the recorder, which the call
                // may delete.
                if (std::function<void(const QString&)> failed = started(failure))
                    failed(*failure);
            });
        }

        bool isRecording() const override { return m_stage == Stage::starting || m_stage == Stage::recording; }

        bool hasStarted() const override { return m_started; }

        bool hasCapturedSound() const override { return m_capture && m_capture->soundArrived; }

        float averagePower() override { return m_capture ? m_capture->level.averagePower() : InputLevelMeter::floorDb; }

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
                endStream();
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
                endStream();
            else
                m_stage = Stage::recording;
            m_busPoll.start();
            return {};
        }

        void endStream()
        {
            m_pool.start([capture = m_capture] { capture->endStream(); });
        }

        void readMessages()
        {
            GstBus* bus = m_capture ? m_capture->bus : nullptr;
            if (!bus) {
                m_busPoll.stop();
                return;
            }
            while (GstMessage* message = gst_bus_pop(bus)) {
                const GstMessageType type = GST_MESSAGE_TYPE(message);
                gst_message_unref(message);
                if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
                    // A stream that ends or fails before its stop is a recording that
                    // stopped by itself; after its stop, the file is as complete as it gets.
                    const bool stopping = m_stage == Stage::stopping;
                    m_stage = Stage::ended;
                    m_busPoll.stop();
                    if (stopping)
                        stoppedLater();
                    return;
                }
            }
        }

        // Dropped with this object when it goes first.
        void stoppedLater()
        {
            if (std::function<void()> stopped = std::exchange(m_stopped, {}))
                QMetaObject::invokeMethod(this, std::move(stopped), Qt::QueuedConnection);
        }

        QThreadPool& m_pool;
        Stage m_stage = Stage::idle;
        bool m_started = false;
        std::shared_ptr<Capture> m_capture;
        std::function<void(const QString&)> m_failed;
        std::function<void()> m_stopped;
        QTimer m_busPoll;
    };

} // namespace

std::unique_ptr<MicrophoneRecorder> MicrophoneRecorder::system(QThreadPool& pool)
{
    return std::make_unique<GStreamerMicrophoneRecorder>(pool);
}

} // namespace VarneloRecovery
