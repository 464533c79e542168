/*
 * Runs a GStreamer pipeline whose waiting work happens on a thread pool while a main-thread timer
 * polls its bus. The pool's steps hold a shared state object rather than the QObject, so they can
 * outlive it. A start stores the pipeline there, then hands its bus to the main thread, where the
 * timer reads messages until the first end of stream or error. Stop and start settle under a mutex
 * which of them tears the pipeline down.
 */
#include "testwindows/linux/GStreamerPipelineLinux.h"

#include "utils/MainThreadDelivery.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>
#include <utility>

namespace VarneloRecovery {

namespace {

    // How often the pipeline's messages are looked at while it runs.
    constexpr int busPollMs = 20;

    QString reasonOf(GstMessage* error, const QString& fallback)
    {
        GError* parsed = nullptr;
        gst_message_parse_error(error, &parsed, nullptr);
        const GStreamerOwned::Error owned(parsed);
        const QString text = owned ? QString::fromUtf8(owned->message) : QString();
        return text.isEmpty() ? fallback : text;
    }

    struct StartOutcome {
        std::optional<QString> failure;
        // Read on the main thread, let go of on any.
        std::shared_ptr<GstBus> bus;
    };

} // namespace

// What the pool's steps share with the main thread.
struct GStreamerPipeline::Shared {
    ~Shared() { endPipeline(); }

    void endPipeline()
    {
        // Filled under the lock but destroyed after it is released, because going to the null
        // state can wait; a second call finds an empty pointer and does nothing.
        GStreamerOwned::Pipeline ended;
        {
            std::lock_guard lock(pipelineMutex);
            ended = std::move(pipeline);
        }
    }

    void endStream()
    {
        // Held while the event is sent, so that a teardown on another pool thread cannot free the
        // pipeline meanwhile.
        std::lock_guard lock(pipelineMutex);
        if (pipeline)
            gst_element_send_event(pipeline.get(), gst_event_new_eos());
    }

    bool isAbandoned()
    {
        std::lock_guard lock(startMutex);
        return abandoned;
    }

    std::mutex pipelineMutex;
    GStreamerOwned::Pipeline pipeline;
    // Whether the start has ended, whatever its outcome, and whether the pipeline was stopped
    // first: a start that ends after its stop tears the pipeline down itself.
    std::mutex startMutex;
    bool startEnded = false;
    bool abandoned = false;
};

GStreamerPipeline::GStreamerPipeline(QThreadPool& pool)
    : m_pool(pool)
    , m_shared(std::make_shared<Shared>())
{
    m_busPoll.setInterval(busPollMs);
    connect(&m_busPoll, &QTimer::timeout, this, &GStreamerPipeline::readMessages);
}

GStreamerPipeline::~GStreamerPipeline() { stop(); }

void GStreamerPipeline::stop()
{
    if (std::exchange(m_stopped, true))
        return;
    m_busPoll.stop();
    m_bus.reset();
    m_ended = {};
    // Whichever side takes the mutex second does the teardown: if the start has already ended, it
    // is queued here; otherwise the start sees the flag and does it. Before any start, nothing is
    // queued.
    bool startEnded = false;
    {
        std::lock_guard lock(m_shared->startMutex);
        m_shared->abandoned = true;
        startEnded = m_shared->startEnded;
    }
    if (startEnded)
        m_pool.start([shared = m_shared] { shared->endPipeline(); });
}

void GStreamerPipeline::start(std::function<Started(const Abandoned&)> start, std::function<void()> whenAbandoned,
    std::function<void(const std::optional<QString>&)> started,
    std::function<void(const std::optional<QString>&)> ended)
{
    m_ended = std::move(ended);
    QFuture<StartOutcome> outcome = QtConcurrent::run(&m_pool,
        [shared = m_shared, start = std::move(start), whenAbandoned = std::move(whenAbandoned)]() -> StartOutcome {
            Started made = start([&shared] { return shared->isAbandoned(); });
            const bool madePipeline = bool(made.pipeline);
            std::shared_ptr<GstBus> bus;
            if (made.pipeline)
                bus = GStreamerOwned::Object<GstBus>(gst_element_get_bus(made.pipeline.get()));
            {
                // Stored before startEnded is set, so that a stop which sees the flag finds the
                // pipeline to end.
                std::lock_guard lock(shared->pipelineMutex);
                shared->pipeline = std::move(made.pipeline);
            }
            bool abandoned = false;
            {
                std::lock_guard lock(shared->startMutex);
                shared->startEnded = true;
                abandoned = shared->abandoned;
            }
            if (abandoned) {
                shared->endPipeline();
                if (whenAbandoned)
                    whenAbandoned();
                return {};
            }
            if (!madePipeline)
                return { made.failure, {} };
            return { std::nullopt, std::move(bus) };
        });
    deliverOnMainThread(std::move(outcome), this, [this, started = std::move(started)](const StartOutcome& outcome) {
        // A stop may come between the pool's result and this delivery; the teardown is then
        // already queued or done, and the bus must not be polled again.
        if (m_stopped)
            return;
        if (!outcome.failure) {
            m_bus = outcome.bus;
            m_busPoll.start();
        }
        // Last: the call may delete this.
        started(outcome.failure);
    });
}

void GStreamerPipeline::endStream()
{
    m_pool.start([shared = m_shared] { shared->endStream(); });
}

void GStreamerPipeline::readMessages()
{
    while (const GStreamerOwned::Message message { m_bus ? gst_bus_pop(m_bus.get()) : nullptr }) {
        const GstMessageType type = GST_MESSAGE_TYPE(message.get());
        std::optional<QString> error;
        // An error without text still gives a filled optional holding an empty string, so `ended`
        // can tell it from an end of stream, which passes none.
        if (type == GST_MESSAGE_ERROR)
            error = reasonOf(message.get(), QString());
        if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
            // Whatever is left on the bus goes unread, so a second error cannot report again; the
            // pipeline itself stays until stop().
            m_busPoll.stop();
            m_bus.reset();
            // Dropped with this object when it goes first.
            if (std::function<void(const std::optional<QString>&)> ended = std::exchange(m_ended, {}))
                QMetaObject::invokeMethod(
                    this, [ended = std::move(ended), error] { ended(error); }, Qt::QueuedConnection);
            return;
        }
    }
}

QString GStreamerPipeline::firstError(GstElement* pipeline, const QString& fallback)
{
    const GStreamerOwned::Object<GstBus> bus(pipeline ? gst_element_get_bus(pipeline) : nullptr);
    // Discards messages queued before the error, and does not wait for one to arrive.
    const GStreamerOwned::Message error(bus ? gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR) : nullptr);
    return error ? reasonOf(error.get(), fallback) : fallback;
}

GStreamerPipeline::Started GStreamerPipeline::failed(GStreamerOwned::Pipeline pipeline, const QString& fallback)
{
    // Read first, as the reset lets go of the pipeline and the messages on its bus.
    const QString reason = firstError(pipeline.get(), fallback);
    pipeline.reset();
    return { nullptr, reason };
}

} // namespace VarneloRecovery
