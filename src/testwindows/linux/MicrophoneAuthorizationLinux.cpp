#include "testwindows/MicrophoneAuthorization.h"

namespace VarneloRecovery::MicrophoneAuthorization {

// This platform has no per-program microphone permission.
Status status() { return Status::authorized; }

// NOLINTNEXTLINE(performance-unnecessary-value-param): on macOS the answer is kept until the platform replies
void requestAccess(std::function<void(bool granted)> answer)
{
    if (answer)
        answer(true);
}

} // namespace VarneloRecovery::MicrophoneAuthorization
