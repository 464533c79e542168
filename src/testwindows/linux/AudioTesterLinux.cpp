// The tone sequence through a GStreamer pipeline of the program's own, as the recording's
// playback: Qt Multimedia 6.4's sound server output can keep the sound server's lock when its
// stream is killed (the next sequence then waits for ever), never reconnects after the server
// restarts, and says nothing of a lost device. The pipeline's own messages and its stream say
// all of it.
#include "testwindows/AudioTester.h"

#include "testwindows/AudioTesterPlaying.h"
#include "testwindows/SystemAudioDevices.h"
#include "testwindows/linux/GStreamerOwnedLinux.h"

#include <QAudioDevice>
#include <QDeadlineTimer>
#include <QMediaDevices>

#include <algorithm>
#include <optional>
#include <utility>

namespace VarneloRecovery::AudioTester {

namespace {

    // How long the wait for the pipeline's messages lasts at a time before it looks at the
    // stream and the stop again.
    constexpr GstClockTime lookEvery = 20 * GST_MSECOND;
    // How much sound the output keeps queued ahead of the speakers: a busy machine may hold
    // up the pipeline's thread for a good part of a second, and the tones play on without a
    // gap meanwhile. A stop still silences them at once, as it drops whatever is queued.
    constexpr gint64 queuedAheadUs = 1000000;
    // The first sample is due this long after the pipeline plays, so that a busy machine has
    // the time to hand it to the output before it is due rather than the output dropping it.
    constexpr GstClockTime startAhead = 250 * GST_MSECOND;

    const QString outputDomain = QStringLiteral("AudioOutput");

    DeviceError notOpened(const QString& reason = {})
    {
        return DeviceError(
            outputDomain, 2, reason.isEmpty() ? QStringLiteral("The audio output device could not be opened") : reason);
    }

    DeviceError notWritten(const QString& reason)
    {
        return DeviceError(outputDomain, 3,
            reason.isEmpty() ? QStringLiteral("Audio could not be written to the output device") : reason);
    }

    QString reasonOf(GstMessage* error)
    {
        GError* parsed = nullptr;
        gst_message_parse_error(error, &parsed, nullptr);
        const GStreamerOwned::Error owned(parsed);
        return owned ? QString::fromUtf8(owned->message) : QString();
    }

    // The whole sequence at the mixer's volume, interleaved, as one buffer that starts at 0.
    GstBuffer* sequenceBuffer()
    {
        auto* samples = new QByteArray(interleaved(makeSequence()));
        auto* frames = reinterpret_cast<float*>(samples->data());
        for (qsizetype i = 0; i < samples->size() / qsizetype(sizeof(float)); ++i)
            frames[i] = float(double(frames[i]) * mixerVolume);
        GstBuffer* buffer = gst_buffer_new_wrapped_full(GstMemoryFlags(0), samples->data(), gsize(samples->size()), 0,
            gsize(samples->size()), samples, [](gpointer held) { delete static_cast<QByteArray*>(held); });
        GST_BUFFER_PTS(buffer) = 0;
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(frameCount, GST_SECOND, sampleRate);
        return buffer;
    }

    // The sequence into the output of that id. Its source holds the whole sequence and its end
    // before anything plays.
    GStreamerOwned::Pipeline tonePipeline(const QByteArray& output, GstElement** sink)
    {
        GStreamerOwned::Pipeline pipeline = GStreamerOwned::pipeline(gst_pipeline_new("speakerTones"));
        const GStreamerOwned::Object<GstElement> source = GStreamerOwned::element("appsrc");
        const GStreamerOwned::Object<GstElement> convert = GStreamerOwned::element("audioconvert");
        const GStreamerOwned::Object<GstElement> speakers = GStreamerOwned::element("pulsesink");
        if (!pipeline || !source || !convert || !speakers)
            return nullptr;
        const GStreamerOwned::Caps caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout",
            G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, sampleRate, "channels", G_TYPE_INT, channelCount,
            "channel-mask", GST_TYPE_BITMASK, guint64(0x3), nullptr));
        g_object_set(source.get(), "caps", caps.get(), "format", GST_FORMAT_TIME, nullptr);
        // Named, not the default: the tones stay on the output they started on when another
        // becomes the default meanwhile.
        g_object_set(speakers.get(), "device", output.constData(), "buffer-time", queuedAheadUs, nullptr);
        if (!gst_bin_add(GST_BIN(pipeline.get()), source.get()) || !gst_bin_add(GST_BIN(pipeline.get()), convert.get())
            || !gst_bin_add(GST_BIN(pipeline.get()), speakers.get())
            || !gst_element_link_many(source.get(), convert.get(), speakers.get(), nullptr))
            return nullptr;
        GstFlowReturn pushed = GST_FLOW_OK;
        GstBuffer* buffer = sequenceBuffer();
        g_signal_emit_by_name(source.get(), "push-buffer", buffer, &pushed);
        gst_buffer_unref(buffer);
        g_signal_emit_by_name(source.get(), "end-of-stream", &pushed);
        if (pushed != GST_FLOW_OK)
            return nullptr;
        gst_pipeline_set_latency(GST_PIPELINE(pipeline.get()), startAhead);
        *sink = speakers.get();
        return pipeline;
    }

    // Whether the output's stream now plays on the output of that id: none while it has no
    // stream (the output then names none, or an empty one), or once its stream has been killed.
    std::optional<bool> streamOn(GstElement* sink, const QByteArray& output)
    {
        gchar* current = nullptr;
        g_object_get(sink, "current-device", &current, nullptr);
        const GStreamerOwned::Text device(current);
        if (!device || !*device)
            return std::nullopt;
        return output == device.get();
    }

} // namespace

void playSequence(ToneStop* stop)
{
    ToneStop ownStop;
    ToneStop& token = stop ? *stop : ownStop;

    if (!sequenceFormat().isValid())
        throw bufferError();
    if (!gst_init_check(nullptr, nullptr, nullptr))
        throw notOpened();
    // The sound server's own default, asked afresh: the server may have restarted, or the
    // default changed, since anything else looked. Qt's, when the server's list cannot be had.
    const std::optional<SystemAudioDevices::Device> listed = SystemAudioDevices::read().defaultOutput;
    const QByteArray output = listed ? listed->id : QMediaDevices::defaultAudioOutput().id();
    if (output.isEmpty())
        throw notOpened();
    GstElement* sink = nullptr;
    GStreamerOwned::Pipeline pipeline = tonePipeline(output, &sink);
    if (!pipeline)
        throw bufferError();
    const GStreamerOwned::Object<GstBus> bus(gst_element_get_bus(pipeline.get()));
    const bool knowsDevice = g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "current-device");

    // A stop wakes the wait below through the bus.
    const PlayingSequence reachable(token, [bus = bus.get()] {
        gst_bus_post(bus, gst_message_new_application(nullptr, gst_structure_new_empty("stop")));
    });
    if (token.requested())
        throw stoppedError();
    enum class End { none, played, failed, lost, timedOut };
    End end = End::none;
    QString reason;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const GStreamerOwned::Message error(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
        reason = error ? reasonOf(error.get()) : QString();
        end = End::failed;
    }
    // The output needs its time to open; the 8 seconds count from when the sequence plays.
    QDeadlineTimer deadline(playbackWaitMs);
    bool playing = false;
    bool seenOnOutput = false;
    const auto lostNow = [&] {
        if (!knowsDevice)
            return false;
        const std::optional<bool> on = streamOn(sink, output);
        if (on == true)
            seenOnOutput = true;
        // Moved to another output, or killed, once its own had gone.
        return on == false || (!on && seenOnOutput);
    };
    while (end == End::none) {
        const GStreamerOwned::Message message(gst_bus_timed_pop_filtered(bus.get(), lookEvery,
            GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_STATE_CHANGED | GST_MESSAGE_APPLICATION)));
        if (token.requested())
            throw stoppedError();
        if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_STATE_CHANGED
            && GST_MESSAGE_SRC(message.get()) == GST_OBJECT(pipeline.get())) {
            GstState now = GST_STATE_NULL;
            gst_message_parse_state_changed(message.get(), nullptr, &now, nullptr);
            if (now == GST_STATE_PLAYING && !std::exchange(playing, true))
                deadline.setRemainingTime(playbackWaitMs);
        }
        // The end of stream comes once the output has played the last sample, and also when
        // its stream was killed under it: played only if the stream is still on its output.
        if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS)
            end = !knowsDevice || streamOn(sink, output) == true ? End::played : End::lost;
        if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
            reason = reasonOf(message.get());
            end = End::failed;
        }
        if (lostNow())
            end = End::lost;
        if (end == End::none && deadline.hasExpired())
            end = End::timedOut;
    }
    // Let go of before the verdict is thrown or returned: the pipeline's threads end here.
    pipeline.reset();
    // Played only on an output the sound server still has; and a stream killed before it was
    // seen on its output fails with the server's own words: lost all the same when the server
    // no longer has the output. The stream alone does not always say so in time.
    if (end == End::played || end == End::failed) {
        const QList<SystemAudioDevices::Device> outputs = SystemAudioDevices::read().outputs;
        if (std::none_of(outputs.cbegin(), outputs.cend(),
                [&](const SystemAudioDevices::Device& listed) { return listed.id == output; }))
            end = End::lost;
    }
    switch (end) {
    case End::played:
        return;
    case End::lost:
        throw outputLostError();
    case End::timedOut:
        throw timedOutError();
    case End::failed:
    case End::none:
        break;
    }
    throw playing ? notWritten(reason) : notOpened(reason);
}

} // namespace VarneloRecovery::AudioTester
