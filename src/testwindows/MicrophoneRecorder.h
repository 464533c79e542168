#pragma once

#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

namespace VarneloRecovery {

// Records the default audio input into one MPEG-4 audio file with AAC, mono,
// 44100 Hz, and measures the level of what it records. Main thread only.
class MicrophoneRecorder {
public:
    // Returns at once; the system ends the recording on its own time. After a stop
    // that completed, nothing writes to the file any more. Otherwise the file may be
    // written to a moment longer (deleting it then is safe: nothing makes it anew),
    // and a recording still starting deletes its file once its start has ended.
    virtual ~MicrophoneRecorder() = default;

    // Starts recording the first `seconds` of the input's sound into the file at `path` (which
    // may exist already and is then written over in place) and returns at once: the system's
    // start, which can take a second, runs elsewhere. The length is the input's own, counted
    // in its samples from the first sound that reaches the recording, however late anything
    // looks at it; where the system allows it, the recording takes no more sound past it,
    // elsewhere it goes on until stop(). When the recording does not start (its start fails,
    // or it fails before any sound has reached it), `failed` is called
    // once, later, on the main thread, with the reason (the description of
    // MicrophoneErrors::notRecording() when the system gives none); never after the recorder
    // is gone.
    virtual void record(const QString& path, double seconds, std::function<void(const QString& reason)> failed) = 0;
    // True from record() until the recording stops, asked or not, or fails to start.
    virtual bool isRecording() const = 0;
    // True once the system has started the recording, which a busy machine can take
    // seconds to do; sound follows a moment later.
    virtual bool hasStarted() const = 0;
    // How much sound the recording holds so far, in seconds of the input's own stream: 0 until
    // sound reaches it, a moment after the system has started the recording.
    virtual double capturedSeconds() const = 0;
    // The average power of channel 0 of the recorded sound since the last reading,
    // in dBFS; the last reading again when nothing new arrived, -160 before any.
    virtual float averagePower() = 0;
    // Ends the recording. `stopped` is called once, later, on the main thread, when
    // the file is complete; never after the recorder is gone.
    virtual void stop(std::function<void()> stopped) = 0;

    // The system's default input. Its slow steps run on `pool`, which must outlive
    // every recording.
    static std::unique_ptr<MicrophoneRecorder> system(QThreadPool& pool);
    // Readies what the system's first recording and playback would otherwise load on their
    // start (the media framework and its plugins), so that the first Record starts as fast as
    // later ones. Waits for it: any thread but the main one. Nothing to do where the system
    // keeps it ready.
    static void prepareSystem();
};

} // namespace VarneloRecovery
