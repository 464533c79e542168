#pragma once

#include <functional>

namespace VarneloRecovery {

// Whether this program may use the camera. Only some platforms ask the user; on
// the others access is always granted.
namespace CameraAuthorization {

    enum class Status { notDetermined, restricted, denied, authorized };

    Status status();
    // Asks the user for access; the answer may arrive on any thread.
    void requestAccess(std::function<void(bool granted)> answer);

} // namespace CameraAuthorization

} // namespace VarneloRecovery
