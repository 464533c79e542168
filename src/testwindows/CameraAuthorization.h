#pragma once

#include <QFuture>

namespace VarneloRecovery {

// Whether this program may use the camera. Only some platforms ask the user; on
// the others access is always granted.
namespace CameraAuthorization {

    enum class Status { notDetermined, restricted, denied, authorized };

    Status status();
    // Asks the user for access: the future holds whether it was granted, and may finish on any
    // thread. It is cancelled when no answer can come.
    QFuture<bool> requestAccess();

} // namespace CameraAuthorization

} // namespace VarneloRecovery
