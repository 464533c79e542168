/*
 * Checks the records that a USB capture is made of, apart from any command or parser. Devices are
 * built by hand, then asked for the key that tells them apart and for the one line people read.
 * The two differ on purpose: the serial number counts for identity but is not shown, while
 * currents are shown but do not count.
 */
#include "USBTestSupport.h"

#include <gtest/gtest.h>

namespace VarneloRecovery {
namespace {

    using Testing::device;

    TEST(USBDeviceEvidence, IdentityKeyAlwaysHasFivePieces)
    {
        // Missing pieces keep their separators, so a value cannot slide into its neighbour's
        // place.
        EXPECT_EQ(device("Keyboard").identityKey(), "||||Keyboard");
        USBDeviceEvidence full { "Stick", "Maker", "0x0781", "0x5581", "SN1", "0x02100000 / 1", "super_speed",
            "USB31Bus", 1, 2, 3 };
        EXPECT_EQ(full.identityKey(), "0x02100000 / 1|0x0781|0x5581|SN1|Stick");

        // Speed, parent bus and currents take no part in the identity.
        USBDeviceEvidence other = full;
        other.speed = "high_speed";
        other.parentBus = "Other Bus";
        other.requestedMilliAmps = 500;
        other.availableMilliAmps.reset();
        other.extraMilliAmps.reset();
        EXPECT_EQ(other.identityKey(), full.identityKey());
    }

    TEST(USBDeviceEvidence, Summary)
    {
        struct Case {
            USBDeviceEvidence device;
            QString expected;
        };
        USBDeviceEvidence keyboard = device("Keyboard", "3", "12", {}, 100, 500);
        keyboard.manufacturer = "Acme";
        USBDeviceEvidence hidden = device("Hidden", {}, {}, {}, 7, 8);
        hidden.serialNumber = "SERIAL";
        hidden.speed = "high_speed";
        hidden.extraMilliAmps = 9;
        // One missing id shows as "?"; with both missing the brackets go too. A current of 0 is
        // shown, unlike one not reported. The lowest 64-bit value is written as a subtraction
        // because its digits alone do not fit the signed type.
        const Case cases[] = {
            { device("Keyboard"), "Keyboard • USB current: not reported" },
            { device("Pad", {}, {}, "12"), "Pad [?:12] • USB current: not reported" },
            { device("Pad", {}, "5", {}), "Pad [5:?] • USB current: not reported" },
            { keyboard, "Keyboard • Acme [12:?] • Port 3 • Requested 100 mA (available 500 mA)" },
            { device("Zero", {}, {}, {}, 0), "Zero • Requested 0 mA" },
            { device("Budget", {}, {}, {}, std::nullopt, 500), "Budget • Available 500 mA" },
            { device("Big", {}, {}, {}, -9223372036854775807LL - 1), "Big • Requested -9223372036854775808 mA" },
            // Serial, speed, parent bus and extra current never show.
            { hidden, "Hidden • Requested 7 mA (available 8 mA)" },
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.device.summary(), c.expected);
    }

    TEST(USBScanEvidence, SucceededFollowsTheErrorAlone)
    {
        // An empty scan succeeds; a scan with an error fails even though it holds a device.
        EXPECT_TRUE(Testing::scan({}).succeeded());
        EXPECT_FALSE(Testing::scan({ device("A") }, "x", QStringLiteral("USB capture timed out.")).succeeded());
    }

} // namespace
} // namespace VarneloRecovery
