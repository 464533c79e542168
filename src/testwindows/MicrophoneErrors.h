/*
 * Makes the microphone errors, which share one domain and are told apart by their codes.
 */
#pragma once

#include "testwindows/DeviceError.h"

namespace VarneloRecovery::MicrophoneErrors {

// Inline, so all files that include this header share one string.
inline const QString domain = QStringLiteral("OrvekVarnelo");

inline DeviceError notRecording()
{
    return DeviceError(domain, 12, QStringLiteral("The microphone did not start recording."));
}

inline DeviceError emptyCapture()
{
    return DeviceError(domain, 13, QStringLiteral("The audio capture was empty or too short."));
}

inline DeviceError notPlaying()
{
    return DeviceError(domain, 14, QStringLiteral("The recording could not start playing."));
}

} // namespace VarneloRecovery::MicrophoneErrors
