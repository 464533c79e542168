#include "testwindows/MicrophoneAuthorization.h"

#include "testwindows/macos/PlatformPermission.h"

namespace VarneloRecovery::MicrophoneAuthorization {

Status status() { return PlatformPermission::status<Status>(QMicrophonePermission {}); }

void requestAccess(std::function<void(bool granted)> answer)
{
    PlatformPermission::requestAccess(QMicrophonePermission {}, std::move(answer));
}

} // namespace VarneloRecovery::MicrophoneAuthorization
