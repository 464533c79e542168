#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace VarneloRecovery {

// The battery registry reading of one scan. Capacities in mAh.
struct BatteryTelemetry {
    std::optional<double> designCapacity;
    std::optional<double> fullChargeCapacity;
    std::optional<double> nominalChargeCapacity;
    std::optional<std::int64_t> cycleCount;
    std::optional<std::int64_t> designCycleCount;

    // Absent when an input is missing, the divisor is not above 0, or the result is not finite.
    std::optional<double> rawCapacityRetentionPercent() const;
    std::optional<double> nominalCapacityRetentionPercent() const;
    std::optional<double> cycleUsePercent() const;

    // Composite 0..100 from both retentions, the cycle budget and the condition text;
    // none only when neither retention exists.
    std::optional<int> overallHealthPercent(const QString& condition) const;

    // The reading from the "ioreg -a" property list of the battery registry, or none
    // when it is not a non-empty list of objects.
    static std::optional<BatteryTelemetry> fromRegistry(const QByteArray& propertyList);
};

// Runs the battery registry listing; none when it fails or says nothing usable.
std::optional<BatteryTelemetry> readBatteryTelemetry();

} // namespace VarneloRecovery
