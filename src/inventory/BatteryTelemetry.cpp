/*
 * Reads the battery registry through ioreg and derives health figures from it.
 * readBatteryTelemetry runs the command and passes its output to fromRegistry, which fills the
 * optional fields one by one. The percentage methods then work on those fields alone, and
 * overallHealthPercent combines them with a condition text from the caller. A missing value stays
 * absent through the whole chain and is not turned into 0.
 */
#include "inventory/BatteryTelemetry.h"

#include "inventory/CommandRunner.h"
#include "inventory/PropertyList.h"
#include "utils/JsonLookups.h"

#include <algorithm>
#include <cmath>

namespace VarneloRecovery {

namespace {

    using nlohmann::json;

    std::optional<double> ratioPercent(const std::optional<double>& part, const std::optional<double>& whole)
    {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // divisors.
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
        const json* value = JsonLookups::member(object, key);
        if (!value)
            return std::nullopt;
        // Handled before the numeric conversion, so a boolean counts as 1 or 0.
        if (value->is_boolean())
            return value->get<bool>() ? 1.0 : 0.0;
        return finiteNumber(*value);
    }

    // A registry number as a signed 64-bit integer, a real losing its fraction; out of range gives none.
    std::optional<std::int64_t> integer(const json& object, const char* key)
    {
        const json* value = JsonLookups::member(object, key);
        if (!value)
            return std::nullopt;
        if (value->is_boolean())
            return value->get<bool>() ? 1 : 0;
        return integerPart(*value);
    }

} // namespace

std::optional<double> BatteryTelemetry::rawCapacityRetentionPercent() const
{
    return ratioPercent(fullChargeCapacity, designCapacity);
}

std::optional<double> BatteryTelemetry::nominalCapacityRetentionPercent() const
{
    return ratioPercent(nominalChargeCapacity, designCapacity);
}

std::optional<double> BatteryTelemetry::cycleUsePercent() const
{
    if (!cycleCount || !designCycleCount || *designCycleCount <= 0)
        return std::nullopt;
    return ratioPercent(double(*cycleCount), double(*designCycleCount));
}

std::optional<int> BatteryTelemetry::overallHealthPercent(const QString& condition) const
{
    const auto raw = rawCapacityRetentionPercent();
    const auto nominal = nominalCapacityRetentionPercent();
    double score = 0;
    // With both retentions, raw counts 60% and nominal 40%: 90 and 95 give 54 + 38 = 92. With only
    // one, it stands alone at full weight.
    if (raw && nominal)
        score = *raw * 0.6 + *nominal * 0.4;
    else if (raw)
        score = *raw;
    else if (nominal)
        score = *nominal;
    else
        return std::nullopt;

    // Up to 80% of the cycle budget costs nothing. Beyond that the deduction grows evenly to 12
    // points at 130% and stops there: at 105% it is 25 / 50 * 12 = 6, turning 92 into 86.
    if (const auto use = cycleUsePercent(); use && *use > 80)
        score += std::min(50.0, *use - 80) / 50 * -12;

    // Any other condition text caps the score at 70, so 86 becomes 70 while 55 stays. Case is
    // ignored, and an empty text does not cap.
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

std::optional<BatteryTelemetry> BatteryTelemetry::fromRegistry(const QByteArray& propertyList)
{
    const auto parsed = PropertyList::parse(propertyList);
    if (!parsed || !parsed->is_array() || parsed->empty() || !parsed->front().is_object())
        return std::nullopt;
    // Only the first entry is read, yet one element that is not an object rejects the whole list.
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
    // The count at the top level is preferred; the nested one is used only when that is absent or
    // unusable.
    if (!telemetry.cycleCount)
        telemetry.cycleCount = integer(data, "CycleCount");
    telemetry.designCycleCount = integer(entry, "DesignCycleCount9C");
    return telemetry;
}

std::optional<BatteryTelemetry> readBatteryTelemetry()
{
    const auto result = CommandRunner::run(QStringLiteral("ioreg -r -c AppleSmartBattery -a 2>/dev/null"), 8);
    if (result.status != 0)
        return std::nullopt;
    return BatteryTelemetry::fromRegistry(result.stdoutText.toUtf8());
}

} // namespace VarneloRecovery
