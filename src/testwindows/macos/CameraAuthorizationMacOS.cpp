/*
 * Passes QCameraPermission to the PlatformPermission helpers, which give the current status as
 * this namespace's Status and the request's answer as a future.
 */
#include "testwindows/CameraAuthorization.h"

#include "testwindows/macos/PlatformPermission.h"

namespace VarneloRecovery::CameraAuthorization {

Status status() { return PlatformPermission::status<Status>(QCameraPermission {}); }

QFuture<bool> requestAccess() { return PlatformPermission::requestAccess(QCameraPermission {}); }

} // namespace VarneloRecovery::CameraAuthorization
