#pragma once

#include "inventory/InstalledMacOS.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace VarneloRecovery {

// Names the macOS installation of this Mac, whether the program runs on it or from
// Recovery. Marker paths, "/Volumes" and the booted system's version file are read
// below a root folder ("/" on a Mac; a fixture tree in tests). Keeps no state.
class InstalledMacOSDetector {
public:
    explicit InstalledMacOSDetector(QString rootFolder = QStringLiteral("/"));

    // recoveryOverride decides Recovery in place of the environment test; mountedRoots
    // (absolute folders) replaces the listing of "/Volumes", even when empty.
    InstalledMacOS detect(std::optional<bool> recoveryOverride = std::nullopt,
        const std::optional<QStringList>& mountedRoots = std::nullopt) const;
    bool isRecoveryEnvironment() const;

    static QString marketingName(const QString& version);
    static bool isValidVersion(const QString& version);
    static bool isRecoveryVolumeName(const QString& diskutilReply);

    // The version file below one volume root, or none.
    static std::optional<InstalledMacOS> readSystemVersion(const QString& volumeRoot, const QString& source);
    static InstalledMacOS unavailable(const QString& reason);
    QStringList volumeRoots() const;

private:
    QString m_root;
    QString underRoot(const QString& absolutePath) const;
};

} // namespace VarneloRecovery
