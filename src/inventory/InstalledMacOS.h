#pragma once

#include <QString>

namespace VarneloRecovery {

// The installed macOS as the detector found it.
struct InstalledMacOS {
    bool detected = false;
    QString name; // marketing name, possibly empty
    QString version; // exactly as read
    QString build;
    QString source; // where the values came from, or why none were found

    InstalledMacOS(bool detected, QString name, QString version, QString build, QString source)
        : detected(detected)
        , name(std::move(name))
        , version(std::move(version))
        , build(std::move(build))
        , source(std::move(source))
    {
    }

    QString displayName() const;
    QString fullVersion() const;
};

} // namespace VarneloRecovery
