#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace VarneloRecovery {

// One USB device as macOS reports it. A text macOS did not report is empty; a
// current it did not report is absent, which is not the same as 0. Currents are
// what the device asks for, never a measurement.
struct USBDeviceEvidence {
    QString name;
    QString manufacturer;
    QString vendorID;
    QString productID;
    QString serialNumber;
    QString locationID;
    QString speed;
    QString parentBus;
    std::optional<std::int64_t> requestedMilliAmps;
    std::optional<std::int64_t> availableMilliAmps;
    std::optional<std::int64_t> extraMilliAmps;

    // location|vendor|product|serial|name: the same device within and across captures.
    // The location is part of it, so a device moved to another port counts as new.
    QString identityKey() const;
    // One-line description for the report and the evidence file.
    QString summary() const;
};

} // namespace VarneloRecovery
