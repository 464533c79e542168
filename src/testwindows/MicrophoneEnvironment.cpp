/*
 * Connects the microphone test's environment to the real system. Each entry is a lambda that does
 * its work only when called, so filling the environment asks nothing of the devices. The factories
 * hold the pool by reference, so it must still exist whenever they are called.
 */
#include "testwindows/MicrophoneEnvironment.h"

#include "testwindows/MacAudioRoute.h"
#include "testwindows/MicrophoneRecorder.h"
#include "testwindows/RecordingPlayer.h"

#include <QElapsedTimer>

namespace VarneloRecovery {

MicrophoneEnvironment MicrophoneEnvironment::system(QThreadPool& pool)
{
    MicrophoneEnvironment environment;
    environment.captureRoute = [] { return MacAudioRouteInspector::capture(); };
    environment.captureRouteAfresh = [] { return MacAudioRouteInspector::captureAfresh(); };
    environment.pool = &pool;
    environment.microphoneAuthorization = [] { return MicrophoneAuthorization::status(); };
    environment.requestMicrophoneAccess = [] { return MicrophoneAuthorization::requestAccess(); };
    environment.makeRecorder = [&pool] { return MicrophoneRecorder::system(pool); };
    environment.makePlayer = [&pool] { return RecordingPlayer::system(pool); };
    environment.prepareRecorder = [] { MicrophoneRecorder::prepareSystem(); };
    environment.now = [] {
        // Started by the first call and shared by every environment made here, so only differences
        // between readings mean anything.
        static const QElapsedTimer clock = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return double(clock.nsecsElapsed()) / 1e9;
    };
    return environment;
}

} // namespace VarneloRecovery
