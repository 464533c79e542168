/*
 * Builds fixed inputs for tests: USB device records, whole scans around them, and JSON replies as
 * bytes. Records go into the list handed to scan, which fills the rest with constants, so a test
 * states only what it is about.
 */
#pragma once

#include "usb/USBScanEvidence.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <ostream>

namespace VarneloRecovery::Testing {

inline USBDeviceEvidence device(const QString& name, const QString& location = {}, const QString& vendor = {},
    const QString& product = {}, std::optional<std::int64_t> requested = std::nullopt,
    std::optional<std::int64_t> available = std::nullopt)
{
    return USBDeviceEvidence { name, {}, vendor, product, {}, location, {}, QStringLiteral("USB31Bus"), requested,
        available, std::nullopt };
}

inline USBScanEvidence scan(QList<USBDeviceEvidence> devices,
    const QString& charging = QStringLiteral("Mac running from battery"), std::optional<QString> error = std::nullopt)
{
    USBScanEvidence s;
    s.capturedAt = QDateTime(QDate(2025, 1, 31), QTime(14, 5, 9, 750), Qt::UTC);
    s.devices = std::move(devices);
    s.busNames = { QStringLiteral("USB31Bus") };
    s.hostCharging = charging;
    s.rawUSB = "{}";
    s.rawPower = "{}";
    s.error = std::move(error);
    return s;
}

// A reply of exactly `size` bytes holding an empty list under `member` (and padding).
inline QByteArray replyOfSize(const char* member, qsizetype size)
{
    QByteArray text = QByteArrayLiteral("{\"") + member + QByteArrayLiteral("\":[],\"pad\":\"");
    // The 2 leaves room for the closing quote and brace. With member "a" the opening takes 15
    // bytes, so size 20 gets 3 of padding; a size under 17 cannot be met.
    text += QByteArray(size - text.size() - 2, 'x');
    return text + "\"}";
}

// A raw reply kept by a capture, read back.
inline nlohmann::json tree(const QByteArray& raw) { return nlohmann::json::parse(raw.constBegin(), raw.constEnd()); }

} // namespace VarneloRecovery::Testing
