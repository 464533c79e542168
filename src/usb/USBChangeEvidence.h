#pragma once

#include "usb/USBDeviceEvidence.h"

#include <QList>
#include <QStringList>

namespace VarneloRecovery {

// What changed between the baseline capture and a later one.
struct USBChangeEvidence {
    QList<USBDeviceEvidence> added; // in the later capture's order
    QList<USBDeviceEvidence> removed; // in the baseline's order
    QStringList powerChanges; // the Mac's power state first, then one line per device
};

} // namespace VarneloRecovery
