#include "testwindows/CameraAuthorization.h"

#include "testwindows/linux/PlatformPermission.h"

namespace VarneloRecovery::CameraAuthorization {

// This platform has no per-program camera permission.
Status status() { return Status::authorized; }

QFuture<bool> requestAccess() { return PlatformPermission::grantedAtOnce(); }

} // namespace VarneloRecovery::CameraAuthorization
