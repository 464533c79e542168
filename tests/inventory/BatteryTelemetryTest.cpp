/*
 * Checks the parsing of a registry property list into optional battery fields, and the percentages
 * computed from them. fromRegistry takes the first entry of the top-level array, reading
 * capacities from its BatteryData and the cycle figures from the entry itself, with BatteryData as
 * fallback. A reply of the wrong shape gives no telemetry at all, whereas a missing or unusable
 * field only leaves that field empty. The arithmetic tests skip parsing and build their values
 * with telemetryOf.
 */
#include "inventory/BatteryTelemetry.h"
#include "BatteryTelemetryOf.h"

#include <gtest/gtest.h>

#include <limits>

using namespace VarneloRecovery;
using Telemetry = BatteryTelemetry;
using Testing::telemetryOf;

namespace {

// Wraps the entries in the array that fromRegistry expects at the top level. Passing several
// entries, none, or broken markup is allowed, and the tests use all three.
QByteArray registry(const QByteArray& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n" + entries
        + "\n</array>\n</plist>\n";
}

} // namespace

TEST(BatteryTelemetry, ReadsAnAppleSiliconRegistryEntry)
{
    // The decoys must not leak into the result: AppleRawMaxCapacity differs from the full charge
    // capacity, and the second array entry has its own cycle count of 1. The Amperage is 2^64 -
    // 1053, the unsigned form of -1053, and so large a number in an unread key must not spoil the
    // rest.
    const auto t = Telemetry::fromRegistry(registry(R"(<dict>
  <key>AppleRawMaxCapacity</key><integer>4382</integer>
  <key>Amperage</key><integer>18446744073709550563</integer>
  <key>CycleCount</key><integer>312</integer>
  <key>DesignCycleCount9C</key><integer>1000</integer>
  <key>BatteryData</key>
  <dict>
    <key>DesignCapacity</key><integer>4382</integer>
    <key>FullChargeCapacity</key><integer>3907</integer>
    <key>NominalChargeCapacity</key><integer>3999</integer>
    <key>CycleCount</key><integer>999</integer>
  </dict>
</dict>
<dict><key>CycleCount</key><integer>1</integer></dict>)"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->designCapacity, 4382);
    EXPECT_EQ(t->fullChargeCapacity, 3907);
    EXPECT_EQ(t->nominalChargeCapacity, 3999);
    EXPECT_EQ(t->cycleCount, 312); // the entry's own count wins over BatteryData's
    EXPECT_EQ(t->designCycleCount, 1000);
}

TEST(BatteryTelemetry, WhereEachFieldIsLookedFor)
{
    // An Intel gauge: capacities beside BatteryData, not inside it, are not read.
    const auto intel = Telemetry::fromRegistry(registry(R"(<dict>
  <key>DesignCapacity</key><integer>6559</integer>
  <key>MaxCapacity</key><integer>5889</integer>
  <key>CycleCount</key><integer>155</integer>
  <key>DesignCycleCount9C</key><integer>1000</integer>
  <key>BatteryData</key><dict><key>DesignCycleCount9C</key><integer>2000</integer></dict>
</dict>)"));
    ASSERT_TRUE(intel);
    EXPECT_FALSE(intel->designCapacity);
    EXPECT_FALSE(intel->fullChargeCapacity);
    // Retention needs both capacities, so it is empty as well instead of being worked out from
    // MaxCapacity.
    EXPECT_FALSE(intel->rawCapacityRetentionPercent());
    EXPECT_EQ(intel->cycleCount, 155);
    EXPECT_EQ(intel->designCycleCount, 1000);

    // With no count beside it, BatteryData's 42 is used. The fallback depends on the key being
    // absent: a DesignCycleCount9C that is present but out of range blocks it.
    const auto nested = Telemetry::fromRegistry(registry(R"(<dict>
  <key>BatteryData</key><dict>
    <key>CycleCount</key><integer>42</integer>
    <key>DesignCycleCount9C</key><integer>1000</integer>
    <key>DesignCapacity</key><true/>
    <key>FullChargeCapacity</key><string>3907</string>
    <key>NominalChargeCapacity</key><real>3999.6</real>
  </dict>
  <key>DesignCycleCount9C</key><integer>18446744073709550563</integer>
</dict>)"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->cycleCount, 42);
    EXPECT_FALSE(nested->designCycleCount); // beyond the signed range, and BatteryData's is not looked at
    EXPECT_EQ(nested->designCapacity, 1.0); // true counts as 1
    EXPECT_FALSE(nested->fullChargeCapacity); // numbers written as text are not numbers
    EXPECT_DOUBLE_EQ(*nested->nominalChargeCapacity, 3999.6);

    const auto bare = Telemetry::fromRegistry(registry("<dict/>"));
    ASSERT_TRUE(bare); // returned even with every field absent
    EXPECT_FALSE(bare->cycleCount);
}

TEST(BatteryTelemetry, UnusableRepliesGiveNoTelemetry)
{
    // The array must hold dictionaries throughout: one integer after a good entry rejects the
    // whole reply. A dictionary outside an array and XML cut off in the middle are refused too,
    // even though a cycle count could be read from the former.
    for (const QByteArray& reply : { QByteArray(), QByteArray("garbage"), registry(""), registry("<string>x</string>"),
             registry("<dict/><integer>1</integer>"),
             QByteArray("<plist><dict><key>CycleCount</key><integer>1</integer></dict></plist>"),
             registry("<dict><key>CycleCount</key>") })
        EXPECT_FALSE(Telemetry::fromRegistry(reply)) << reply.constData();
}

TEST(BatteryTelemetry, CompositeHealth)
{
    struct Case {
        Telemetry telemetry;
        QString condition;
        std::optional<int> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Raw and nominal retention weigh 60 to 40: 0.6 * 85 + 0.4 * 90 = 87. Cycle use above 80 %
    // then costs 0.24 points per percent, up to 12 at 130 %, so 100 % costs 4.8 and 82.2 becomes
    // 82. In the second row 86 - 12 = 74. If one capacity is missing, the other counts alone. The
    // condition is matched exactly, and the result stays within 0 to 100, as 120 % and -5 % show.
    const Case cases[] = {
        { telemetryOf(1000, 850, 900, 1000, 1000), "Good", 82 }, // 87 - 4.8
        { telemetryOf(1000, 900, 800, 1300, 1000), "Good", 74 }, // full penalty at 130 %
        { telemetryOf(1000, 900, 800, 2000, 1000), "Good", 74 }, // and no more beyond
        { telemetryOf(1000, 950, std::nullopt), "Service Recommended", 70 },
        { telemetryOf(1000, 845, std::nullopt), "Normal", 85 }, // halves away from zero
        { telemetryOf(1000, 1200, std::nullopt), "Good", 100 }, { telemetryOf(1000, std::nullopt, 900), "", 90 },
        { telemetryOf(1000, 900, std::nullopt, 800, 1000), "Good", 90 }, // 80 % of the budget costs nothing
        { telemetryOf(1000, 950, std::nullopt), "good", 95 },
        { telemetryOf(1000, 950, std::nullopt), "Not reported", 95 },
        { telemetryOf(1000, -50, std::nullopt), "Good", 0 },
        { telemetryOf(1000, 900, 900, 900, 0), "Good", 90 }, // no design cycle count, no penalty
        { telemetryOf(0, 850, 900), "Good", std::nullopt }, // design capacity 0
        { telemetryOf(std::nullopt, 850, 900), "Good", std::nullopt },
        { telemetryOf(1000, inf, 900), "Good", 90 }, // a non-finite capacity counts as absent
        { telemetryOf(1000, nan, nan), "Good", std::nullopt },
        { telemetryOf(1e-320, 1e300, std::nullopt), "Good", std::nullopt }, // overflowing ratio
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.telemetry.overallHealthPercent(c.condition), c.expected)
            << c.condition.toStdString() << " " << c.telemetry.fullChargeCapacity.value_or(-1);
}

TEST(BatteryTelemetry, DerivedPercentages)
{
    // These percentages are returned unrounded and without the composite's limits; a zero or
    // negative design capacity, or a cycle limit of 0, gives no value instead of a division.
    EXPECT_DOUBLE_EQ(*telemetryOf(1000, 850, 900).rawCapacityRetentionPercent(), 85);
    EXPECT_DOUBLE_EQ(*telemetryOf(1000, 850, 900).nominalCapacityRetentionPercent(), 90);
    EXPECT_FALSE(telemetryOf(0, 850, 900).rawCapacityRetentionPercent());
    EXPECT_FALSE(telemetryOf(-5, 850, 900).nominalCapacityRetentionPercent());
    EXPECT_DOUBLE_EQ(*telemetryOf(1, 1, 1, 850, 1000).cycleUsePercent(), 85);
    EXPECT_FALSE(telemetryOf(1, 1, 1, 850, 0).cycleUsePercent());
    EXPECT_FALSE(telemetryOf(1, 1, 1, std::nullopt, 1000).cycleUsePercent());
}
