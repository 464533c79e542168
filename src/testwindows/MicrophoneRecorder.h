#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace VarneloRecovery {

// Records the default audio input into one MPEG-4 audio file with AAC, mono,
// 44100 Hz, high quality. Main thread only.
class MicrophoneRecorder {
public:
    // When the destructor returns, nothing writes to the file any more, so the
    // file can be deleted for good.
    virtual ~MicrophoneRecorder() = default;

    // Starts recording into the file at `path` and returns the file it writes
    // (the same path unless the system chose another). Throws DeviceError:
    // "OrvekVarnelo" code 12 when the recording does not start (the encoding is not
    // available included), or the system's own failure.
    virtual QString record(const QString& path) = 0;
    // True from a successful record() until the recording stops, asked or not.
    virtual bool isRecording() const = 0;
    // True once sound has reached the recording. The system may take a moment
    // after record() to start capturing; a recording's length counts from here.
    virtual bool hasCapturedSound() const = 0;
    // Ends the recording. `stopped` is called once, later, on the main thread, when
    // the file is complete; never after the recorder is gone.
    virtual void stop(std::function<void()> stopped) = 0;

    // The default input through Qt Multimedia.
    static std::unique_ptr<MicrophoneRecorder> system();
};

} // namespace VarneloRecovery
