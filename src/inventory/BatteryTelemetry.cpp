#include "inventory/BatteryTelemetry.h"

#include "inventory/CommandRunner.h"
#include "inventory/PropertyList.h"

#include <algorithm>
#include <cmath>

namespace VarneloRecovery {

namespace {

using nlohmann::json;

std::optional<double> ratioPercent(const std::optional<double>& part, const std::optional<double>& whole)
{
    if (!part || !whole || !(*whole > 0))
        return std::nullopt;
    const double value = *part / *whole * 100;
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// A registry number as a double; text, dates, data and containers give none.
std::optional<double> number(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_boolean())
        return it->get<bool>() ? 1.0 : 0.0;
    if (it->is_number_integer() && !it->is_number_unsigned())
        return double(it->get<std::int64_t>());
    if (it->is_number_unsigned())
        return double(it->get<std::uint64_t>());
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (!std::isfinite(value))
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// A registry number as a signed 64-bit integer, a real losing its fraction; out of range gives none.
std::optional<std::int64_t> integer(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(value);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        // 2^63 itself is out of range; the lower bound -2^63 is exact.
        if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
            return std::nullopt;
        return std::int64_t(value);
    }
    return std::nullopt;
}

} // namespace

std::optional<double> MacInventoryService::BatteryTelemetry::rawCapacityRetentionPercent() const
{
    return ratioPercent(fullChargeCapacity, designCapacity);
}

std::optional<double> MacInventoryService::BatteryTelemetry::nominalCapacityRetentionPercent() const
{
    return ratioPercent(nominalChargeCapacity, designCapacity);
}

std::optional<double> MacInventoryService::BatteryTelemetry::cycleUsePercent() const
{
    if (!cycleCount || !designCycleCount || *designCycleCount <= 0)
        return std::nullopt;
    return ratioPercent(double(*cycleCount), double(*designCycleCount));
}

std::optional<int> MacInventoryService::BatteryTelemetry::overallHealthPercent(const QString& condition) const
{
    const auto raw = rawCapacityRetentionPercent();
    const auto nominal = nominalCapacityRetentionPercent();
    double score = 0;
    if (raw && nominal)
        score = *raw * 0.6 + *nominal * 0.4;
    else if (raw)
        score = *raw;
    else if (nominal)
        score = *nominal;
    else
        return std::nullopt;

    if (const auto use = cycleUsePercent(); use && *use > 80)
        score += std::min(50.0, *use - 80) / 50 * -12;

    if (!condition.isEmpty() && condition.compare(QLatin1String("Good"), Qt::CaseInsensitive) != 0
        && condition.compare(QLatin1String("Normal"), Qt::CaseInsensitive) != 0
        && condition.compare(QLatin1String("Not reported"), Qt::CaseInsensitive) != 0)
        score = std::min(score, 70.0);

    // Infinite inputs are filtered out above, so the score is finite; clamp before converting.
    if (!std::isfinite(score))
        return std::nullopt;
    score = std::max(0.0, std::min(100.0, score));
    return int(std::round(score));
}

std::optional<MacInventoryService::BatteryTelemetry>
MacInventoryService::BatteryTelemetry::fromRegistry(const QByteArray& propertyList)
{
    const auto parsed = PropertyList::parse(propertyList);
    if (!parsed || !parsed->is_array() || parsed->empty() || !parsed->front().is_object())
        return std::nullopt;
    for (const auto& element : *parsed) {
        if (!element.is_object())
            return std::nullopt;
    }
    const json& entry = parsed->front();
    static const json emptyObject = json::object();
    const auto dataIt = entry.find("BatteryData");
    const json& data = (dataIt != entry.end() && dataIt->is_object()) ? *dataIt : emptyObject;

    BatteryTelemetry telemetry;
    telemetry.designCapacity = number(data, "DesignCapacity");
    telemetry.fullChargeCapacity = number(data, "FullChargeCapacity");
    telemetry.nominalChargeCapacity = number(data, "NominalChargeCapacity");
    telemetry.cycleCount = integer(entry, "CycleCount");
    if (!telemetry.cycleCount)
        telemetry.cycleCount = integer(data, "CycleCount");
    telemetry.designCycleCount = integer(entry, "DesignCycleCount9C");
    return telemetry;
}

std::optional<MacInventoryService::BatteryTelemetry> MacInventoryService::readBatteryTelemetry()
{
    const auto result = CommandRunner::run(QStringLiteral("ioreg -r -c AppleSmartBattery -a 2>/dev/null"), 8);
    if (result.status != 0)
        return std::nullopt;
    return BatteryTelemetry::fromRegistry(result.stdoutText.toUtf8());
}

} // namespace VarneloRecovery
