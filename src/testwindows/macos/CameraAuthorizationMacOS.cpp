#include "testwindows/CameraAuthorization.h"

#include "testwindows/macos/PlatformPermission.h"

namespace VarneloRecovery::CameraAuthorization {

Status status() { return PlatformPermission::status<Status>(QCameraPermission {}); }

void requestAccess(std::function<void(bool granted)> answer)
{
    PlatformPermission::requestAccess(QCameraPermission {}, std::move(answer));
}

} // namespace VarneloRecovery::CameraAuthorization
