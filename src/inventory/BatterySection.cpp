/*
 * Builds the battery section of an inventory from two sources: the system profile JSON and an
 * optional registry reading. Missing profile objects are replaced by one shared empty object, so
 * later lookups need no null checks. Rows are appended in a fixed order and left out when their
 * value is absent, while condition and power state are added whenever the section has rows at all.
 * Health percentages come from BatteryTelemetry, which also needs the condition text read here
 * first.
 */
#include "inventory/BatterySection.h"
#include "inventory/MacInventoryLookups.h"

#include "inventory/BatteryTelemetry.h"
#include "utils/JsonLookups.h"

#include <charconv>
#include <cmath>

namespace VarneloRecovery {

using MacInventoryLookups::first;
using MacInventoryLookups::intText;
using MacInventoryLookups::text;
using MacInventoryLookups::textOptional;

namespace {

    // printf-style fixed notation, locale-free.
    QString fixed(double value, int decimals)
    {
        // The largest double has 309 digits before the point; with sign, point and the one decimal
        // at most asked for here, it fits.
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        if (result.ec != std::errc())
            return QString();
        // to_chars writes no terminating zero, so the length has to come from the end pointer.
        return QString::fromLatin1(buffer, int(result.ptr - buffer));
    }

    // A capacity rounded half away from zero, or none when not finite or beyond int64.
    std::optional<std::int64_t> roundedCapacity(double value)
    {
        if (!std::isfinite(value))
            return std::nullopt;
        const double rounded = std::round(value);
        // Converting a double outside the int64 range is undefined, so the range is tested before
        // the cast.
        if (!fitsInt64(rounded))
            return std::nullopt;
        return std::int64_t(rounded);
    }

    // The flag is compared as text and must be exactly "TRUE"; an absent key counts as false.
    bool isTrueText(const nlohmann::json& object, const char* key)
    {
        return JsonLookups::stringAt(object, key) == QLatin1String("TRUE");
    }

} // namespace

InventorySection BatterySection::batterySection(
    const nlohmann::json& profile, const std::optional<BatteryTelemetry>& telemetry)
{
    // Static because the references below may be bound to it.
    static const nlohmann::json emptyObject = nlohmann::json::object();
    const QString key = QStringLiteral("battery");
    const QString title = QStringLiteral("Battery");
    const QString symbol = QStringLiteral("battery.100");

    // Both arms of the conditional are lvalues of one type, so first works on the caller's profile
    // and not on a temporary copy.
    const nlohmann::json& power = first(profile.is_object() ? profile : emptyObject, "SPPowerDataType");
    const nlohmann::json* healthPointer = JsonLookups::objectAt(power, "sppower_battery_health_info");
    const nlohmann::json& health = healthPointer ? *healthPointer : emptyObject;
    // Either source is enough to go on. A reading whose fields are all absent still counts as
    // telemetry and yields the condition and power state rows.
    if (health.empty() && !telemetry)
        return InventorySection(key, title, symbol, {}, QStringLiteral("No internal battery telemetry was exposed."));

    // The default must match the "Not reported" that overallHealthPercent exempts; another wording
    // would cap the score at 70.
    const QString condition
        = text(health, { QStringLiteral("sppower_battery_health") }, QStringLiteral("Not reported"));
    const nlohmann::json* chargePointer = JsonLookups::objectAt(power, "sppower_battery_charge_info");
    const nlohmann::json& charge = chargePointer ? *chargePointer : emptyObject;

    std::optional<std::int64_t> cycles;
    // The registry count takes precedence, and the profile's text is parsed only without it. Text
    // that is not a number leaves the count absent instead of 0.
    if (telemetry && telemetry->cycleCount)
        cycles = *telemetry->cycleCount;
    else {
        if (const auto profileCycles = intText(health, "sppower_battery_cycle_count")) {
            bool ok = false;
            const qlonglong value = profileCycles->toLongLong(&ok, 10);
            if (ok)
                cycles = value;
        }
    }

    QList<InventoryValue> values;
    if (telemetry) {
        if (const auto overall = telemetry->overallHealthPercent(condition))
            values.append({ QStringLiteral("Overall health"), QString::number(*overall) + QLatin1Char('%') });
    }
    if (const auto maximum = textOptional(health, "sppower_battery_health_maximum_capacity"))
        values.append({ QStringLiteral("Maximum capacity"), *maximum });
    if (telemetry) {
        if (const auto raw = telemetry->rawCapacityRetentionPercent())
            values.append({ QStringLiteral("Raw capacity retention"), fixed(*raw, 1) + QLatin1Char('%') });
        if (telemetry->fullChargeCapacity && telemetry->designCapacity) {
            const auto full = roundedCapacity(*telemetry->fullChargeCapacity);
            const auto design = roundedCapacity(*telemetry->designCapacity);
            // Both figures must convert, as half a pair would mean nothing. The row reads, for
            // example, "4571 / 5103 mAh", beside a retention of 89.6%.
            if (full && design)
                values.append({ QStringLiteral("Raw full / design"),
                    QString::number(*full) + QStringLiteral(" / ") + QString::number(*design)
                        + QStringLiteral(" mAh") });
        }
    }
    // A design limit below 1 is treated as absent, which also keeps zero out of the division
    // below.
    const std::optional<std::int64_t> designCycles
        = (telemetry && telemetry->designCycleCount && *telemetry->designCycleCount >= 1) ? telemetry->designCycleCount
                                                                                          : std::nullopt;
    if (cycles) {
        if (designCycles) {
            values.append({ QStringLiteral("Cycle count"),
                QString::number(*cycles) + QStringLiteral(" / ") + QString::number(*designCycles) });
            // Converted to double first, since integer division would turn 450 / 1000 into 0; here
            // it gives 45%. The value is not capped, so 1200 cycles show as 120%.
            const double use = double(*cycles) / double(*designCycles) * 100;
            if (std::isfinite(use))
                values.append({ QStringLiteral("Cycle budget used"), fixed(use, 0) + QLatin1Char('%') });
        } else {
            values.append({ QStringLiteral("Cycle count"), QString::number(*cycles) });
        }
    }
    values.append({ QStringLiteral("Condition"), condition });
    if (const auto level = intText(charge, "sppower_battery_state_of_charge", QStringLiteral("%")))
        values.append({ QStringLiteral("Current charge"), *level });
    // Charging is tested first and wins if both flags are set; with neither set, the last text
    // applies.
    const QString powerState = isTrueText(charge, "sppower_battery_is_charging") ? QStringLiteral("Charging")
        : isTrueText(charge, "sppower_battery_fully_charged")                    ? QStringLiteral("Fully charged")
                                                              : QStringLiteral("On battery / not charging");
    values.append({ QStringLiteral("Power state"), powerState });

    return InventorySection(key, title, symbol, std::move(values),
        QStringLiteral("Overall health is a Varnelo composite from raw full-charge/design capacity, nominal capacity, "
                       "cycle budget, and Apple condition. Maximum capacity remains Apple's own reported percentage."));
}

} // namespace VarneloRecovery
