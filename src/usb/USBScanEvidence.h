#pragma once

#include "usb/USBDeviceEvidence.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <nlohmann/json.hpp>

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
    // Always objects, empty when unreadable, and never nested deeper than outside JSON
    // may be, which bounds the evidence text's indentation.
    nlohmann::json rawUSB;
    nlohmann::json rawPower;
    std::optional<QString> error;

    bool succeeded() const { return !error.has_value(); }
};

} // namespace VarneloRecovery
