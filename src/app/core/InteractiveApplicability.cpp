/*
 * Decides whether the keyboard, sound, camera and microphone tests apply to a Mac. fetch()
 * collects raw command output, and settings() turns it into one status and detail per row without
 * starting a command itself. The sound and microphone rows are both read from the same audio
 * output. Detected hardware makes its row pending, while missing hardware gets its state and
 * wording from RecoveryOutcomePolicy.
 */
#include "app/core/InteractiveApplicability.h"

#include "inventory/Shell.h"
#include "records/LaptopRule.h"
#include "records/RecoveryOutcomePolicy.h"
#include "records/RowIds.h"

namespace VarneloRecovery {

// These ids are written out separately from the rows settings() appends, so a row added or moved
// in one place must be changed in the other too.
const QStringList InteractiveApplicability::rowIds = { QLatin1String(RowIds::keyboard), QLatin1String(RowIds::sound),
    QLatin1String(RowIds::camera), QLatin1String(RowIds::microphone) };
const QString InteractiveApplicability::checkingDetail
    = QStringLiteral("Checking whether this Mac has the hardware\u2026");

// The bracket holds a space and a real tab character.
const QString InteractiveApplicability::modelNameCommand
    = QStringLiteral("system_profiler SPHardwareDataType 2>/dev/null | awk -F: '/Model Name:/{gsub(/^[ \t]+/,\"\",$2); "
                     "print $2; exit}'");
const QString InteractiveApplicability::audioCommand = QStringLiteral("system_profiler SPAudioDataType 2>/dev/null");
const QString InteractiveApplicability::cameraCommand = QStringLiteral("system_profiler SPCameraDataType 2>/dev/null");

InteractiveApplicability::Probes InteractiveApplicability::fetch(const std::optional<QString>& knownModel)
{
    Probes probes;
    // Only an absent optional starts the probe; a known but empty model name is taken as it is.
    probes.modelName = knownModel ? *knownModel : Shell::run(modelNameCommand).second;
    probes.audio = Shell::run(audioCommand).second;
    probes.camera = Shell::run(cameraCommand).second;
    return probes;
}

QList<InteractiveApplicability::RowSetting> InteractiveApplicability::settings(const Probes& probes)
{
    // Besides the keyboard row, this decides whether a missing camera or microphone counts as
    // expected hardware.
    const bool laptop = isLaptopModel(probes.modelName);
    // Missing hardware the model should have is for review; otherwise it does not apply.
    const auto missing = [](const QString& id, const QString& feature, bool expected, const QString& reason) {
        const auto [state, detail] = RecoveryOutcomePolicy::missingFeature(feature, expected, reason);
        // Every state other than notApplicable ends up as review, so a further state returned by
        // the policy would show as review as well.
        return RowSetting { id, state == DiagnosticState::notApplicable ? TestStatus::na : TestStatus::review, detail };
    };

    QList<RowSetting> rows;
    if (laptop)
        rows << RowSetting { QLatin1String(RowIds::keyboard), TestStatus::pending,
            QStringLiteral("Built-in keyboard expected. Ready for functional testing.") };
    else
        rows << RowSetting { QLatin1String(RowIds::keyboard), TestStatus::na,
            QStringLiteral("No built-in keyboard required on a desktop Mac. N/A; not a failure.") };

    // Speakers are expected on every model.
    if (probes.audio.contains(QLatin1String("Output Channels:"), Qt::CaseInsensitive))
        rows << RowSetting { QLatin1String(RowIds::sound), TestStatus::pending,
            QStringLiteral("Audio output detected. Ready for left/right and sweep testing.") };
    else
        rows << missing(QLatin1String(RowIds::sound), QStringLiteral("Audio output"), true,
            QStringLiteral("not reported by macOS"));

    // No label is looked for here, unlike in the audio output: any text that is not blank counts
    // as a camera. Trimming keeps a lone newline from counting as one.
    if (!probes.camera.trimmed().isEmpty())
        rows << RowSetting { QLatin1String(RowIds::camera), TestStatus::pending,
            QStringLiteral("Camera hardware detected. Ready for visual confirmation.") };
    else
        rows << missing(
            QLatin1String(RowIds::camera), QStringLiteral("Camera"), laptop, QStringLiteral("not detected"));

    // Inputs and outputs are judged apart: audio text with only "Output Channels:" leaves the
    // sound row pending but treats the microphone as missing.
    if (probes.audio.contains(QLatin1String("Input Channels:"), Qt::CaseInsensitive))
        rows << RowSetting { QLatin1String(RowIds::microphone), TestStatus::pending,
            QStringLiteral("Microphone input detected. Ready for recording and playback.") };
    else
        rows << missing(
            QLatin1String(RowIds::microphone), QStringLiteral("Microphone"), laptop, QStringLiteral("not detected"));
    return rows;
}

} // namespace VarneloRecovery
