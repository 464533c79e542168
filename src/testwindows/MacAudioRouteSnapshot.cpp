/*
 * Words a route snapshot as one line for the input and one for the output, with a fallback text
 * where the default is absent.
 */
#include "testwindows/MacAudioRouteSnapshot.h"

namespace VarneloRecovery {

QString MacAudioRouteSnapshot::inputDescription() const
{
    // Tests presence, not text, so an empty name gives a bare prefix.
    if (inputName)
        return QStringLiteral("Microphone: ") + *inputName;
    if (microphoneNames.isEmpty())
        return QStringLiteral("No microphone input device detected");
    return QStringLiteral("Microphone detected but not selected: ") + microphoneNames.join(QStringLiteral(", "));
}

QString MacAudioRouteSnapshot::outputDescription() const
{
    return QStringLiteral("Playback output: ")
        + outputName.value_or(QStringLiteral("No default audio output reported"));
}

} // namespace VarneloRecovery
