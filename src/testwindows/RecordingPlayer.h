#pragma once

#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

namespace VarneloRecovery {

// Plays a microphone recording once through the default audio output at full
// volume. Main thread only.
class RecordingPlayer {
public:
    // Stops playing.
    virtual ~RecordingPlayer() = default;

    // Starts playing the file and returns at once: the output is opened, and the start of the
    // recording made ready in it, elsewhere, and the sound starts only then, so that the
    // recording is heard from its start. Throws MicrophoneErrors::notPlaying() at once when
    // there is no output device or the file holds no recording: nothing "plays" into no device.
    // When the playback then does not start, `failed` is called once, later, on the main thread,
    // with the reason (the description of MicrophoneErrors::notPlaying() when the system gives
    // none). `finished(successfully)` is called at most once, later, on the main thread, when a
    // started playback ends by itself: true at the end of the recording, false when the output
    // failed. Neither after stop() or the player's end. One playback per player.
    virtual void play(const QString& path, std::function<void(const QString& reason)> failed,
        std::function<void(bool successfully)> finished)
        = 0;
    // The length of the recording being played, in seconds.
    virtual double duration() const = 0;
    // True from play() until the playback stops, ends or fails to start.
    virtual bool isPlaying() const = 0;
    virtual void stop() = 0;

    // The default output. What waits on the system runs on `pool`, which must outlive every
    // playback.
    static std::unique_ptr<RecordingPlayer> system(QThreadPool& pool);
};

} // namespace VarneloRecovery
