/*
 * Passes QMicrophonePermission to the same PlatformPermission helpers as the camera, with the
 * status given as this namespace's own Status type.
 */
#include "testwindows/MicrophoneAuthorization.h"

#include "testwindows/macos/PlatformPermission.h"

namespace VarneloRecovery::MicrophoneAuthorization {

Status status() { return PlatformPermission::status<Status>(QMicrophonePermission {}); }

QFuture<bool> requestAccess() { return PlatformPermission::requestAccess(QMicrophonePermission {}); }

} // namespace VarneloRecovery::MicrophoneAuthorization
