#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace VarneloRecovery {

// The audio route at one moment: the default input and output devices and every
// microphone the system lists.
struct MacAudioRouteSnapshot {
    std::optional<QString> inputName;
    std::optional<QString> outputName;
    QStringList microphoneNames;

    // An empty name still names a device.
    bool usableInput() const { return inputName.has_value(); }
    QString inputDescription() const;
    QString outputDescription() const;
};

} // namespace VarneloRecovery
