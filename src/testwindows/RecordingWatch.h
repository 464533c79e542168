#pragma once

#include <optional>

namespace VarneloRecovery {

// Follows one recording of the microphone test, one look at its recorder at a time, from the
// press of Record to its end: whether the system started it in time, whether sound came in
// time and keeps coming, and whether the recording's length is in. Its clock is the caller's
// (a monotonic one, in seconds); it knows nothing of the window.
class RecordingWatch {
public:
    struct Limits {
        // How long the system may take to start the recording.
        double startSeconds = 0;
        // How long a started recording may go without new sound, the first included.
        double waitSeconds = 0;
        // The recording's length, in the input's own seconds.
        double lengthSeconds = 0;
    };
    // What the recorder shows at a look.
    struct Seen {
        bool recording = false;
        bool started = false;
        double capturedSeconds = 0;
    };
    enum class Step {
        // Not started yet, or started and no sound yet: in time still.
        waiting,
        // The first sound has come, at this look.
        soundArrived,
        // Sound keeps coming; the length is not in yet.
        recording,
        // The length is in.
        complete,
        stoppedUnexpectedly,
        didNotStart,
    };

    // Record was pressed at `requestedAt`; the recorder may have started at once.
    RecordingWatch(Limits limits, double requestedAt, bool startedAlready);

    Step look(double now, const Seen& seen);

private:
    const Limits m_limits;
    const double m_requestedAt;
    std::optional<double> m_startedAt;
    bool m_soundArrived = false;
    // When the recording last grew, and to what.
    double m_lastSoundAt = 0;
    double m_capturedBefore = 0;
};

} // namespace VarneloRecovery
