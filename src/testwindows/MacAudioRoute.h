#pragma once

#include "testwindows/MacAudioRouteSnapshot.h"

namespace VarneloRecovery::MacAudioRouteInspector {

// Asks the system afresh for the default input and output and the microphones.
// Never fails: whatever cannot be read is absent or empty.
MacAudioRouteSnapshot capture();
// The same from the sound server itself on Linux, where Qt Multimedia 6.4 goes on
// listing the devices of a sound server that has restarted without them. Waits on
// the sound server: never on the main thread.
MacAudioRouteSnapshot captureAfresh();

// The snapshot of the names the system reported (absent: no default device). The
// default devices' names are trimmed at both ends; a name of white space alone
// becomes an empty name, which still names a device. Microphone names are kept
// as listed, duplicates included.
MacAudioRouteSnapshot snapshot(const std::optional<QString>& defaultInputName,
    const std::optional<QString>& defaultOutputName, const QStringList& microphoneNames);

} // namespace VarneloRecovery::MacAudioRouteInspector
