#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "testwindows/linux/GStreamerOwnedLinux.h"

class QThreadPool;

namespace VarneloRecovery {

// A GStreamer pipeline of the program's own: the microphone's recording or a recording's
// playback. Everything that waits on the sound server or on GStreamer's threads (making and
// starting the pipeline, ending its stream, tearing it down) runs on a pool; its messages are
// read on the main thread. Main thread only.
class GStreamerPipeline final : public QObject {
public:
    // What a start made: the pipeline, set going, or none and the reason, the start having
    // let go of what it made.
    struct Started {
        GStreamerOwned::Pipeline pipeline;
        QString failure;
    };
    // True once the pipeline is no longer wanted: a start that waits asks it, and may return
    // early.
    using Abandoned = std::function<bool()>;

    explicit GStreamerPipeline(QThreadPool& pool);
    // Stops the pipeline.
    ~GStreamerPipeline() override;
    GStreamerPipeline(const GStreamerPipeline&) = delete;
    GStreamerPipeline& operator=(const GStreamerPipeline&) = delete;

    // Runs `start` on the pool, then `started` on the main thread, with the reason when the
    // pipeline did not start. Once it has, its end of stream (no reason) or its first error
    // (the error's reason) is handed to `ended`, once and later. Neither is called after stop()
    // or after this is gone; `whenAbandoned` then runs on the pool once the start has ended.
    // Call it once.
    void start(std::function<Started(const Abandoned&)> start, std::function<void()> whenAbandoned,
        std::function<void(const std::optional<QString>& failure)> started,
        std::function<void(const std::optional<QString>& error)> ended);
    // Asks the pipeline's sources, on the pool, to end their streams; ended() follows once the
    // end has passed through. Only once it has started.
    void endStream();
    // Ends the pipeline on the pool, and calls nothing back any more. One still starting is
    // ended by its start.
    void stop();

    // The reason of the first error the pipeline reported, else `fallback`. Any thread.
    static QString firstError(GstElement* pipeline, const QString& fallback);
    // A start that failed with that reason, or with the first error the pipeline reported:
    // the pipeline is let go of. Any thread but the main one: it waits on the sound server.
    static Started failed(GStreamerOwned::Pipeline pipeline, const QString& fallback);

private:
    struct Shared;

    void readMessages();

    QThreadPool& m_pool;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<GstBus> m_bus;
    std::function<void(const std::optional<QString>&)> m_ended;
    QTimer m_busPoll;
    bool m_stopped = false;
};

} // namespace VarneloRecovery
