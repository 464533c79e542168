#pragma once

#include "usb/USBDeviceEvidence.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

namespace VarneloRecovery {

// One capture of the USB device tree and the Mac's power state. A failed capture
// keeps its time, power state and power reply but has no devices and no buses.
// NOLINTNEXTLINE(bugprone-exception-escape): no member's move throws
struct USBScanEvidence {
    QDateTime capturedAt;
    QList<USBDeviceEvidence> devices; // ascending identity key
    QStringList busNames; // in the order the tree was walked
    QString hostCharging;
    // The replies as the evidence file holds them: a JSON object written compactly with
    // its keys sorted, "{}" when unreadable. Kept as text, which copies of the capture
    // share: a parsed tree of a broken reply takes tens of times its size in tiny blocks,
    // and freeing them takes the thread that does it tens of milliseconds a megabyte.
    QByteArray rawUSB;
    QByteArray rawPower;
    std::optional<QString> error;

    bool succeeded() const { return !error.has_value(); }
};

} // namespace VarneloRecovery
