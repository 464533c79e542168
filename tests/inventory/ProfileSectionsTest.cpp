// Whole sections from recorded system profiles, and the two commands of these
// sections run against the recorded MacBook Pro.
#include "inventory/HardwareSections.h"
#include "inventory/IdentitySections.h"
#include "inventory/MacInventoryLookups.h"
#include "inventory/NetworkSection.h"

#include "StandInMac.h"

#include <QFile>
#include <QTemporaryDir>

#include "SectionPairs.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using nlohmann::json;
using Testing::StandInMac;

namespace {

// Loads a recorded profile and reports trouble through its return value. A file that can't be
// opened gives an empty object, and text that isn't valid JSON gives a discarded value, for which
// is_object() is false. Tests that depend on recorded content check for both before they build
// anything.
json loadProfile(const QString& name)
{
    // VARNELO_FIXTURES_DIR has to expand to a string literal, because it is joined to the
    // "/profiles/" literal at compile time.
    QFile file(QStringLiteral(VARNELO_FIXTURES_DIR "/profiles/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return json::object();
    const QByteArray bytes = file.readAll();
    // The final false turns off parse exceptions, so broken JSON comes back as a discarded value
    // and doesn't throw out of the helper.
    return json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

// The facts and the seven sections of one profile. It is an aggregate filled by position, so facts
// must stay the first member and the initialiser in build must match the member order.
struct Built {
    IdentitySections::IdentityFacts facts;
    InventorySection identity, firmware, processor, memory, drives, graphics, network;
};

// Runs the section builders over one profile. Architecture, brand string and port listing are
// passed in as text, whereas the shorter calls in the last two tests obtain the brand string and
// ports by running commands.
Built build(const json& profile, const QString& architecture, const QString& brand, const QString& ports)
{
    const json& hardware = MacInventoryLookups::first(profile, "SPHardwareDataType");
    // The facts come first because the identity section takes its machine name, model identifier,
    // model number and serial from them. The seven empty braces stand for the sections assigned
    // below.
    Built b { IdentitySections::identityFacts(hardware), {}, {}, {}, {}, {}, {}, {} };
    b.identity = IdentitySections::identitySection(
        hardware, b.facts.machineName, b.facts.modelIdentifier, b.facts.modelNumber, b.facts.serial);
    b.firmware = IdentitySections::firmwareSection(hardware);
    b.processor = IdentitySections::processorSection(hardware, architecture, brand);
    b.memory = HardwareSections::memorySection(profile, hardware);
    b.drives = HardwareSections::drivesSection(profile);
    b.graphics = HardwareSections::graphicsSection(profile);
    b.network = NetworkSection::networkSection(profile, ports);
    return b;
}

// A typed empty optional, so that EXPECT_EQ can compare a section's message with "no message".
const std::optional<QString> none;

} // namespace

TEST(ProfileSections, AppleSiliconLaptop)
{
    const json profile = loadProfile("macbook-pro-m1pro.json");
    // Stops here when the fixture is missing or unreadable. Otherwise the sections would be built
    // from nothing and each expectation below would fail with a misleading difference.
    ASSERT_TRUE(profile.is_object() && !profile.empty());
    // The brand string can be empty because the chip name is in the profile. With no port listing
    // the network section has Wi-Fi rows alone; the real runner test below gets four Ethernet rows
    // more from the same profile.
    const Built b = build(profile, "arm64", QString(), QString());

    EXPECT_EQ(b.identity.symbol, "laptopcomputer");
    EXPECT_VALUES(b.identity,
        { { "Manufacturer", "Apple" }, { "Model", "MacBook Pro" }, { "Model identifier", "MacBookPro18,3" },
            { "Serial number", "K9WQ7H2XJ4" }, { "Model number", "MKGR3LL/A" },
            { "System UUID", "8E1C4B2A-35D7-5F60-9A1B-2C3D4E5F6A7B" } });
    EXPECT_VALUES(b.firmware,
        { { "System firmware", "10151.121.1" }, { "OS loader", "10151.121.1" }, { "Activation Lock", "Disabled" } });
    EXPECT_VALUES(
        b.processor, { { "Apple silicon", "Apple M1 Pro" }, { "Architecture", "arm64" }, { "CPU cores", "8" } });
    EXPECT_VALUES(b.memory, { { "Installed", "16 GB" } });
    // This profile yields an installed total but no module rows, and the message explains the gap.
    // The iMac test has module rows and expects no message.
    EXPECT_EQ(b.memory.message,
        std::optional<QString>("Unified or soldered memory may not expose individual module details."));
    // A single drive still gets the number 1, while a single display is labelled plain "Display".
    // The firmware text keeps its trailing dot.
    EXPECT_VALUES(b.drives,
        { { "Disk 1", "500.28 GB | APPLE SSD AP0512R" }, { "Disk 1 device", "disk0" },
            { "Disk 1 serial", "0ba0176e81a23c10" }, { "Disk 1 firmware", "387.100." },
            { "Disk 1 SMART", "Verified" } });
    // The profiler gives the GPU core count as text here, which is not a count the section shows.
    EXPECT_VALUES(b.graphics, { { "Graphics", "Apple M1 Pro" }, { "Display", "Color LCD | 1512 x 982 @ 120.00Hz" } });
    EXPECT_VALUES(b.network,
        { { "Wi-Fi", "en0 | Connected" }, { "Wi-Fi MAC", "a4:83:e7:5c:21:9f" },
            { "Wi-Fi modes", "802.11 a/b/g/n/ac/ax" },
            { "Current Wi-Fi link", "802.11ac | 44 (5GHz, 80MHz) | 866 Mbps | -54 dBm / -93 dBm" } });
}

TEST(ProfileSections, IntelDesktopWithTwoDrivesAndADiscreteGpu)
{
    const json profile = loadProfile("imac-intel-two-drives.json");
    ASSERT_TRUE(profile.is_object() && !profile.empty());
    // Four blocks of three lines, separated by blank lines, in the form networksetup prints its
    // hardware ports. Wi-Fi is en1 here and Ethernet is en0, so device names can't be tied to a
    // fixed kind of port.
    const QString ports = "Hardware Port: Ethernet\nDevice: en0\nEthernet Address: 38:f9:d3:4e:1a:62\n\n"
                          "Hardware Port: Wi-Fi\nDevice: en1\nEthernet Address: 88:66:5a:1e:04:b7\n\n"
                          "Hardware Port: Bluetooth PAN\nDevice: en3\nEthernet Address: 88:66:5a:1e:04:b8\n\n"
                          "Hardware Port: Thunderbolt Bridge\nDevice: bridge0\nEthernet Address: 82:0d:e5:11:40:00";
    const Built b = build(profile, "x86_64", "Intel(R) Core(TM) i5-9600K CPU @ 3.70GHz", ports);

    EXPECT_EQ(b.identity.symbol, "desktopcomputer");
    // iMac19,1 is not in the chassis table and the profile gives no model number.
    EXPECT_VALUES(b.identity,
        { { "Manufacturer", "Apple" }, { "Model", "iMac" }, { "Model identifier", "iMac19,1" },
            { "Serial number", "C02Z81QVJV3P" }, { "System UUID", "6F4E2D1C-9B8A-5C7D-A1E2-3F4B5C6D7E8F" } });
    // Fields without a value drop their row. One remaining row is enough to leave the message
    // unset; the profile with empty lists has no rows and gets one.
    EXPECT_VALUES(b.firmware, { { "System firmware", "1731.120.10.0.0" } });
    EXPECT_EQ(b.firmware.message, none);
    // Intel profiles name the processor under keys the section does not read; the brand string names it.
    EXPECT_VALUES(
        b.processor, { { "Processor", "Intel(R) Core(TM) i5-9600K CPU @ 3.70GHz" }, { "Architecture", "x86_64" } });
    // Empty slots keep their number and show "empty" in all four rows, so the second fitted module
    // is Module 3, not Module 2. Manufacturer and part codes stay as hexadecimal text.
    EXPECT_VALUES(b.memory,
        { { "Installed", "16 GB" }, { "Module 1", "8 GB" }, { "Module 1 speed", "2667 MHz" },
            { "Module 1 manufacturer", "0x80AD" }, { "Module 1 part", "0x484D41383147533642464237344E2D56202020" },
            { "Module 2", "empty" }, { "Module 2 speed", "empty" }, { "Module 2 manufacturer", "empty" },
            { "Module 2 part", "empty" }, { "Module 3", "8 GB" }, { "Module 3 speed", "2667 MHz" },
            { "Module 3 manufacturer", "0x80AD" }, { "Module 3 part", "0x484D41383147533642464237344E2D56202020" },
            { "Module 4", "empty" }, { "Module 4 speed", "empty" }, { "Module 4 manufacturer", "empty" },
            { "Module 4 part", "empty" } });
    EXPECT_EQ(b.memory.message, none);
    // The Thunderbolt enclosure is detachable and takes no number.
    EXPECT_VALUES(b.drives,
        { { "Disk 1", "121.33 GB | APPLE SSD AP0128M" }, { "Disk 1 device", "disk0" },
            { "Disk 1 serial", "C0272140A4FHQ6HA5" }, { "Disk 1 firmware", "1161.100" }, { "Disk 1 SMART", "Verified" },
            { "Disk 2", "2 TB | APPLE HDD ST2000DM001" }, { "Disk 2 device", "disk1" }, { "Disk 2 serial", "Z4Z8K1QW" },
            { "Disk 2 firmware", "AQ04" }, { "Disk 2 SMART", "Verified" } });
    EXPECT_VALUES(b.graphics,
        { { "Graphics", "Radeon Pro 580X" }, { "Display 1", "iMac | 2560 x 1440 @ 60.00Hz" },
            { "Display 2", "LG HDR 4K | 1920 x 1080 @ 60.00Hz" } });
    // Wi-Fi comes first although the listing starts with Ethernet. Bluetooth PAN and Thunderbolt
    // Bridge are in the listing too but must not produce rows.
    EXPECT_VALUES(b.network,
        { { "Wi-Fi", "en1 | Connected" }, { "Wi-Fi MAC", "88:66:5a:1e:04:b7" }, { "Wi-Fi modes", "802.11 a/b/g/n/ac" },
            { "Current Wi-Fi link", "802.11ac | 149 (5GHz, 80MHz) | 1300 Mbps | -61 dBm / -95 dBm" },
            { "Ethernet", "en0 | 38:f9:d3:4e:1a:62" } });
}

TEST(ProfileSections, EveryListEmpty)
{
    // Lists that are present but empty and lists that are absent altogether must lead to the same
    // fallbacks.
    for (const json& profile : { loadProfile("empty-lists.json"), json::object() }) {
        const Built b = build(profile, "", "", "");
        EXPECT_EQ(b.facts.machineName, "Mac");
        EXPECT_EQ(b.identity.symbol, "desktopcomputer");
        // Model identifier and serial number keep their rows as "Not reported", whereas model
        // number and system UUID disappear when they have no value.
        EXPECT_VALUES(b.identity,
            { { "Manufacturer", "Apple" }, { "Model", "Mac" }, { "Model identifier", "Not reported" },
                { "Serial number", "Not reported" } });
        EXPECT_VALUES(b.firmware, {});
        EXPECT_EQ(b.firmware.message, std::optional<QString>("Firmware details were not reported."));
        // The architecture row repeats its argument even when that is empty, unlike the processor
        // row, which has a fallback text.
        EXPECT_VALUES(b.processor, { { "Processor", "Not reported" }, { "Architecture", "" } });
        EXPECT_VALUES(b.memory, { { "Installed", "Not reported" } });
        EXPECT_TRUE(b.memory.message.has_value());
        EXPECT_VALUES(b.drives, {});
        EXPECT_EQ(b.drives.message, std::optional<QString>("No internal physical storage details were reported."));
        EXPECT_VALUES(b.graphics, {});
        EXPECT_EQ(b.graphics.message, std::optional<QString>("No display controller details were reported."));
        EXPECT_VALUES(b.network, {});
        EXPECT_EQ(b.network.message, std::optional<QString>("No physical network adapters were reported."));
    }
}

TEST(ProfileSections, RecordedMacBookProThroughTheRealRunner)
{
    // Created before any section is built, since the calls below run commands and this object both
    // answers and records them.
    StandInMac mac("macbook-pro-m1pro");
    const json profile = loadProfile("macbook-pro-m1pro.json");
    const json& hardware = MacInventoryLookups::first(profile, "SPHardwareDataType");

    // Apple silicon: the chip comes from the profile and no command runs.
    EXPECT_VALUES(IdentitySections::processorSection(hardware, "arm64"),
        { { "Apple silicon", "Apple M1 Pro" }, { "Architecture", "arm64" }, { "CPU cores", "8" } });
    // Checked before the next call because recorded calls accumulate; any later and the sysctl
    // call would be in the list.
    EXPECT_TRUE(mac.calls().isEmpty());

    // Without a chip text and an unknown architecture the brand string is asked for.
    EXPECT_VALUES(IdentitySections::processorSection(json::object(), ""),
        { { "Processor", "Apple M1 Pro" }, { "Architecture", "" } });

    // Without a ports argument the section runs networksetup itself. The Wi-Fi rows equal those of
    // the first test, and the recorded listing adds en4 to en7.
    const auto network = NetworkSection::networkSection(profile);
    EXPECT_VALUES(network,
        { { "Wi-Fi", "en0 | Connected" }, { "Wi-Fi MAC", "a4:83:e7:5c:21:9f" },
            { "Wi-Fi modes", "802.11 a/b/g/n/ac/ax" },
            { "Current Wi-Fi link", "802.11ac | 44 (5GHz, 80MHz) | 866 Mbps | -54 dBm / -93 dBm" },
            { "Ethernet Adapter (en4)", "en4 | 3a:5f:19:c2:8d:01" },
            { "Ethernet Adapter (en5)", "en5 | 3a:5f:19:c2:8d:02" },
            { "Ethernet Adapter (en6)", "en6 | 3a:5f:19:c2:8d:03" },
            { "USB 10/100/1000 LAN", "en7 | 00:e0:4c:68:0a:5d" } });

    // Compares the exact commands, their arguments and their order: one sysctl from the second
    // processor call, then one networksetup from the network call.
    EXPECT_EQ(
        mac.calls(), (QStringList { "sysctl -n machdep.cpu.brand_string", "networksetup -listallhardwareports" }));
}

TEST(ProfileSections, FailingCommandsLeaveFallbacks)
{
    // An empty stand-in folder: every tool fails with a complaint on standard error.
    QTemporaryDir empty;
    StandInMac mac(empty.path());
    EXPECT_VALUES(IdentitySections::processorSection(json::object(), "x86_64"),
        { { "Processor", "Not reported" }, { "Architecture", "x86_64" } });
    const auto network = NetworkSection::networkSection(json::object());
    EXPECT_VALUES(network, {});
    EXPECT_EQ(network.message, std::optional<QString>("No physical network adapters were reported."));
    // Failed commands are recorded as well. Two calls in all means that neither section tries its
    // command again after a failure.
    EXPECT_EQ(mac.calls().size(), 2);
}
