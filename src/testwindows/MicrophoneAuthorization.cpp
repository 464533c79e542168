#include "testwindows/MicrophoneAuthorization.h"

namespace VarneloRecovery::MicrophoneAuthorization {

// This platform has no per-program microphone permission.
Status status() { return Status::authorized; }

void requestAccess(std::function<void(bool granted)> answer)
{
    if (answer)
        answer(true);
}

} // namespace VarneloRecovery::MicrophoneAuthorization
