#pragma once

#include "records/InventoryRecords.h"

#include <QFuture>
#include <QString>

#include <chrono>

class QThreadPool;

namespace VarneloRecovery {

// Gathers the Mac's hardware inventory into one snapshot. Keeps no state; every
// section builder (IdentitySections.h, HardwareSections.h, NetworkSection.h,
// BatterySection.h, SecuritySections.h, ReadinessDiagnostics.h, with the profile
// readers of MacInventoryLookups.h) reads the one system profile and never fails.
class MacInventoryService {
public:
    MacInventoryService() = default;
    // systemRoot: where the installed-macOS detector reads "/System" and "/Volumes"
    // ("/" on a Mac; a fixture tree in tests).
    explicit MacInventoryService(QString systemRoot);

    // Runs every command one after another on one task of `pool`, the application's
    // worker pool, and yields the snapshot; the elapsed time counts from this call. Never fails.
    QFuture<InventorySnapshot> scan(QThreadPool& pool) const;
    // The same work on the calling thread.
    InventorySnapshot scanBlocking() const;

private:
    QString m_systemRoot = QStringLiteral("/");
    InventorySnapshot scanFrom(std::chrono::steady_clock::time_point started) const;
};

} // namespace VarneloRecovery
