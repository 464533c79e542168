#pragma once

#include <functional>

namespace VarneloRecovery {

// Whether this program may record from the microphone. Only some platforms ask
// the user; on the others access is always granted.
namespace MicrophoneAuthorization {

    enum class Status { notDetermined, restricted, denied, authorized };

    Status status();
    // Asks the user for access; the answer may arrive on any thread.
    void requestAccess(std::function<void(bool granted)> answer);

} // namespace MicrophoneAuthorization

} // namespace VarneloRecovery
