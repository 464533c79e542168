#include "testwindows/MicrophoneAuthorization.h"

#include <QPromise>

namespace VarneloRecovery::MicrophoneAuthorization {

// This platform has no per-program microphone permission.
Status status() { return Status::authorized; }

QFuture<bool> requestAccess()
{
    QPromise<bool> granted;
    granted.start();
    granted.addResult(true);
    granted.finish();
    return granted.future();
}

} // namespace VarneloRecovery::MicrophoneAuthorization
