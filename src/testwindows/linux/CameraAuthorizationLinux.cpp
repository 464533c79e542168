#include "testwindows/CameraAuthorization.h"

#include <QPromise>

namespace VarneloRecovery::CameraAuthorization {

// This platform has no per-program camera permission.
Status status() { return Status::authorized; }

QFuture<bool> requestAccess()
{
    QPromise<bool> granted;
    granted.start();
    granted.addResult(true);
    granted.finish();
    return granted.future();
}

} // namespace VarneloRecovery::CameraAuthorization
