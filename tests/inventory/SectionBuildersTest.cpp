// Edge cases of the identity, firmware, processor, memory, storage, graphics and
// network sections, on small hand-made profiles.
#include "inventory/HardwareSections.h"
#include "inventory/IdentitySections.h"
#include "inventory/NetworkSection.h"

#include "SectionPairs.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using nlohmann::json;

namespace {

using Testing::describe;
using Testing::Pairs;
using Testing::pairs;

// An empty optional is not equal to one that holds an empty text, so comparing a section's message
// with this proves that no message was set, not merely that it was blank.
const std::optional<QString> none;

} // namespace

// Pins the order of the entries as well as their texts. "Manufacturer" is expected although no
// argument carries it, so the builder supplies "Apple" itself.
TEST(IdentitySection, ValuesAndLaptopSymbol)
{
    // Only the UUID is looked up in the hardware object here; the model name, identifier, model
    // number and serial number arrive as separate arguments.
    const json hardware = { { "platform_UUID", "5B3A1E2C-7D4F-5A6B-8C9D-0E1F2A3B4C5D" } };
    const auto section
        = IdentitySections::identitySection(hardware, "MacBook Pro", "MacBookPro18,3", "A2442", "H7X4Q2LWNC");
    EXPECT_EQ(section.key, "identity");
    EXPECT_EQ(section.id, "identity");
    EXPECT_EQ(section.title, "Mac Identity");
    EXPECT_EQ(section.symbol, "laptopcomputer");
    EXPECT_EQ(section.message, none);
    EXPECT_VALUES(section,
        { { "Manufacturer", "Apple" }, { "Model", "MacBook Pro" }, { "Model identifier", "MacBookPro18,3" },
            { "Serial number", "H7X4Q2LWNC" }, { "Model number", "A2442" },
            { "System UUID", "5B3A1E2C-7D4F-5A6B-8C9D-0E1F2A3B4C5D" } });
}

TEST(IdentitySection, OptionalEntriesAndSymbols)
{
    // No model number: the UUID follows the serial directly; a blank UUID adds nothing.
    EXPECT_VALUES(IdentitySections::identitySection({ { "platform_UUID", "U" } }, "Mac mini", "Macmini9,1", "", "S"),
        { { "Manufacturer", "Apple" }, { "Model", "Mac mini" }, { "Model identifier", "Macmini9,1" },
            { "Serial number", "S" }, { "System UUID", "U" } });
    // The two blanks make the UUID non-empty, so a plain emptiness test in the builder would let
    // it through. "Not reported" is ordinary text to the builder: it is shown as passed, while an
    // empty model number drops its entry.
    EXPECT_VALUES(
        IdentitySections::identitySection({ { "platform_UUID", "  " } }, "Mac", "Not reported", "", "Not reported"),
        { { "Manufacturer", "Apple" }, { "Model", "Mac" }, { "Model identifier", "Not reported" },
            { "Serial number", "Not reported" } });

    // The name is matched without regard to case, and "macbook" with no suffix is enough for the
    // laptop symbol. "Mac" and "Mac mini" guard against a match on the shorter "mac", which would
    // turn desktops into laptops.
    const std::pair<QString, QString> symbols[] = {
        { "MacBook Air", "laptopcomputer" },
        { "macbook", "laptopcomputer" },
        { "MACBOOK PRO", "laptopcomputer" },
        { "Mac mini", "desktopcomputer" },
        { "iMac", "desktopcomputer" },
        { "Mac", "desktopcomputer" },
    };
    // All the other arguments are empty, so the symbol can come only from the name and not from an
    // identifier such as "MacBookPro18,3". The name is converted for the failure text because a
    // QString has no standard stream output.
    for (const auto& [name, symbol] : symbols)
        EXPECT_EQ(IdentitySections::identitySection(json::object(), name, "", "", "").symbol, symbol)
            << name.toStdString();
}

// Each of the three entries is optional on its own, and the message appears only when none of them
// could be made.
TEST(FirmwareSection, EntriesTokensAndMessage)
{
    struct Case {
        const char* name;
        json hardware;
        Pairs values;
        std::optional<QString> message;
    };
    // Two lock tokens are turned into words and an unfamiliar one is shown unchanged, so a new
    // state reported by the system stays visible. In the last case a single blank and an array
    // both count as missing: reading the array as text without a type check would throw in the
    // json library instead of giving the message.
    const Case cases[] = {
        { "all three",
            { { "boot_rom_version", "10151.121.1" }, { "os_loader_version", "10151.121.1" },
                { "activation_lock_status", "activation_lock_enabled" } },
            { { "System firmware", "10151.121.1" }, { "OS loader", "10151.121.1" }, { "Activation Lock", "Enabled" } },
            none },
        { "disabled token", { { "activation_lock_status", "activation_lock_disabled" } },
            { { "Activation Lock", "Disabled" } }, none },
        { "other token as stored", { { "activation_lock_status", "activation_lock_unknown" } },
            { { "Activation Lock", "activation_lock_unknown" } }, none },
        { "nothing", json::object(), {}, QString("Firmware details were not reported.") },
        { "blank and mistyped", { { "boot_rom_version", " " }, { "os_loader_version", json::array() } }, {},
            QString("Firmware details were not reported.") },
    };
    // The EXPECT checks let the loop go on after a failure, so one run reports every failing case;
    // the case name tells them apart.
    for (const Case& c : cases) {
        const auto section = IdentitySections::firmwareSection(c.hardware);
        EXPECT_EQ(pairs(section), c.values) << c.name;
        EXPECT_EQ(section.message, c.message) << c.name;
        EXPECT_EQ(section.key, "firmware");
        EXPECT_EQ(section.title, "Firmware & Platform");
        EXPECT_EQ(section.symbol, "cpu");
    }
}

// The architecture decides the label: "arm64" gives "Apple silicon", while "x86_64" and even an
// empty architecture give "Processor". The value is then chosen separately, from the hardware
// object first.
TEST(ProcessorSection, NameLabelAndBrandString)
{
    struct Case {
        const char* name;
        json hardware;
        QString architecture;
        QString brand;
        Pairs values;
    };
    // The order of choice is the chip text from the profile, then the brand string, then "Not
    // reported". With "arm64" the brand step is left out: "Apple M1" passed as the brand still
    // gives "Not reported". The architecture entry stays even when its text is empty, and chip
    // text is not trimmed, so " Apple M2 " keeps both blanks.
    const Case cases[] = {
        { "Apple silicon chip", { { "chip_type", "Apple M1" } }, "arm64", "ignored",
            { { "Apple silicon", "Apple M1" }, { "Architecture", "arm64" } } },
        { "Apple silicon never uses the brand string", json::object(), "arm64", "Apple M1",
            { { "Apple silicon", "Not reported" }, { "Architecture", "arm64" } } },
        { "Intel brand string", json::object(), "x86_64", "Intel(R) Core(TM) i9-9880H CPU @ 2.30GHz",
            { { "Processor", "Intel(R) Core(TM) i9-9880H CPU @ 2.30GHz" }, { "Architecture", "x86_64" } } },
        { "chip text wins over the brand string", { { "processor_name", "Quad-Core Intel Core i7" } }, "x86_64",
            "brand", { { "Processor", "Quad-Core Intel Core i7" }, { "Architecture", "x86_64" } } },
        { "nothing at all", json::object(), "x86_64", "",
            { { "Processor", "Not reported" }, { "Architecture", "x86_64" } } },
        { "unknown architecture", json::object(), "", "brand", { { "Processor", "brand" }, { "Architecture", "" } } },
        { "chip keeps its blanks", { { "chip_type", " Apple M2 " } }, "arm64", "",
            { { "Apple silicon", " Apple M2 " }, { "Architecture", "arm64" } } },
    };
    for (const Case& c : cases) {
        // Missing data is shown inside the entries here, as "Not reported", so this section has no
        // message even when the profile and the brand string are both empty. That differs from the
        // firmware section, which drops its entries and sets a message.
        const auto section = IdentitySections::processorSection(c.hardware, c.architecture, c.brand);
        EXPECT_EQ(pairs(section), c.values) << c.name << "\n" << describe(pairs(section));
        EXPECT_EQ(section.key, "processor");
        EXPECT_EQ(section.title, "Processor");
        EXPECT_EQ(section.symbol, "cpu");
        EXPECT_EQ(section.message, none);
    }
}

// Covers the entries that may follow the two fixed ones: first the speed, then at most one entry
// about cores, whose label tells which source it came from.
TEST(ProcessorSection, SpeedAndCoreCounts)
{
    // Holds only what a case adds; the loop puts the two fixed entries in front, so an empty list
    // means that the field under test was ignored.
    struct Case {
        const char* name;
        json hardware;
        Pairs extra; // after "Apple silicon" and "Architecture"
    };
    // A numeric "number_cores" wins. Otherwise the topology text is split at blanks, and the first
    // non-empty part between colons in its second word is the count: "  proc   8:4:4 " gives 8,
    // and "proc :6:2" gives 6 because the part before the first colon is empty. With no such part,
    // or with a single word such as "10:8:2", the whole text is shown as "Processor topology". A
    // topology stored as a number adds no entry.
    const Case cases[] = {
        { "speed as stored", { { "processor_speed", " 3.2 GHz" } }, { { "Reported speed", " 3.2 GHz" } } },
        { "empty speed still shows", { { "processor_speed", "" } }, { { "Reported speed", "" } } },
        { "numeric speed adds nothing", { { "processor_speed", 3.2 } }, {} },
        { "physical cores win", { { "number_cores", 10 }, { "number_processors", "proc 10:8:2" } },
            { { "Physical cores", "10" } } },
        { "topology text", { { "number_processors", "proc 10:8:2" } }, { { "CPU cores", "10" } } },
        { "runs of blanks", { { "number_processors", "  proc   8:4:4 " } }, { { "CPU cores", "8" } } },
        { "leading colon", { { "number_processors", "proc :6:2" } }, { { "CPU cores", "6" } } },
        { "only colons", { { "number_processors", "proc :::" } }, { { "Processor topology", "proc :::" } } },
        { "single word", { { "number_processors", "10:8:2" } }, { { "Processor topology", "10:8:2" } } },
        { "Intel counts as a number", { { "number_processors", 6 } }, {} },
        { "cores as text fall through", { { "number_cores", "8" }, { "number_processors", "proc 8:4:4" } },
            { { "CPU cores", "8" } } },
        { "speed then cores", { { "processor_speed", "2.4 GHz" }, { "number_cores", 8 } },
            { { "Reported speed", "2.4 GHz" }, { "Physical cores", "8" } } },
    };
    // The speed follows a looser rule than the firmware texts: an empty speed still gives an
    // entry, and only its type matters, so the number 3.2 is dropped.
    for (const Case& c : cases) {
        Pairs expected { { "Apple silicon", "Apple M1" }, { "Architecture", "arm64" } };
        expected.append(c.extra);
        // The cases are const, so the chip is added to a copy. Without it the first entry would
        // read "Not reported" and each comparison would fail for a reason unrelated to speed or
        // cores.
        json hardware = c.hardware;
        hardware["chip_type"] = "Apple M1";
        EXPECT_EQ(pairs(IdentitySections::processorSection(hardware, "arm64", "")), expected) << c.name;
    }
}

// Modules may sit under "_items" of a top-level item, and one running number covers them all;
// restarting it for each item would give two modules the same label.
TEST(MemorySection, ModulesAcrossItems)
{
    // The second module has a blank name and no size, so it gives "Module 2 speed" without a
    // "Module 2" line, and the next one is still number 3. The enclosing "Memory Slots" item has a
    // name too but takes no number, so a name alone does not make it a module.
    const json profile = {
        { "SPMemoryDataType",
            json::array({
                { { "_name", "Memory Slots" },
                    { "_items",
                        json::array({
                            { { "_name", "DIMM0/0" }, { "dimm_size", "8 GB" }, { "dimm_speed", "2667 MHz" },
                                { "dimm_manufacturer", "0x80CE" }, { "dimm_part_number", "0x4D3437314134473433" } },
                            // Speed only: no module entry, but the number is taken.
                            { { "_name", "" }, { "dimm_speed", "2667 MHz" } },
                        }) } },
                // Another item: numbering goes on; a blank size shows the name.
                { { "_items", json::array({ { { "_name", "DIMM1/0" }, { "dimm_size", " " } } }) } },
            }) },
    };
    // "Installed" is taken from the separate hardware object, not added up from the modules: the
    // only readable size here is 8 GB, yet 16 GB is shown. The manufacturer and part codes are
    // passed on undecoded.
    const auto section = HardwareSections::memorySection(profile, { { "physical_memory", "16 GB" } });
    EXPECT_EQ(section.key, "memory");
    EXPECT_EQ(section.title, "Memory");
    EXPECT_EQ(section.symbol, "memorychip");
    EXPECT_EQ(section.message, none);
    EXPECT_VALUES(section,
        { { "Installed", "16 GB" }, { "Module 1", "8 GB" }, { "Module 1 speed", "2667 MHz" },
            { "Module 1 manufacturer", "0x80CE" }, { "Module 1 part", "0x4D3437314134473433" },
            { "Module 2 speed", "2667 MHz" }, { "Module 3", "DIMM1/0" } });
}

// When no module detail can be shown, the section keeps its single "Installed" entry and explains
// the gap with the message, so both must be present together.
TEST(MemorySection, UnifiedMemoryAndMissingData)
{
    const QString unified = "Unified or soldered memory may not expose individual module details.";
    struct Case {
        const char* name;
        json profile;
        json hardware;
        QString installed;
    };
    // The first case is an object that describes the memory as a whole, with a type but no size,
    // speed, manufacturer or part field, so it yields no module entry. The others check the types:
    // the number 8 becomes the text "8" with no unit added, null becomes "Not reported", and a
    // list of texts or a bare text in place of the module list is skipped without an error.
    const Case cases[] = {
        { "Apple silicon",
            { { "SPMemoryDataType", json::array({ { { "SPMemoryDataType", "8 GB" }, { "dimm_type", "lp_ddr4" } } }) } },
            { { "physical_memory", "8 GB" } }, "8 GB" },
        { "no data type", json::object(), json::object(), "Not reported" },
        { "list of texts", { { "SPMemoryDataType", json::array({ "8 GB" }) } }, { { "physical_memory", 8 } }, "8" },
        { "mistyped", { { "SPMemoryDataType", "8 GB" } }, { { "physical_memory", nullptr } }, "Not reported" },
    };
    for (const Case& c : cases) {
        const auto section = HardwareSections::memorySection(c.profile, c.hardware);
        EXPECT_VALUES(section, { { "Installed", c.installed } });
        EXPECT_EQ(section.message, std::optional(unified)) << c.name;
    }
}

TEST(MemorySection, ModuleWithNothingToShowStillKeepsTheMessageAway)
{
    // A module object that yields no entry leaves "Installed" alone, and so the message.
    const json profile = { { "SPMemoryDataType", json::array({ { { "dimm_size", "" } } }) } };
    // A count of one means that only "Installed" is there, and the message is set beside it. The
    // message therefore depends on the entries produced, not on whether the profile held a module
    // object.
    const auto section = HardwareSections::memorySection(profile, json::object());
    EXPECT_EQ(section.values.size(), 1);
    EXPECT_TRUE(section.message.has_value());
}

// Three decisions are tested together: which objects are drives, which of those are repeats, and
// which are left out as removable or detachable. Numbers are given only to the drives that remain,
// so the labels have no gaps.
TEST(DrivesSection, CandidatesDeduplicationAndRemovables)
{
    // This volume has a BSD name and a size, much like a drive, but no model and no volumes of its
    // own. It must not turn into a disk when the search goes down into the drive that contains it.
    const json volume = { { "_name", "Macintosh HD" }, { "bsd_name", "disk1s1" }, { "size", "499.96 GB" } };
    // An object counts as a drive if it has a "device_model" field, even an empty one, or if it
    // has a BSD name, a size and a "volumes" list, which may be empty. The controller has neither
    // set. The flags are compared without regard to case, as "YES" and "Yes" show. The second "USB
    // Reader" carries no flag and would be listed as internal if the skipped one before it had not
    // been remembered.
    const json profile = {
        { "SPNVMeDataType",
            json::array({ { { "_name", "Apple SSD Controller" },
                { "_items",
                    json::array({
                        { { "_name", "APPLE SSD AP0512R" }, { "device_model", "APPLE SSD AP0512R" },
                            { "bsd_name", "disk0" }, { "size", "500.28 GB" }, { "device_serial", "0ba02f1c8b4e9a27" },
                            { "device_revision", "387.100." }, { "smart_status", "Verified" },
                            { "removable_media", "no" }, { "detachable_drive", "no" },
                            { "volumes", json::array({ volume }) } },
                        // The same drive again (a second controller view).
                        { { "device_model", "APPLE SSD AP0512R" }, { "bsd_name", "disk0" } },
                        // An external enclosure: skipped, its number not used.
                        { { "device_model", "Samsung SSD 980" }, { "bsd_name", "disk4" }, { "detachable_drive", "YES" },
                            { "size", "1 TB" } },
                    }) } } }) },
        { "SPSerialATADataType",
            json::array({ { { "_items",
                json::array({
                    // Removable: skipped, and its identity stays seen.
                    { { "device_model", "USB Reader" }, { "bsd_name", "disk5" }, { "removable_media", "Yes" } },
                    { { "device_model", "USB Reader" }, { "bsd_name", "disk5" } },
                    // No model, but a whole disk with volumes.
                    { { "_name", "Disk with volumes" }, { "bsd_name", "disk2" }, { "size", "1 TB" },
                        { "volumes", json::array() } },
                    // BSD name and size but no volumes: not a drive.
                    { { "_name", "Partition" }, { "bsd_name", "disk2s1" }, { "size", "1 TB" } },
                    // No model text and no size.
                    { { "device_model", "" }, { "bsd_name", "disk3" } },
                }) } } }) },
    };
    // Both data types feed one sequence with the NVMe drives first: Disk 1 comes from there, Disks
    // 2 and 3 from the serial ATA list.
    const auto section = HardwareSections::drivesSection(profile);
    EXPECT_EQ(section.key, "drives");
    EXPECT_EQ(section.title, "Internal Storage");
    EXPECT_EQ(section.symbol, "internaldrive");
    EXPECT_EQ(section.message, none);
    // Each heading joins size and name. Disk 2 has no model and uses its "_name"; Disk 3 has
    // neither text nor size, so both halves are filled in and the name takes the disk's own
    // number, "Internal storage 3". Serial, firmware and SMART lines appear only where the profile
    // has them.
    EXPECT_VALUES(section,
        { { "Disk 1", "500.28 GB | APPLE SSD AP0512R" }, { "Disk 1 device", "disk0" },
            { "Disk 1 serial", "0ba02f1c8b4e9a27" }, { "Disk 1 firmware", "387.100." }, { "Disk 1 SMART", "Verified" },
            { "Disk 2", "1 TB | Disk with volumes" }, { "Disk 2 device", "disk2" },
            { "Disk 3", "Not reported | Internal storage 3" }, { "Disk 3 device", "disk3" } });
}

TEST(DrivesSection, NoDrivesGiveTheMessage)
{
    const QString message = "No internal physical storage details were reported.";
    // These reach the message by different ways: no data types, empty lists, a single drive that
    // is skipped as removable, and wrong types. In the last profile an object stands where a list
    // belongs; its "device_model" would pass for a drive if the builder looked into it.
    const json profiles[] = {
        json::object(),
        { { "SPNVMeDataType", json::array() }, { "SPSerialATADataType", json::array() } },
        { { "SPNVMeDataType", json::array({ { { "device_model", "X" }, { "removable_media", "yes" } } }) } },
        { { "SPNVMeDataType", { { "device_model", "not a list" } } },
            { "SPSerialATADataType", json::array({ 1, 2 }) } },
    };
    // The profiles have no names, so the dumped json identifies the failing one.
    for (const json& profile : profiles) {
        const auto section = HardwareSections::drivesSection(profile);
        EXPECT_TRUE(section.values.isEmpty()) << profile.dump();
        EXPECT_EQ(section.message, std::optional(message)) << profile.dump();
    }
}

// Controllers are numbered across the section and displays within their controller, so a display
// belongs to the controller line above it. The order of the entries is the only link between them.
TEST(GraphicsSection, ControllersAndDisplays)
{
    // The first controller has no number and the next is "Graphics 2". Displays are numbered only
    // if their controller has several, which is why the single one under the third controller is
    // again plain "Display". The core count must be a number: 24 is shown, the text "24" is not.
    const json profile = {
        { "SPDisplaysDataType",
            json::array({
                { { "_name", "Intel UHD Graphics 630" }, { "sppci_model", "Intel UHD Graphics 630" },
                    { "sppci_cores", 24 },
                    { "spdisplays_ndrvs",
                        json::array(
                            { { { "_name", "Color LCD" }, { "_spdisplays_resolution", "1536 x 960 @ 60.00Hz" } } }) } },
                { { "_name", "AMD Radeon Pro 5500M" }, { "sppci_cores", "24" }, // text: no cores entry
                    { "spdisplays_ndrvs",
                        json::array({
                            { { "_name", "DELL U2720Q" }, { "spdisplays_pixelresolution", "spdisplays_4k" } },
                            { { "_spdisplays_pixels", "1920 x 1080" } },
                            { { "_name", "LG" } },
                        }) } },
                { { "spdisplays_ndrvs",
                    json::array({ { { "_name", "Sidecar" }, { "_spdisplays_resolution", "1366 x 1024" } } }) } },
            }) },
    };
    const auto section = HardwareSections::graphicsSection(profile);
    EXPECT_EQ(section.key, "graphics");
    EXPECT_EQ(section.title, "Graphics & Displays");
    EXPECT_EQ(section.symbol, "display");
    EXPECT_EQ(section.message, none);
    // The label "Display" occurs twice, so the entries have to stay a list; a map keyed by label
    // would lose one. The resolution may come from any of three fields and is shown as stored. A
    // display without a name borrows its numbered label, giving "Display 2 | 1920 x 1080", and one
    // without a resolution says so.
    EXPECT_VALUES(section,
        { { "Graphics", "Intel UHD Graphics 630" }, { "Graphics cores", "24" },
            { "Display", "Color LCD | 1536 x 960 @ 60.00Hz" }, { "Graphics 2", "AMD Radeon Pro 5500M" },
            { "Display 1", "DELL U2720Q | spdisplays_4k" }, { "Display 2", "Display 2 | 1920 x 1080" },
            { "Display 3", "LG | Resolution not reported" }, { "Graphics 3", "Not reported" },
            { "Display", "Sidecar | 1366 x 1024" } });
}

TEST(GraphicsSection, NothingReported)
{
    // The json type is spelled out because the loop needs a braced list whose elements all have
    // one type. The last profile has a list with an entry, but that entry is a text, so it does
    // not count as a controller.
    for (const json& profile : { json::object(), json { { "SPDisplaysDataType", json::array() } },
             json { { "SPDisplaysDataType", json::array({ "GPU" }) } } }) {
        const auto section = HardwareSections::graphicsSection(profile);
        EXPECT_TRUE(section.values.isEmpty());
        EXPECT_EQ(section.message, std::optional<QString>("No display controller details were reported."));
    }
    // A controller whose display list is not a list of objects adds only itself.
    const json odd
        = { { "SPDisplaysDataType", json::array({ { { "sppci_model", "GPU" }, { "spdisplays_ndrvs", "none" } } }) } };
    // This controller has only "sppci_model", while the AMD one above has only "_name", so either
    // field is enough to name a controller.
    EXPECT_VALUES(HardwareSections::graphicsSection(odd), { { "Graphics", "GPU" } });
}

namespace {

// Wraps a value at the depth where the builder looks for the Wi-Fi interfaces. The argument is any
// json, not just a list, so callers can also pass an empty list.
json airport(json interfaces)
{
    // The explicit array is needed: the json library turns a braced list of pairs that start with
    // a text into an object, and the builder expects a list of objects at this level.
    return { { "SPAirPortDataType", json::array({ { { "spairport_airport_interfaces", interfaces } } }) } };
}

} // namespace

// Each interface gives a "Wi-Fi" line, followed by its address, modes and current link where these
// exist. A second interface repeats the same label without a number.
TEST(NetworkSection, WiFiInterfaces)
{
    struct Case {
        const char* name;
        json interfaces;
        Pairs values;
    };
    // A missing status is shown as "Unknown", and a missing name as "Wi-Fi". The link joins mode,
    // channel, rate and signal in that order and leaves out absent parts with their separators:
    // channel 36 and rate 867 give "36 | 867 Mbps". The channel may be a number or a text, but the
    // rate must be a number because the unit is added to it. If no part is left, as with a blank
    // mode, the whole link line is dropped.
    const Case cases[] = {
        { "connected with a full link",
            json::array({ { { "_name", "en0" }, { "spairport_status_information", "spairport_status_connected" },
                { "spairport_wireless_mac_address", "a4:83:e7:5c:21:9f" },
                { "spairport_supported_phymodes", "802.11 a/b/g/n/ac/ax" },
                { "spairport_current_network_information",
                    { { "_name", "Workshop" }, { "spairport_network_phymode", "802.11ax" },
                        { "spairport_network_channel", "149 (5GHz, 80MHz)" }, { "spairport_network_rate", 1201 },
                        { "spairport_signal_noise", "-48 dBm / -94 dBm" } } } } }),
            { { "Wi-Fi", "en0 | Connected" }, { "Wi-Fi MAC", "a4:83:e7:5c:21:9f" },
                { "Wi-Fi modes", "802.11 a/b/g/n/ac/ax" },
                { "Current Wi-Fi link", "802.11ax | 149 (5GHz, 80MHz) | 1201 Mbps | -48 dBm / -94 dBm" } } },
        { "channel and numeric rate only",
            json::array({ { { "_name", "en1" }, { "spairport_status_information", "spairport_status_not_connected" },
                { "spairport_current_network_information",
                    { { "spairport_network_channel", 36 }, { "spairport_network_rate", 867 } } } } }),
            { { "Wi-Fi", "en1 | Not connected" }, { "Current Wi-Fi link", "36 | 867 Mbps" } } },
        { "rate as text is dropped",
            json::array({ { { "_name", "en0" },
                { "spairport_current_network_information",
                    { { "spairport_network_channel", "6" }, { "spairport_network_rate", "867" } } } } }),
            { { "Wi-Fi", "en0 | Unknown" }, { "Current Wi-Fi link", "6" } } },
        { "empty link parts give no link",
            json::array({ { { "spairport_current_network_information", { { "spairport_network_phymode", " " } } } } }),
            { { "Wi-Fi", "Wi-Fi | Unknown" } } },
        { "current network of another type",
            json::array({ { { "_name", "en0" }, { "spairport_current_network_information", "x" } } }),
            { { "Wi-Fi", "en0 | Unknown" } } },
        { "two interfaces",
            json::array({ { { "_name", "en0" }, { "spairport_status_information", "spairport_status_connected" } },
                { { "_name", "awdl0" }, { "spairport_wireless_mac_address", "5e:1b:22:aa:10:03" } } }),
            { { "Wi-Fi", "en0 | Connected" }, { "Wi-Fi", "awdl0 | Unknown" }, { "Wi-Fi MAC", "5e:1b:22:aa:10:03" } } },
        { "interfaces not a list of objects", json::array({ "en0" }), {} },
    };
    for (const Case& c : cases) {
        // The port listing is empty, so every entry compared here must come from the Wi-Fi data.
        const auto section = NetworkSection::networkSection(airport(c.interfaces), QString());
        EXPECT_EQ(pairs(section), c.values) << c.name << "\n" << describe(pairs(section));
    }
}

// Checks which blocks of the port listing become wired adapters, and how their device and address
// are shown.
TEST(NetworkSection, WiredPortRules)
{
    // The ports kept have "Ethernet" or "LAN" in their name, in either case, and a device. The
    // name alone must be tested, since nearly every block has an "Ethernet Address" line. "usb
    // ethernet adapter" fails for want of a device. Fields may come in another order or follow a
    // tab, as for en7, and the blank after en5's address is trimmed. The closing VLAN lines
    // contain "LAN" but name no port.
    const QString listing = "Hardware Port: Ethernet\n"
                            "Device: en0\n"
                            "Ethernet Address: 3c:07:54:6a:11:02\n"
                            "\n"
                            "Hardware Port: Wi-Fi\n"
                            "Device: en1\n"
                            "Ethernet Address: 3c:07:54:6a:11:03\n"
                            "\n"
                            "Hardware Port: Bluetooth PAN\n"
                            "Device: en3\n"
                            "Ethernet Address: 3c:07:54:6a:11:04\n"
                            "\n"
                            "Hardware Port: Thunderbolt Bridge\n"
                            "Device: bridge0\n"
                            "Ethernet Address: 82:1f:4d:05:cc:40\n"
                            "\n"
                            "Hardware Port: Thunderbolt 1\n"
                            "Device: en2\n"
                            "Ethernet Address: 82:1f:4d:05:cc:41\n"
                            "\n"
                            "Hardware Port: iPhone USB\n"
                            "Device: en6\n"
                            "Ethernet Address: 6e:44:01:9a:72:d0\n"
                            "\n"
                            "Hardware Port: Thunderbolt Ethernet Slot 1\n"
                            "Device: en5\n"
                            "Ethernet Address: 00:e0:4c:68:01:aa \n"
                            "\n"
                            "Device: en7\n"
                            "Hardware Port:\tUSB 10/100/1000 LAN\n"
                            "\n"
                            "Hardware Port: usb ethernet adapter\n"
                            "Ethernet Address: 00:e0:4c:68:01:ab\n"
                            "\n"
                            "Hardware Port: ThinkPad Lan\n"
                            "Device: en8\n"
                            "Ethernet Address: N/A\n"
                            "\n"
                            "VLAN Configurations\n"
                            "===================";
    // With no Wi-Fi data at all, the wired ports alone are enough to keep the message away. An
    // absent address leaves just the device, as for en7, while "N/A" is shown like any other
    // address text.
    const auto section = NetworkSection::networkSection(json::object(), listing);
    EXPECT_EQ(section.key, "network");
    EXPECT_EQ(section.title, "Physical Network");
    EXPECT_EQ(section.symbol, "network");
    EXPECT_EQ(section.message, none);
    EXPECT_VALUES(section,
        { { "Ethernet", "en0 | 3c:07:54:6a:11:02" }, { "Thunderbolt Ethernet Slot 1", "en5 | 00:e0:4c:68:01:aa" },
            { "USB 10/100/1000 LAN", "en7" }, { "ThinkPad Lan", "en8 | N/A" } });
}

TEST(NetworkSection, WiFiComesBeforeWiredAndEmptyGivesTheMessage)
{
    // Both sources name en0 on purpose: the Wi-Fi and wired entries are not merged by device, and
    // both lines are expected.
    const json profile = airport(json::array({ { { "_name", "en0" } } }));
    // The listing ends right after the device, without a newline or a blank line, so the last
    // block must be taken at the end of the text too.
    EXPECT_VALUES(NetworkSection::networkSection(profile, "Hardware Port: Ethernet\nDevice: en0"),
        { { "Wi-Fi", "en0 | Unknown" }, { "Ethernet", "en0" } });

    for (const json& empty : { json::object(), json { { "SPAirPortDataType", json::array() } }, airport(json::array()),
             json { { "SPAirPortDataType", json::array({ { { "spairport_airport_interfaces", "x" } } }) } } }) {
        // The listing is not empty here, but its ports are both of kinds that are left out. The
        // message thus depends on the entries kept, and a Wi-Fi port in the listing does not stand
        // in for missing Wi-Fi data in the profile.
        const auto section = NetworkSection::networkSection(
            empty, "Hardware Port: Wi-Fi\nDevice: en0\n\nHardware Port: Bluetooth PAN\nDevice: en3");
        EXPECT_TRUE(section.values.isEmpty());
        EXPECT_EQ(section.message, std::optional<QString>("No physical network adapters were reported."));
    }
}
