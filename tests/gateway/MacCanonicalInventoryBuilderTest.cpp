/*
 * Pins how the builder turns an inventory snapshot into the canonical JSON record, one part of the
 * record at a time. The record() helpers take a finished snapshot or a small table of sections and
 * rows, build the record, and let a test pick out the object it is about. The cases pair raw row
 * text with the wanted JSON and so hold the parsing rules: which labels count, how numbers are
 * read, and whether a missing value drops a key or gives a state of "unknown". Model and
 * architecture are passed where a rule turns on them.
 */
#include "gateway/MacCanonicalInventoryBuilder.h"

#include "SnapshotTable.h"
#include "gateway/BuildSettings.h"
#include "records/RowIds.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTimeZone>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using nlohmann::json;

namespace {

// Leaves out the second argument of build(), so records made here have override_used false.
json record(const InventorySnapshot& snapshot) { return MacCanonicalInventoryBuilder::build(snapshot); }

// The defaults are not neutral. "arm64" turns memory into one unified pool and marks drives as
// soldered, and "Mac mini" selects the desktop forms of display and battery, so a test of the
// Intel or laptop rules must pass its own values.
json record(SectionTable table, const QString& model = QStringLiteral("Mac mini"),
    const QString& architecture = QStringLiteral("arm64"))
{
    return record(snapshotOf(table, model, architecture));
}

// The whole subtree, so a stray or missing key fails too.
#define EXPECT_JSON(actual, expectedText)                                                                              \
    EXPECT_EQ((actual), json::parse(expectedText)) << "actual: " << (actual).dump()

} // namespace

TEST(CanonicalRecord, SnapshotWithoutSectionsGivesEveryTopLevelObject)
{
    // With nothing collected, the parts still differ in what they report. Memory, storage,
    // graphics and display become "unknown", security is "known" with empty strings, and
    // keyboard_language has its fixed value. The battery is "confirmed_absent" because the model
    // "Mac" does not name a MacBook.
    InventorySnapshot snapshot = snapshotOf({}, QStringLiteral("Mac"), QString());
    json expected = json::parse(R"({
        "report_schema": "varnelo-unit-v1",
        "collected_at": "2025-03-04T15:06:07Z",
        "fields": {"keyboard_language": {"state": "known", "value": "US English"}},
        "memory": {"state": "unknown"},
        "storage": {"state": "unknown"},
        "graphics": {"state": "unknown"},
        "display": {"state": "unknown", "touchscreen": {"detected": false}},
        "connectivity": {"state": "known", "wifi": {"state": "unknown"}},
        "security": {"state": "known", "system_integrity_protection": "", "gatekeeper": "", "filevault": "",
                     "mdm_enrollment": "", "automated_device_enrollment": "", "activation_lock": ""},
        "battery": {"state": "confirmed_absent", "present": false},
        "diagnostics": {"state": "known", "override_used": false, "items": []}
    })");
    // The version is filled in from the build setting, so the expected text need not change when
    // the version does.
    expected["tool_version"] = BuildSettings::version().toStdString();
    EXPECT_JSON(record(snapshot), expected.dump());
    EXPECT_EQ(MacCanonicalInventoryBuilder::build(snapshot, true)["diagnostics"]["override_used"], true);
}

TEST(CanonicalRecord, CollectedAtIsUtcWithWholeSecondsWhateverTheZone)
{
    // Each moment is the same second in UTC. Berlin is one hour ahead in March, so 16:06:07.999
    // becomes 15:06:07, with the milliseconds cut off and not rounded up to 08. At +09:30,
    // 00:36:07 on 5 March falls back to 15:06:07 on 4 March, so the date has to be converted along
    // with the time.
    const struct {
        QDateTime moment;
        const char* expected;
    } cases[] = {
        { QDateTime(QDate(2025, 3, 4), QTime(15, 6, 7), QTimeZone::utc()), "2025-03-04T15:06:07Z" },
        { QDateTime(QDate(2025, 3, 4), QTime(16, 6, 7, 999), QTimeZone("Europe/Berlin")), "2025-03-04T15:06:07Z" },
        { QDateTime(QDate(2025, 3, 5), QTime(0, 36, 7), QTimeZone(9 * 3600 + 1800)), "2025-03-04T15:06:07Z" },
        { QDateTime(QDate(2025, 3, 4), QTime(10, 6, 7), QTimeZone("America/New_York")), "2025-03-04T15:06:07Z" },
    };
    for (const auto& c : cases) {
        InventorySnapshot snapshot = snapshotOf({});
        snapshot.collectedAt = c.moment;
        EXPECT_EQ(record(snapshot)["collected_at"], c.expected) << c.moment.toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST(CanonicalRecord, LabelLookupIgnoresCaseAndTreatsPlaceholdersAsNoValue)
{
    // Values are trimmed and labels are not. A placeholder, in whatever case and with spaces
    // around it, drops the field and does not give it a state of "unknown". The search ends at the
    // first label that matches, even if its value is a placeholder, so a usable second "Model" row
    // is not reached.
    const struct {
        Rows identity;
        const char* expectedModel; // nullptr: "unit_model" absent
    } cases[] = {
        { { { "Model", "MacBook Pro" } }, "MacBook Pro" },
        { { { "model", "MacBook Pro" } }, "MacBook Pro" },
        { { { "MODEL", "  MacBook Pro\n" } }, "MacBook Pro" },
        { { { "Model", "Not reported" } }, nullptr },
        { { { "Model", " not REPORTED " } }, nullptr },
        { { { "Model", "Cannot calculate" } }, nullptr },
        { { { "Model", " \t\n" } }, nullptr },
        { { { "Model ", "MacBook Pro" } }, nullptr }, // labels are not trimmed
        { { { "Model identifier", "MacBookPro18,3" } }, nullptr }, // nor matched by prefix
        { { { "Model", "Not reported" }, { "Model", "MacBook Pro" } }, nullptr }, // the first match decides
        { { { "Model", "Mac mini" }, { "Model", "MacBook Pro" } }, "Mac mini" },
    };
    for (const auto& c : cases) {
        const json fields = record({ { "identity", c.identity } })["fields"];
        if (c.expectedModel)
            EXPECT_EQ(fields["unit_model"], (json { { "state", "known" }, { "value", c.expectedModel } }));
        else
            EXPECT_FALSE(fields.contains("unit_model")) << fields.dump();
    }
    // Section keys are exact.
    EXPECT_FALSE(record({ { "Identity", { { "Model", "MacBook Pro" } } } })["fields"].contains("unit_model"));
}

TEST(CanonicalRecord, FieldsFromIdentityProcessorFirmwareAndMacos)
{
    // The table also holds rows that must not become fields: Activation Lock belongs to the
    // security object and Architecture has no field here. Comparing the whole object shows that
    // neither slips in.
    const json fields = record({
        { "identity", { { "Manufacturer", "Apple" }, { "Model", "MacBook Pro" } } },
        { "firmware", { { "System firmware", "10151.121.1" }, { "Activation Lock", "Disabled" } } },
        { "processor", { { "Apple silicon", "Apple M1 Pro" }, { "Architecture", "arm64" } } },
        { "macos", { { "Version Name", "Sonoma" }, { "Version", "14.5" }, { "Build", "23F79" } } },
    })["fields"];
    EXPECT_JSON(fields, R"({
        "manufacturer": {"state": "known", "value": "Apple"},
        "unit_model": {"state": "known", "value": "MacBook Pro"},
        "processor_model": {"state": "known", "value": "Apple M1 Pro"},
        "operating_system": {"state": "known", "value": "macOS Sonoma 14.5"},
        "bios_version": {"state": "known", "value": "10151.121.1"},
        "os_build": {"state": "known", "value": "23F79"},
        "keyboard_language": {"state": "known", "value": "US English"}
    })");
}

TEST(CanonicalRecord, OperatingSystemAndProcessorChoices)
{
    // The version is required and the name is optional: "Sonoma" alone gives no operating system,
    // while "14.5" alone gives "macOS 14.5". A name of exactly "macOS" is dropped because the
    // prefix already says it, which avoids "macOS macOS 14.5".
    const struct {
        Rows macos;
        const char* expected;
    } systems[] = {
        { { { "Version Name", "Sonoma" }, { "Version", "14.5" } }, "macOS Sonoma 14.5" },
        { { { "Version Name", "macOS" }, { "Version", "14.5" } }, "macOS 14.5" },
        { { { "Version Name", "MACOS" }, { "Version", "14.5" } },
            "macOS MACOS 14.5" }, // only the exact word is dropped
        { { { "Version Name", "" }, { "Version", "14.5" } }, "macOS 14.5" },
        { { { "Version Name", "Not reported" }, { "Version", "14.5" } }, "macOS 14.5" },
        { { { "Version", "14.5" } }, "macOS 14.5" },
        { { { "Version Name", "Sonoma" }, { "Version", "Not reported" } }, nullptr },
        { { { "Version Name", "Sonoma" } }, nullptr },
    };
    for (const auto& c : systems) {
        const json fields = record({ { "macos", c.macos } })["fields"];
        if (c.expected)
            EXPECT_EQ(fields["operating_system"]["value"], c.expected);
        else
            EXPECT_FALSE(fields.contains("operating_system")) << fields.dump();
    }

    // The "Apple silicon" row wins over "Processor" even when it is listed second. If it holds
    // only a placeholder, the "Processor" row is used instead.
    const struct {
        Rows processor;
        const char* expected;
    } processors[] = {
        { { { "Processor", "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz" } }, "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz" },
        { { { "Processor", "Intel Core i5" }, { "Apple silicon", "Apple M2" } }, "Apple M2" },
        { { { "Apple silicon", "Not reported" }, { "Processor", "Intel Core i5" } }, "Intel Core i5" },
        { { { "Apple silicon", "Not reported" } }, nullptr },
    };
    for (const auto& c : processors) {
        const json fields = record({ { "processor", c.processor } })["fields"];
        if (c.expected)
            EXPECT_EQ(fields["processor_model"]["value"], c.expected);
        else
            EXPECT_FALSE(fields.contains("processor_model")) << fields.dump();
    }
}

TEST(CanonicalRecord, FirstNumberForms)
{
    // Read through "Installed", whose first number is the memory total.
    const struct {
        // The number is the first run of ASCII digits, plus a fraction if the dot has digits after
        // it. Signs, grouping commas and exponents are not part of it: "-4" reads as 4, "1,000" as
        // 1 and "1e3" as 1. ".5" reads as 5 because a number has to start with a digit, and
        // "LPDDR5 8 GB" gives 5 because the first run wins, even inside a word.
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        { "16 GB", 16 }, { "500.28 GB", 500.28 }, { "1,000 GB", 1 }, { "LPDDR5 8 GB", 5 }, { "8GB", 8 }, { "1. GB", 1 },
        { ".5 GB", 5 }, { "v2.3.4", 2.3 }, { "-4 GB", 4 }, { "1e3", 1 }, { "007", 7 }, { "GB", std::nullopt },
        { "", std::nullopt }, { "Not reported", std::nullopt }, { "Cannot calculate", std::nullopt },
        { "\xef\xbc\x98 GB", std::nullopt }, // a full-width digit is no ASCII digit
        { "\xd9\xa8 GB", std::nullopt }, // nor an Arabic-Indic one
    };
    for (const auto& c : cases) {
        const json memory = record({ { "memory", { { "Installed", c.text } } } })["memory"];
        if (c.expected) {
            // An ASSERT and not an EXPECT, because the next line reads the key with operator[] on
            // a const object, and nlohmann::json leaves that undefined when the key is missing.
            ASSERT_TRUE(memory.contains("total_gb")) << c.text;
            EXPECT_DOUBLE_EQ(memory["total_gb"].get<double>(), *c.expected) << c.text;
        } else {
            EXPECT_JSON(memory, R"({"state": "unknown"})");
        }
    }

    // A run of digits too long for a double is no number, not infinity.
    const std::string huge(400, '9');
    // Four hundred nines are far beyond the largest double, about 1.8e308, which has 309 digits.
    EXPECT_JSON(record({ { "memory", { { "Installed", huge.c_str() } } } })["memory"], R"({"state": "unknown"})");
}

TEST(CanonicalRecord, MemoryOnAppleSiliconAndIntel)
{
    // Only labels made of "Module " and a number are modules. The speed, manufacturer and part
    // rows also contain digits, so taking them for modules would add false entries with sizes such
    // as 2667. That leaves modules 1 and 2, and a slot_count of 2.
    const Rows intelModules = {
        { "Installed", "16 GB" }, { "Module 1", "8 GB" }, { "Module 1 speed", "2667 MHz" },
        { "Module 1 manufacturer", "0x80AD" }, { "Module 1 part", "HMA81GS6CJR8N-VK" }, { "Module 2", "8 GB" },
        { "Module 3", "Empty" }, // no digits: skipped, not counted
        { "module 4", "8 GB" }, // prefix is case-sensitive
    };
    EXPECT_JSON(record({ { "memory", intelModules } }, "MacBook Pro", "x86_64")["memory"], R"({
        "state": "known", "total_gb": 16, "slot_count": 2,
        "modules": [{"slot": "Module 1", "size_gb": 8, "install_type": "unknown"},
                    {"slot": "Module 2", "size_gb": 8, "install_type": "unknown"}]
    })");
    // nlohmann::json treats 2 and 2.0 as equal, so the comparison above would also accept a
    // floating-point count. The type needs its own check.
    EXPECT_TRUE(
        record({ { "memory", intelModules } }, "MacBook Pro", "x86_64")["memory"]["slot_count"].is_number_integer());

    // With a total but no module rows, slot_count and modules are left out; there is no zero and
    // no empty list.
    EXPECT_JSON(record({ { "memory", { { "Installed", "16 GB" } } } }, "iMac", "x86_64")["memory"],
        R"({"state": "known", "total_gb": 16})");

    // On Apple silicon the modules are the one unified pool, whatever the section lists.
    EXPECT_JSON(record({ { "memory", intelModules } }, "MacBook Pro", "arm64")["memory"], R"({
        "state": "known", "total_gb": 16, "architecture": "unified_memory",
        "modules": [{"slot": "Unified Memory", "size_gb": 16, "install_type": "integrated_soldered"}]
    })");
    // "arm64" exactly; anything else walks the modules.
    EXPECT_FALSE(record({ { "memory", intelModules } }, "Mac", "ARM64")["memory"].contains("architecture"));

    // The total decides the state of the whole object. Without a usable "Installed" value even a
    // readable module is dropped, and its 8 GB does not stand in for the total.
    EXPECT_JSON(record({ { "memory", { { "Installed", "Not reported" }, { "Module 1", "8 GB" } } } }, "iMac",
                    "x86_64")["memory"],
        R"({"state": "unknown"})");
}

TEST(CanonicalRecord, StorageDrives)
{
    // A drive value is split at "|" into size and model, and later parts are ignored. Terabytes
    // count as 1000 GB in either case, so "2 tb" gives 2000. An unusable part drops only its own
    // key: disk 3 has no size and disk 5 no model, yet both remain devices. The words in the model
    // set media_type and storage_type, so "Example SSD 860" is an SSD but not an Apple one. The
    // slot repeats the label as written, including the two spaces in "Disk  7".
    const json storage = record({ { "drives",
                                    {
                                        { "Disk 1", "1 TB | APPLE SSD AP1024Q" },
                                        { "Disk 1 device", "disk0" },
                                        { "Disk 1 serial", "0ba0147a41c2a42f" },
                                        { "Disk 1 firmware", "499.120." },
                                        { "Disk 1 SMART", "Verified" },
                                        { "Disk 2", "500.28 GB | Example SSD 860" },
                                        { "Disk 2 serial", "Not reported" },
                                        { "Disk 3", "Not reported | Samsung HDD" },
                                        { "Disk 4", "256 GB" },
                                        { "Disk 5", "2 tb |   | ignored third" },
                                        { "disk 6", "1 TB | lower-case label" },
                                        { "Disk  7", "3 TB|\tWDC WD30EFRX\t" },
                                    } } },
        "iMac", "x86_64")["storage"];
    EXPECT_JSON(storage, R"({"state": "known", "devices": [
        {"slot": "Disk 1", "install_type": "unknown", "interface": "Internal", "size_gb": 1000,
         "model": "APPLE SSD AP1024Q", "serial": "0ba0147a41c2a42f", "firmware": "499.120.", "health": "Verified",
         "media_type": "SSD", "storage_type": "Apple SSD"},
        {"slot": "Disk 2", "install_type": "unknown", "interface": "Internal", "size_gb": 500.28,
         "model": "Example SSD 860", "media_type": "SSD"},
        {"slot": "Disk 3", "install_type": "unknown", "interface": "Internal", "model": "Samsung HDD"},
        {"slot": "Disk 4", "install_type": "unknown", "interface": "Internal", "size_gb": 256},
        {"slot": "Disk 5", "install_type": "unknown", "interface": "Internal", "size_gb": 2000},
        {"slot": "Disk  7", "install_type": "unknown", "interface": "Internal", "size_gb": 3000,
         "model": "WDC WD30EFRX"}
    ]})");

    // The same kind of drive counts as soldered on "arm64", where the Intel case above gives
    // "unknown".
    EXPECT_EQ(record({ { "drives", { { "Disk 1", "1 TB | APPLE SSD" } } } }, "Mac mini",
                  "arm64")["storage"]["devices"][0]["install_type"],
        "integrated_soldered");
    // Detail rows only add to a drive. Without a "Disk 1" row, its serial and SMART status create
    // no device.
    EXPECT_JSON(record({ { "drives", { { "Disk 1 serial", "X" }, { "Disk 1 SMART", "Verified" } } } })["storage"],
        R"({"state": "unknown"})");
    // A section that exists but is empty gives the same result as one that is absent.
    EXPECT_JSON(record({ { "drives", {} } })["storage"], R"({"state": "unknown"})");

    // A terabyte figure that overflows once converted is left out, not infinity.
    const std::string huge = "1" + std::string(306, '0') + " TB | Disk";
    const json drive = record({ { "drives", { { "Disk 1", huge.c_str() } } } })["storage"]["devices"][0];
    EXPECT_FALSE(drive.contains("size_gb")) << drive.dump();
    EXPECT_NO_THROW((void)drive.dump());
}

TEST(CanonicalRecord, GraphicsVendors)
{
    // Off Apple silicon the vendor comes from words in the model text, matched without regard to
    // case; a product word such as "Radeon" or "GeForce" is enough. Text that names none of them
    // leaves the key out. Unlike the identity fields, an adapter keeps "Not reported" as its
    // model.
    const struct {
        const char* architecture;
        const char* model;
        const char* vendor; // nullptr: no "vendor"
    } cases[] = {
        { "arm64", "Apple M2", "Apple" },
        { "arm64", "AMD Radeon Pro 5500M", "Apple" }, // Apple silicon names Apple whatever the text says
        { "x86_64", "AMD Radeon Pro 5500M", "AMD" },
        { "x86_64", "Radeon Pro 580", "AMD" },
        { "x86_64", "Intel UHD Graphics 630", "Intel" },
        { "x86_64", "NVIDIA GeForce GT 750M", "NVIDIA" },
        { "x86_64", "GeForce 9400M", "NVIDIA" },
        { "x86_64", "intel iris plus", "Intel" },
        { "x86_64", "Not reported", nullptr },
        { "", "Virtual Display Adapter", nullptr },
    };
    for (const auto& c : cases) {
        const json graphics
            = record({ { "graphics", { { "Graphics", c.model } } } }, "iMac", c.architecture)["graphics"];
        json expected = { { "role", "integrated" }, { "model", c.model } };
        if (c.vendor)
            expected["vendor"] = c.vendor;
        EXPECT_EQ(graphics, (json { { "state", "known" }, { "adapters", json::array({ expected }) } }))
            << graphics.dump();
    }

    // Only "Graphics" and "Graphics 2" are adapters here. The cores rows, the display and the
    // lower-case label are passed over, and the model keeps its outer spaces, so its text is not
    // trimmed on the way.
    const json graphics
        = record({ { "graphics",
                     { { "Graphics", "Intel UHD Graphics 630" }, { "Graphics cores", "24" },
                         { "Display", "Color LCD | 3072 x 1920 Retina" }, { "Graphics 2", "  AMD Radeon Pro 5500M " },
                         { "Graphics 2 cores", "24" }, { "graphics 3", "lower-case label" } } } },
            "MacBook Pro", "x86_64")["graphics"];
    EXPECT_JSON(graphics, R"({"state": "known", "adapters": [
        {"role": "integrated", "model": "Intel UHD Graphics 630", "vendor": "Intel"},
        {"role": "integrated", "model": "  AMD Radeon Pro 5500M ", "vendor": "AMD"}
    ]})");
    // A display row alone does not make the graphics object known, although both kinds of row sit
    // in the same section.
    EXPECT_JSON(
        record({ { "graphics", { { "Display", "Color LCD | 1 x 1" } } } })["graphics"], R"({"state": "unknown"})");
}

TEST(CanonicalRecord, RefreshRatePattern)
{
    // A rate needs an "@", a number and "Hz" in exactly that case, with spaces or tabs allowed
    // between them. "60.Hz" fails because a dot must be followed by digits. An "@" that leads
    // nowhere does not end the search, so "@ x @ 75Hz" still gives 75.
    const struct {
        const char* resolution;
        std::optional<double> expected;
    } cases[] = {
        { "1920 x 1080 @ 60.00Hz", 60 },
        { "2560 x 1440 @ 59.95 Hz", 59.95 },
        { "3840 x 2160 @120Hz", 120 },
        { "3840 x 2160 @\t144 \tHz", 144 },
        { "3024 x 1964 Retina", std::nullopt },
        { "1920 x 1080 120Hz", std::nullopt },
        { "1920 x 1080 @ 60 hz", std::nullopt },
        { "1920 x 1080 @ 60 HZ", std::nullopt },
        { "1920 x 1080 @ 60.Hz", std::nullopt },
        { "1920 x 1080 @ x @ 75Hz", 75 },
    };
    for (const auto& c : cases) {
        // The joined string is a temporary that lives until the end of this statement, so its
        // c_str() may be used only inside the call and must not be stored for a later line.
        const json display = record(
            { { "graphics", { { "Display", (std::string("Panel | ") + c.resolution).c_str() } } } })["display"];
        const json& monitor = display["monitors"][0];
        EXPECT_EQ(monitor["native_resolution"], c.resolution);
        if (c.expected) {
            ASSERT_TRUE(monitor.contains("refresh_rate_hz")) << c.resolution;
            EXPECT_DOUBLE_EQ(monitor["refresh_rate_hz"].get<double>(), *c.expected) << c.resolution;
        } else {
            EXPECT_FALSE(monitor.contains("refresh_rate_hz")) << c.resolution;
        }
    }
}

TEST(CanonicalRecord, DisplayOnLaptopAndDesktop)
{
    // On a laptop the first display is also written as built_in_panel, and its resolution is
    // repeated at the top level. With no "@" in the text, refresh_rate_hz is missing from all
    // three places.
    EXPECT_JSON(
        record({ { "graphics", { { "Graphics", "Apple M1 Pro" }, { "Display", "Color LCD | 3024 x 1964 Retina" } } } },
            "MacBook Pro A2442")["display"],
        R"({"state": "known",
                    "monitors": [{"name": "Color LCD", "native_resolution": "3024 x 1964 Retina"}],
                    "built_in_panel": {"name": "Color LCD", "native_resolution": "3024 x 1964 Retina", "built_in": true},
                    "native_resolution": "3024 x 1964 Retina",
                    "touchscreen": {"detected": false}})");

    // The same two monitors are used for a desktop and a laptop, so the panel and the repeated
    // top-level values can come only from the model name.
    const Rows twoMonitors = { { "Graphics", "Apple M2" }, { "Display 1", "Wide 27 | 3840 x 2160 @ 60.00Hz" },
        { "Display 2", "Side 24 | 1920 x 1080 @ 59.95 Hz" } };
    EXPECT_JSON(record({ { "graphics", twoMonitors } }, "Mac mini A2686")["display"],
        R"({"state": "known",
                    "monitors": [{"name": "Wide 27", "native_resolution": "3840 x 2160 @ 60.00Hz", "refresh_rate_hz": 60},
                                 {"name": "Side 24", "native_resolution": "1920 x 1080 @ 59.95 Hz", "refresh_rate_hz": 59.95}],
                    "touchscreen": {"detected": false}})");
    // The laptop rule ignores case, and the first display is the panel whatever its name.
    EXPECT_JSON(record({ { "graphics", twoMonitors } }, "macbook air")["display"],
        R"({"state": "known",
                    "monitors": [{"name": "Wide 27", "native_resolution": "3840 x 2160 @ 60.00Hz", "refresh_rate_hz": 60},
                                 {"name": "Side 24", "native_resolution": "1920 x 1080 @ 59.95 Hz", "refresh_rate_hz": 59.95}],
                    "built_in_panel": {"name": "Wide 27", "native_resolution": "3840 x 2160 @ 60.00Hz",
                                       "refresh_rate_hz": 60, "built_in": true},
                    "native_resolution": "3840 x 2160 @ 60.00Hz", "refresh_rate_hz": 60,
                    "touchscreen": {"detected": false}})");

    // Graphics rows without a display leave the state "unknown", but the touchscreen entry is
    // written all the same.
    EXPECT_JSON(record({ { "graphics", { { "Graphics", "Apple M2" } } } }, "Mac mini")["display"],
        R"({"state": "unknown", "touchscreen": {"detected": false}})");
}

TEST(CanonicalRecord, DisplayValueSplitting)
{
    // Empty pieces are dropped before the rest are trimmed. So "||" has no pieces and gives no
    // monitor, while "   |   " has two pieces of spaces that trim to an empty name and an empty
    // resolution. Dropping the leading empty piece is also what makes "Color LCD" the name in
    // "|Color LCD| 1 x 1 |extra". Trimming takes spaces and tabs only, and the label must be
    // "Display", alone or followed by a number.
    const struct {
        const char* label;
        const char* value;
        const char* monitor; // nullptr: no monitor
    } cases[] = {
        { "Display", "Studio Display", R"({"name": "Studio Display"})" },
        { "Display", "   |   ", R"({"name": "", "native_resolution": ""})" },
        { "Display", "||", nullptr },
        { "Display", "", nullptr },
        { "Display", "|Color LCD| 1 x 1 |extra", R"({"name": "Color LCD", "native_resolution": "1 x 1"})" },
        { "Display", "\tLCD\t|\t2 x 2\t", R"({"name": "LCD", "native_resolution": "2 x 2"})" },
        { "Display", "LCD\n| 2 x 2", "{\"name\": \"LCD\\n\", \"native_resolution\": \"2 x 2\"}" }, // line breaks stay
        { "Display 12", "LCD | 2 x 2", R"({"name": "LCD", "native_resolution": "2 x 2"})" },
        { "Displays", "LCD | 2 x 2", nullptr },
        { "display", "LCD | 2 x 2", nullptr },
    };
    for (const auto& c : cases) {
        const json display = record({ { "graphics", { { c.label, c.value } } } })["display"];
        if (c.monitor)
            EXPECT_EQ(display["monitors"], json::array({ json::parse(c.monitor) })) << c.value;
        else
            EXPECT_FALSE(display.contains("monitors")) << c.value;
    }
}

TEST(CanonicalRecord, Connectivity)
{
    // Interface and adapter values are kept whole and are not split at "|". The Wi-Fi MAC row and
    // "USB LAN Link" give no adapter. With no link row, current_link is present as an empty
    // string, so a reader can rely on the key once Wi-Fi is known.
    EXPECT_JSON(record({ { "network",
                    { { "Wi-Fi", "en0 | Connected" }, { "Wi-Fi MAC", "aa:aa:aa:aa:aa:cc" },
                        { "Wi-Fi modes", "802.11 a/b/g/n/ac/ax" }, { "Ethernet", "en5 | AA:AA:AA:AA:AA:AD" },
                        { "ThinkPad Lan", "en8" }, { "USB LAN Link", "en9" } } } })["connectivity"],
        R"({"state": "known",
                    "wifi": {"state": "known", "present": true, "interface": "en0 | Connected",
                             "capabilities": "802.11 a/b/g/n/ac/ax", "current_link": ""},
                    "ethernet": {"state": "known", "adapters": [
                        {"name": "Ethernet", "value": "en5 | AA:AA:AA:AA:AA:AD"},
                        {"name": "ThinkPad Lan", "value": "en8"}]}})");

    // A missing Wi-Fi row makes only the wifi object "unknown"; connectivity itself stays "known"
    // and the adapter is still listed.
    EXPECT_JSON(record({ { "network", { { "Thunderbolt Ethernet Slot 1", "en3" } } } })["connectivity"],
        R"({"state": "known", "wifi": {"state": "unknown"},
                    "ethernet": {"state": "known", "adapters": [{"name": "Thunderbolt Ethernet Slot 1", "value": "en3"}]}})");

    // Only the exact label is the Wi-Fi entry; link and modes are read from the first such entry of any interface.
    EXPECT_JSON(record({ { "network",
                    { { "wi-fi", "en0 | Connected" }, { "Wi-Fi", "en1 | Not connected" },
                        { "Current Wi-Fi link", "802.11ax | 149 | 1200 Mbps" }, { "Wi-Fi", "en2 | Connected" },
                        { "Current Wi-Fi link", "ignored" } } } })["connectivity"],
        R"({"state": "known",
                    "wifi": {"state": "known", "present": true, "interface": "en1 | Not connected",
                             "capabilities": "", "current_link": "802.11ax | 149 | 1200 Mbps"},
                    "ethernet": {"state": "known", "adapters": [{"name": "wi-fi", "value": "en0 | Connected"}]}})");
}

TEST(CanonicalRecord, Security)
{
    // Activation Lock comes from the firmware section although it is reported under security, and
    // its value is trimmed. The other texts are passed on as they are, so FileVault keeps its full
    // sentence.
    EXPECT_JSON(record({ { "security",
                             { { "System Integrity Protection", "Enabled" }, { "Gatekeeper", "Enabled" },
                                 { "FileVault", "FileVault is Off." }, { "MDM Enrollment", "Not enrolled" },
                                 { "Automated Device Enrollment", "Enrolled" } } },
                    { "firmware", { { "Activation Lock", " Disabled " } } } })["security"],
        R"({"state": "known", "system_integrity_protection": "Enabled", "gatekeeper": "Enabled",
                    "filevault": "FileVault is Off.", "mdm_enrollment": "Not enrolled",
                    "automated_device_enrollment": "Enrolled", "activation_lock": "Disabled"})");
}

TEST(CanonicalRecord, BatteryForms)
{
    // Without battery rows the model decides. A MacBook should have a battery, so the answer is
    // "unknown"; an iMac has none, so absence is confirmed. The model name is matched without
    // regard to case, and an empty section counts the same as none.
    EXPECT_JSON(record({ { "battery", {} } }, "MacBook Air")["battery"], R"({"state": "unknown"})");
    EXPECT_JSON(record({}, "macbook pro")["battery"], R"({"state": "unknown"})");
    EXPECT_JSON(record({ { "battery", {} } }, "iMac")["battery"], R"({"state": "confirmed_absent", "present": false})");

    // A single row, even "Power state", is enough for detected to be true. Health is read from
    // "Overall health" and falls back to "Maximum capacity" when the first has no number. "250 /
    // 1000" gives 250 because only the first number is read, and placeholders leave their keys
    // out.
    const struct {
        Rows rows;
        // Cycle counts are read as doubles and then cut to integers, so 1.9 becomes 1. As a
        // double, 9223372036854775807 rounds up to 2^63, which no longer fits a signed 64-bit
        // integer, so the key is left out. 9223372036854774784 is 2^63 - 1024, the largest double
        // below that limit, and is kept exactly.
        const char* expected;
    } cases[] = {
        { { { "Overall health", "82%" }, { "Cycle count", "250 / 1000" }, { "Condition", "Normal" },
              { "Current charge", "87%" } },
            R"({"state": "known", "detected": true, "health_percent": 82, "cycle_count": 250,
             "condition": "Normal", "current_charge": "87%"})" },
        { { { "Maximum capacity", "87%" }, { "Cycle count", "250" } },
            R"({"state": "known", "detected": true, "health_percent": 87, "cycle_count": 250})" },
        { { { "Overall health", "Not reported" }, { "Maximum capacity", "91 %" } },
            R"({"state": "known", "detected": true, "health_percent": 91})" },
        { { { "Overall health", "Cannot calculate" }, { "Maximum capacity", "Not reported" },
              { "Condition", "Not reported" } },
            R"({"state": "known", "detected": true})" },
        { { { "Cycle count", "1.9" } }, R"({"state": "known", "detected": true, "cycle_count": 1})" },
        { { { "Cycle count", "9223372036854775807" } }, R"({"state": "known", "detected": true})" },
        { { { "Cycle count", "9223372036854774784" } },
            R"({"state": "known", "detected": true, "cycle_count": 9223372036854774784})" },
        { { { "Power state", "Charging" } }, R"({"state": "known", "detected": true})" },
    };
    for (const auto& c : cases)
        EXPECT_JSON(record({ { "battery", c.rows } }, "MacBook Pro")["battery"], c.expected);

    const json battery = record({ { "battery", { { "Cycle count", "250 / 1000" } } } }, "MacBook Pro")["battery"];
    // Equality would also accept 250.0, so the integer type is checked separately.
    EXPECT_TRUE(battery["cycle_count"].is_number_integer());
}

TEST(CanonicalRecord, PresenceObjects)
{
    // Presence rests on the device names, not on the test result: a camera that is merely ready
    // counts because it lists a device, while a passed fingerprint row with only a detail text
    // does not. The second camera row is ignored and its device is not merged in.
    InventorySnapshot snapshot = snapshotOf({});
    snapshot.diagnostics = {
        item(RowIds::camera, DiagnosticState::ready, "", { "FaceTime HD Camera" }),
        item(RowIds::camera, DiagnosticState::pass, "", { "Second Camera" }),
        item(RowIds::fingerprint, DiagnosticState::pass, "Apple biometric hardware/service detected."),
    };
    json built = record(snapshot);
    EXPECT_JSON(built["camera_hardware"], R"({"state": "known", "present": true, "devices": ["FaceTime HD Camera"]})");
    EXPECT_FALSE(built.contains("fingerprint_hardware"));

    // Ids are compared exactly, so "Camera" is not the camera row even though it passed and names
    // a device.
    snapshot.diagnostics = { item(RowIds::fingerprint, DiagnosticState::pass, "", { "Touch ID", "Magic Keyboard" }),
        item("Camera", DiagnosticState::pass, "", { "Not the camera id" }) };
    built = record(snapshot);
    EXPECT_JSON(built["fingerprint_hardware"],
        R"({"state": "known", "present": true, "devices": ["Touch ID", "Magic Keyboard"]})");
    EXPECT_FALSE(built.contains("camera_hardware"));

    // The first item of the id decides, even when a later one names devices.
    snapshot.diagnostics = { item(RowIds::camera, DiagnosticState::notApplicable),
        item(RowIds::camera, DiagnosticState::pass, "", { "FaceTime HD Camera" }) };
    EXPECT_FALSE(record(snapshot).contains("camera_hardware"));
}

TEST(CanonicalRecord, DiagnosticItemsAndUnitResult)
{
    // Two rows are kept out of the items for different reasons: sound because it is still under
    // review, storage health because of its id, since it did pass. Empty details and empty device
    // lists leave their keys out.
    InventorySnapshot snapshot = snapshotOf({});
    snapshot.diagnostics = {
        item(RowIds::keyboard, DiagnosticState::pass, "All keys registered"),
        item(RowIds::sound, DiagnosticState::review, "Left channel faint", { "MacBook Pro Speakers" }),
        item(RowIds::camera, DiagnosticState::fail, "", { "FaceTime HD Camera" }),
        item(RowIds::storageHealth, DiagnosticState::pass, "All verified", { "APPLE SSD: Verified" }),
    };
    EXPECT_JSON(record(snapshot)["diagnostics"], R"({"state": "known", "override_used": false, "items": [
        {"key": "keyboard", "state": "pass", "detail": "All keys registered"},
        {"key": "camera", "state": "fail", "devices": ["FaceTime HD Camera"]}
    ], "unit_result": "fail"})");

    using S = DiagnosticState;
    // One failure settles the result as "fail", whatever the other rows say. A "pass" needs at
    // least one passed row and nothing in review, ready or running; rows that do not apply neither
    // help nor block. That is why a list of only such rows, like an empty list, gives no result.
    // Security and system health rows count here too.
    const struct {
        QList<DiagnosticItem> items;
        const char* unitResult; // nullptr: no "unit_result"
    } cases[] = {
        { { item(RowIds::keyboard, S::pass), item(RowIds::macSecurity, S::pass),
              item(RowIds::fingerprint, S::notApplicable) },
            "pass" },
        { { item(RowIds::keyboard, S::pass), item(RowIds::macSecurity, S::review) }, nullptr },
        { { item(RowIds::keyboard, S::pass), item(RowIds::sound, S::ready) }, nullptr },
        { { item(RowIds::keyboard, S::pass), item(RowIds::sound, S::running) }, nullptr },
        { { item(RowIds::keyboard, S::fail), item(RowIds::sound, S::ready) },
            "fail" }, // a failure counts while others wait
        { { item(RowIds::systemHealth, S::fail), item(RowIds::keyboard, S::pass) }, "fail" },
        { { item(RowIds::keyboard, S::notApplicable), item(RowIds::camera, S::notApplicable) }, nullptr },
        { {}, nullptr },
    };
    for (const auto& c : cases) {
        snapshot.diagnostics = c.items;
        const json diagnostics = record(snapshot)["diagnostics"];
        if (c.unitResult)
            EXPECT_EQ(diagnostics["unit_result"], c.unitResult) << diagnostics.dump();
        else
            EXPECT_FALSE(diagnostics.contains("unit_result")) << diagnostics.dump();
    }

    // Repeated ids each give their item; details are kept as they stand.
    snapshot.diagnostics
        = { item(RowIds::microphone, S::pass, "  spaced  "), item(RowIds::microphone, S::fail, "Silent") };
    EXPECT_JSON(record(snapshot)["diagnostics"]["items"], R"([
        {"key": "microphone", "state": "pass", "detail": "  spaced  "},
        {"key": "microphone", "state": "fail", "detail": "Silent"}])");
}

TEST(CanonicalRecord, BuildsAreIndependentAndLeaveTheSnapshotAlone)
{
    // The copy is taken before any build so that the sections can be compared afterwards. Changing
    // the first record must not show in the second, which would happen if builds shared or cached
    // their JSON.
    InventorySnapshot snapshot = snapshotOf({ { "identity", { { "Model", "MacBook Pro" } } } }, "MacBook Pro");
    const InventorySnapshot before = snapshot;
    json first = record(snapshot);
    first["fields"]["unit_model"]["value"] = "changed";
    EXPECT_EQ(record(snapshot)["fields"]["unit_model"]["value"], "MacBook Pro");
    EXPECT_EQ(snapshot.sections, before.sections);
}

TEST(CanonicalRecord, MalformedTextStillSerialises)
{
    // A lone surrogate or control characters in a tool's output must not make the writer throw.
    QString broken = QStringLiteral("APPLE SSD AP0512R \x01\x1f");
    // Inserting at size - 1 puts the lone surrogate between the two control characters, so it has
    // no partner on either side and does not end the string.
    broken.insert(broken.size() - 1, QChar(0xD800));
    InventorySnapshot snapshot = snapshotOf({ { "identity", { { "Model", "x" } } } });
    // The broken text is appended as a QString because valid UTF-8 has no form for a lone
    // surrogate, so a plain char literal could not carry it here.
    snapshot.sections[0].values.append(InventoryValue(QStringLiteral("Serial number"), broken));
    snapshot.sections.append(sectionOf("drives", {}));
    snapshot.sections.back().values.append(
        InventoryValue(QStringLiteral("Disk 1"), QStringLiteral("1 TB | ") + broken));
    // The same text also goes in as the asset tag, so it reaches the body as an identity value, a
    // drive model and an argument.
    const json body = MacCanonicalInventoryBuilder::buildResolveBody(snapshot, 1, std::nullopt, broken);
    std::string text;
    // By default dump() throws on invalid UTF-8, so this passes only if the builder's conversion
    // has already replaced the surrogate. The lines below then check that the drive is still
    // recognised and the serial is still sent.
    EXPECT_NO_THROW(text = body.dump());
    EXPECT_EQ(json::parse(text)["storage"]["devices"][0]["storage_type"], "Apple SSD");
    EXPECT_TRUE(body.contains("unit_serial_number"));
}
