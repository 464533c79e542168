#pragma once

#include "testwindows/MacAudioRouteSnapshot.h"
#include "testwindows/RecordingFile.h"

#include <QString>

#include <optional>

namespace VarneloRecovery {

// The judgement of a finished microphone recording, from its file's facts, the highest level
// it reached and the route it was recorded through: rejected when too small (200 bytes or
// fewer), too short (under a second) or unreadable; else accepted, low signal when its peak
// stayed below -50 dBFS.
struct MicrophoneCapture {
    // Why the capture cannot be played back; none when it is accepted.
    std::optional<QString> failure;
    // For an accepted capture: the level line, the evidence sentence and the status line.
    QString levelLine;
    QString evidence;
    QString status;

    static MicrophoneCapture judge(
        const RecordingFile::Facts& facts, float peakDb, const std::optional<MacAudioRouteSnapshot>& route);
};

} // namespace VarneloRecovery
