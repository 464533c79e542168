#pragma once

#include "inventory/CommandRunner.h"
#include "usb/USBChangeEvidence.h"
#include "usb/USBScanEvidence.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace VarneloRecovery::USBPortScanService {

// What the USB and the power report may print, as a gateway reply is capped by what its
// operation carries: a Mac's USB tree takes some hundreds of bytes a device, so a real
// report is tens of kilobytes. Past it the command is ended: a USB report fails the
// capture, a power report counts as unreadable.
inline constexpr qsizetype maximumReplyBytes = qsizetype(4) * 1024 * 1024;

// One capture of the USB tree and the power state: runs the three command lines one
// after another (up to 40 + 45 + 8 s) on the calling thread, never the main thread.
// Never throws; whatever fails is recorded in the capture.
USBScanEvidence capture();

// The pure half of capture(): builds the capture from what the three commands gave.
// usbReply: the runner's result of the USB report; powerReply: the power report's
// object, if any; pmsetText: the battery status text (empty when it failed). The
// replies' trees are not kept: the capture holds them as compact text.
USBScanEvidence scanFromReplies(const QDateTime& capturedAt, const CommandRunner::Result& usbReply,
    const std::optional<nlohmann::json>& powerReply, const QString& pmsetText);

// The Mac's own power state from the battery status text: one of four fixed texts.
QString hostCharging(const QString& pmsetText);

// Readers of the USB report's members: texts trimmed, numbers as decimal text, anything
// else empty; a current is the first run of numeric characters when it reads as int64.
QString asString(const nlohmann::json* value);
std::optional<std::int64_t> milliAmps(const nlohmann::json* value);

// Devices of a that b does not account for, by identity key, counted with multiplicity.
QList<USBDeviceEvidence> difference(const QList<USBDeviceEvidence>& a, const QList<USBDeviceEvidence>& b);
USBChangeEvidence compare(const USBScanEvidence& baseline, const USBScanEvidence& latest);
// The one-paragraph evidence text stored as the test's detail.
QString summary(const USBScanEvidence& baseline, const USBScanEvidence& latest);
// The evidence document (UTF-8, keys sorted, pretty-printed but for the raw replies,
// which are written compactly), or none when it cannot be built, with the reason, a
// sentence for the technician, in `reason` when given. Its time and size grow with the
// replies: call it off the main thread. Never throws.
std::optional<QByteArray> evidenceJSON(
    const USBScanEvidence& baseline, const USBScanEvidence& latest, QString* reason = nullptr);

// The file name proposed for saving the evidence at the given moment.
QString proposedEvidenceFileName(const QDateTime& now);
// Writes the document atomically: either the whole file is in place or the old one
// (if any) is untouched. Returns the reason when it could not be written, and what of a
// replaced file it could not keep in `notKept` (WholeFile::save).
std::optional<QString> writeEvidenceFile(const QString& path, const QByteArray& document, QString* notKept = nullptr);

} // namespace VarneloRecovery::USBPortScanService
