/*
 * Checks how one call of batterySection turns two optional sources, a profiler JSON document and
 * telemetry, into labelled text rows. Tests read the rows back as an ordered list of pairs or
 * singly by label through valueOf. Telemetry supplies capacities and derived percentages, the
 * profile supplies condition, charge and power state, and the cycle count comes from telemetry
 * first with the profile as fallback. Percentages that cannot be computed lose their row, while
 * Condition falls back to "Not reported".
 */
#include "inventory/BatterySection.h"
#include "BatteryTelemetryOf.h"
#include "SectionPairs.h"
#include "inventory/BatteryTelemetry.h"

#include <gtest/gtest.h>

#include <limits>

using namespace VarneloRecovery;
using nlohmann::json;
using Telemetry = BatteryTelemetry;
using Testing::pairs;
using Testing::telemetryOf;

namespace {

// Expected whether or not telemetry came with the profile, so the full and the profile-only tests
// share it.
const QString longMessage = "Overall health is a Varnelo composite from raw full-charge/design capacity, nominal "
                            "capacity, cycle budget, and Apple condition. Maximum capacity remains Apple's own "
                            "reported percentage.";

// The array is spelled out because nlohmann::json may read a brace list holding one value as that
// value itself, depending on the compiler, and the profile would then lose its list level.
json profileWithPower(const json& power) { return json { { "SPPowerDataType", json::array({ power }) } }; }

// The battery entry of an Intel MacBook Pro as the profiler reports it.
json intelLaptopPower()
{
    // The flags are the texts "TRUE" and "FALSE", not JSON booleans, and maximum capacity is text
    // that already carries its percent sign, while the state of charge is a bare number.
    return json { { "_name", "spbattery_information" },
        { "sppower_battery_charge_info",
            { { "sppower_battery_current_capacity", 5841 }, { "sppower_battery_fully_charged", "TRUE" },
                { "sppower_battery_is_charging", "FALSE" }, { "sppower_battery_max_capacity", 5841 },
                { "sppower_battery_state_of_charge", 87 } } },
        { "sppower_battery_health_info",
            { { "sppower_battery_cycle_count", 201 }, { "sppower_battery_health", "Good" },
                { "sppower_battery_health_maximum_capacity", "87%" } } } };
}

// Gives nullopt when no row has the label, which lets a test tell a row left out from a row with
// an empty value. With duplicate labels the first row wins.
std::optional<QString> valueOf(const InventorySection& section, const QString& label)
{
    for (const auto& v : section.values) {
        if (v.label == label)
            return v.value;
    }
    return std::nullopt;
}

} // namespace

TEST(BatterySection, DesktopWithoutBattery)
{
    // The profiles are, in turn, empty, without health info, with empty health info, with health
    // info of the wrong type, and not an object at all. An empty health object therefore counts as
    // no battery, and wrong types must not throw.
    for (const json& profile : { json::object(), profileWithPower({ { "_name", "sppower_information" } }),
             profileWithPower({ { "sppower_battery_health_info", json::object() } }),
             profileWithPower({ { "sppower_battery_health_info", "Good" } }), json::array() }) {
        const auto section = BatterySection::batterySection(profile, std::nullopt);
        EXPECT_EQ(section.key, "battery");
        EXPECT_EQ(section.title, "Battery");
        EXPECT_EQ(section.symbol, "battery.100");
        EXPECT_TRUE(section.values.isEmpty());
        EXPECT_EQ(section.message, "No internal battery telemetry was exposed.");
    }
}

TEST(BatterySection, FullReadingInOrder)
{
    // Raw retention is 5667 / 6559 = 86.4 % and nominal is 5902 / 6559 = 89.98 %. Weighted 60 to
    // 40 they give 87.83, shown as 88%. The 201 cycles use 20.1 % of the budget, too little for a
    // penalty, and "Good" sets no cap.
    const auto section = BatterySection::batterySection(
        profileWithPower(intelLaptopPower()), telemetryOf(6559, 5667, 5902, 201, 1000));
    EXPECT_EQ(pairs(section),
        (QList<std::pair<QString, QString>> {
            { "Overall health", "88%" },
            { "Maximum capacity", "87%" },
            { "Raw capacity retention", "86.4%" },
            { "Raw full / design", "5667 / 6559 mAh" },
            { "Cycle count", "201 / 1000" },
            { "Cycle budget used", "20%" },
            { "Condition", "Good" },
            { "Current charge", "87%" },
            { "Power state", "Fully charged" },
        }));
    EXPECT_EQ(section.message, longMessage);
}

TEST(BatterySection, TelemetryOrProfileAlone)
{
    // Telemetry alone is enough for a battery section: an empty profile no longer leads to the "No
    // internal battery" message. Rows the profile alone can fill, such as maximum capacity, stay
    // out.
    const auto telemetryOnly = BatterySection::batterySection(json::object(), telemetryOf(1000, 950, std::nullopt));
    EXPECT_EQ(valueOf(telemetryOnly, "Overall health"), "95%"); // "Not reported" sets no cap
    EXPECT_EQ(valueOf(telemetryOnly, "Condition"), "Not reported");
    EXPECT_FALSE(valueOf(telemetryOnly, "Maximum capacity"));
    EXPECT_FALSE(valueOf(telemetryOnly, "Cycle count"));
    EXPECT_EQ(valueOf(telemetryOnly, "Power state"), "On battery / not charging");

    // Without telemetry there is no design cycle count, so the count stands alone as "201" and the
    // budget row goes, as do overall health and both raw capacity rows.
    const auto profileOnly = BatterySection::batterySection(profileWithPower(intelLaptopPower()), std::nullopt);
    EXPECT_EQ(pairs(profileOnly),
        (QList<std::pair<QString, QString>> {
            { "Maximum capacity", "87%" },
            { "Cycle count", "201" },
            { "Condition", "Good" },
            { "Current charge", "87%" },
            { "Power state", "Fully charged" },
        }));
    EXPECT_EQ(profileOnly.message, longMessage);
}

TEST(BatterySection, CapacitiesAndCycles)
{
    // The count of 250 differs from the telemetry's 850 and 125, so the expected text shows which
    // source was used.
    const json health = profileWithPower({ { "sppower_battery_health_info",
        { { "sppower_battery_health", "Good" }, { "sppower_battery_cycle_count", 250 } } } });
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Telemetry telemetry;
        QString label;
        std::optional<QString> value;
    };
    // A design capacity of 0 is still printed in the raw pair, but nothing is divided by it, so
    // both percentages vanish. Values that are not finite or do not fit a 64-bit integer drop the
    // pair, since it is shown in whole mAh. A cycle limit of 0 counts as no limit.
    const Case cases[] = {
        { telemetryOf(0, 850, 900), "Raw full / design", "850 / 0 mAh" },
        { telemetryOf(0, 850, 900), "Overall health", std::nullopt },
        { telemetryOf(0, 850, 900), "Raw capacity retention", std::nullopt },
        { telemetryOf(1000, 799.5, std::nullopt), "Raw capacity retention", "80.0%" }, // 79.95
        { telemetryOf(1000, 3907.5, std::nullopt), "Raw full / design", "3908 / 1000 mAh" },
        { telemetryOf(1000, inf, std::nullopt), "Raw full / design", std::nullopt },
        { telemetryOf(1e30, 1, std::nullopt), "Raw full / design", std::nullopt }, // beyond 64 bits
        { telemetryOf(1, 1, 1, 850, 1000), "Cycle count", "850 / 1000" },
        { telemetryOf(1, 1, 1, 850, 1000), "Cycle budget used", "85%" },
        { telemetryOf(1, 1, 1, 125, 1000), "Cycle budget used", "12%" }, // "%.0f" of 12.5
        { telemetryOf(1, 1, 1, 850, 0), "Cycle count", "850" },
        { telemetryOf(1, 1, 1, 850, 0), "Cycle budget used", std::nullopt },
        { telemetryOf(1, 1, 1, std::nullopt, 1000), "Cycle count", "250 / 1000" }, // the profile's count
        { telemetryOf(1, 1, 1, std::nullopt, 1000), "Cycle budget used", "25%" },
        { telemetryOf(1, 1, 1, std::nullopt, std::nullopt), "Cycle count", "250" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueOf(BatterySection::batterySection(health, c.telemetry), c.label), c.value)
            << c.label.toStdString() << " " << c.telemetry.fullChargeCapacity.value_or(-1);
}

TEST(BatterySection, ConditionAndPowerState)
{
    const auto withCondition = [](const char* condition) {
        return profileWithPower({ { "sppower_battery_health_info", { { "sppower_battery_health", condition } } } });
    };
    // The capacity alone gives 950 / 1000 = 95 %, so the 70% below comes from the condition, which
    // caps the result.
    const auto recommended
        = BatterySection::batterySection(withCondition("Service Recommended"), telemetryOf(1000, 950, std::nullopt));
    EXPECT_EQ(valueOf(recommended, "Condition"), "Service Recommended");
    EXPECT_EQ(valueOf(recommended, "Overall health"), "70%");

    // The health entry is needed here: without it, and with no telemetry, the section would hold
    // no rows and the dereference of the missing "Power state" would be undefined.
    const auto stateFor = [](const json& charge) {
        const json profile
            = profileWithPower({ { "sppower_battery_health_info", { { "sppower_battery_health", "Good" } } },
                { "sppower_battery_charge_info", charge } });
        return *valueOf(BatterySection::batterySection(profile, std::nullopt), "Power state");
    };
    // Both flags are set, so this fixes the order of the checks: charging comes before fully
    // charged.
    EXPECT_EQ(stateFor({ { "sppower_battery_is_charging", "TRUE" }, { "sppower_battery_fully_charged", "TRUE" } }),
        "Charging");
    EXPECT_EQ(stateFor({ { "sppower_battery_is_charging", "FALSE" }, { "sppower_battery_fully_charged", "TRUE" } }),
        "Fully charged");
    // Only the exact upper-case text counts as set. Lower case, a real boolean, an absent flag and
    // a charge block of the wrong type all end in the default state.
    EXPECT_EQ(stateFor({ { "sppower_battery_is_charging", "true" } }), "On battery / not charging");
    EXPECT_EQ(stateFor({ { "sppower_battery_is_charging", true } }), "On battery / not charging");
    EXPECT_EQ(stateFor(json::object()), "On battery / not charging");
    EXPECT_EQ(stateFor("not an object"), "On battery / not charging");
}
