#pragma once

#include "testwindows/MacAudioRouteSnapshot.h"
#include "testwindows/MicrophoneAuthorization.h"

#include <QFuture>

#include <functional>
#include <memory>

class QThreadPool;

namespace VarneloRecovery {

class MicrophoneRecorder;
class RecordingPlayer;

// What the microphone test asks of the system. The default is the real one; tests give their
// own.
struct MicrophoneEnvironment {
    std::function<MacAudioRouteSnapshot()> captureRoute;
    // The route as the system itself has it, past Qt Multimedia's list, which can name
    // devices of a sound server that has gone. Waits on the system: it runs on the pool.
    // Refresh takes the route from here when given.
    std::function<MacAudioRouteSnapshot()> captureRouteAfresh;
    // Where the route is asked afresh and a recording and its playback start; must outlive
    // every recording and playback.
    QThreadPool* pool = nullptr;
    std::function<MicrophoneAuthorization::Status()> microphoneAuthorization;
    // Asks for access; the answer may come on any thread.
    std::function<QFuture<bool>()> requestMicrophoneAccess;
    std::function<std::unique_ptr<MicrophoneRecorder>()> makeRecorder;
    // Readies the recorder and player for their first start; waits for it, on the pool.
    std::function<void()> prepareRecorder;
    std::function<std::unique_ptr<RecordingPlayer>()> makePlayer;
    // A monotonic clock, in seconds.
    std::function<double()> now;
    // How long the system may take to start a recording, which a busy machine makes
    // slow (else the recording did not start).
    int recorderStartLimitMs = 60000;
    // How long a started recorder may take to capture sound, and then go without new
    // sound (else it counts as stopped), and to complete its file once stopped (else the
    // file is judged as it stands).
    int recorderWaitLimitMs = 5000;

    static MicrophoneEnvironment system(QThreadPool& pool);
};

} // namespace VarneloRecovery
