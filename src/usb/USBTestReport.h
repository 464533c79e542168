#pragma once

#include "records/TestRecord.h"
#include "usb/USBScanEvidence.h"

#include <QString>

#include <optional>

namespace VarneloRecovery {

// What the USB test window shows after each capture result: the status line, whether
// Pass may be pressed, and the monospaced report. Pure, so the texts are testable
// without a window.
struct USBTestReport {
    QString statusLine;
    bool passEnabled = false;
    // None after a failed capture: the window keeps the report it shows.
    std::optional<QString> reportText;

    // None when there is no capture yet (nothing changes on screen). A capture that is not
    // there yet is null.
    static std::optional<USBTestReport> make(
        const USBScanEvidence* baseline, const USBScanEvidence* latest, int capturedCount);

    // The detail handed to the caller when the test ends with this status.
    static QString completionDetail(TestStatus status, const USBScanEvidence* baseline, const USBScanEvidence* latest);
};

} // namespace VarneloRecovery
