#pragma once

#include "records/TestRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace VarneloRecovery {

// Which interactive tests apply to this Mac: the keyboard by the laptop rule, the
// speakers, microphone and camera by what the system reports.
struct InteractiveApplicability {
    // What the probes printed.
    struct Probes {
        QString modelName;
        QString audio;
        QString camera;
    };
    // One row's new status and detail.
    struct RowSetting {
        QString id;
        TestStatus status = TestStatus::pending;
        QString detail;
        bool operator==(const RowSetting&) const = default;
    };

    // The rows these probes decide, in the order they are set.
    static const QStringList rowIds;
    // What those rows say while the probes' answers are awaited.
    static const QString checkingDetail;

    static const QString modelNameCommand;
    static const QString audioCommand;
    static const QString cameraCommand;

    // Runs the probes one after another; the model name probe only when no model
    // is known yet. Blocking.
    static Probes fetch(const std::optional<QString>& knownModel);
    // The keyboard, sound, camera and microphone rows, in that order.
    static QList<RowSetting> settings(const Probes& probes);
};

} // namespace VarneloRecovery
