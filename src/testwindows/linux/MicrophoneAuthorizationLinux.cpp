#include "testwindows/MicrophoneAuthorization.h"

#include "testwindows/linux/PlatformPermission.h"

namespace VarneloRecovery::MicrophoneAuthorization {

// This platform has no per-program microphone permission.
Status status() { return Status::authorized; }

QFuture<bool> requestAccess() { return PlatformPermission::grantedAtOnce(); }

} // namespace VarneloRecovery::MicrophoneAuthorization
