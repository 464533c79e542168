#pragma once

#include <QFuture>
#include <QPromise>

namespace VarneloRecovery::PlatformPermission {

// Linux asks no one for the camera or the microphone: every request is granted, at once.
inline QFuture<bool> grantedAtOnce()
{
    QPromise<bool> granted;
    granted.start();
    granted.addResult(true);
    granted.finish();
    return granted.future();
}

} // namespace VarneloRecovery::PlatformPermission
