/*
 * Judges a finished recording from the values handed in, without opening the file or a device.
 * Rejection comes first and returns with the three texts empty; otherwise failure stays unset and
 * the texts are built from the duration, the peak and the route.
 */
#include "testwindows/MicrophoneCapture.h"

#include "testwindows/MicrophoneErrors.h"

namespace VarneloRecovery {

namespace {

    constexpr float lowSignalDb = -50.0f;
    constexpr qint64 minimumFileSize = 201;
    constexpr double minimumDurationSeconds = 1.0;

} // namespace

MicrophoneCapture MicrophoneCapture::judge(
    const RecordingFile::Facts& facts, float peakDb, const std::optional<MacAudioRouteSnapshot>& route)
{
    MicrophoneCapture capture;
    // An unknown duration does not fail here, so a large enough file without one gets the
    // unreadable message below.
    if (facts.size < minimumFileSize || (facts.durationSeconds && *facts.durationSeconds < minimumDurationSeconds))
        capture.failure = MicrophoneErrors::emptyCapture().description();
    else if (!facts.durationSeconds)
        capture.failure = QStringLiteral("The recording file holds no readable MPEG-4 audio.");
    if (capture.failure)
        return capture;

    // Has a value here, since a missing duration has already set a failure.
    const double duration = *facts.durationSeconds;
    // Compared before rounding: a peak of -50.4 is low although it prints as -50, while exactly
    // -50.0 is not.
    const bool lowSignal = peakDb < lowSignalDb;
    capture.levelLine = QStringLiteral("Recorded ") + QString::asprintf("%.1f", duration)
        + QStringLiteral("s \u2022 peak input ") + QString::asprintf("%.0f", double(peakDb)) + QStringLiteral(" dBFS")
        + (lowSignal ? QStringLiteral(" \u2022 LOW SIGNAL") : QString());
    const QString input = route && route->inputName ? *route->inputName : QStringLiteral("input");
    // The device name is joined outside the format string, so a percent sign in it stays plain
    // text.
    capture.evidence = QStringLiteral("Microphone ") + input
        + QString::asprintf(" recorded %.1fs; peak input %.0f dBFS.", duration, double(peakDb));
    const QString output = route && route->outputName ? *route->outputName : QStringLiteral("the default audio output");
    capture.status = (lowSignal ? QStringLiteral("Recording completed, but little microphone signal was detected. ")
                                : QStringLiteral("Recording captured successfully. "))
        + QStringLiteral("Press Play Recording and listen through ") + output
        + QStringLiteral(". Use Record Again if you cannot hear your voice.");
    return capture;
}

} // namespace VarneloRecovery
