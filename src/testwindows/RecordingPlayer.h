#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace VarneloRecovery {

// Plays a microphone recording once through the default audio output at full
// volume. Main thread only.
class RecordingPlayer {
public:
    // Stops playing.
    virtual ~RecordingPlayer() = default;

    // Starts playing the file. Throws MicrophoneErrors::notPlaying() when it cannot
    // start, no output device included: nothing "plays" into no device.
    // `finished(successfully)` is called at most once, later, on the main thread,
    // when the playback ends by itself: true at the end of the recording, false
    // when the output failed. Never after stop() or the player's end.
    virtual void play(const QString& path, std::function<void(bool successfully)> finished) = 0;
    // The length of the recording being played, in seconds.
    virtual double duration() const = 0;
    virtual bool isPlaying() const = 0;
    virtual void stop() = 0;

    // The default output through Qt Multimedia.
    static std::unique_ptr<RecordingPlayer> system();
};

} // namespace VarneloRecovery
