/*
 * Checks how the display values of a Mac are picked out of an inventory snapshot, and which text
 * stands in when a value is missing. One fixture describes a complete laptop; the table tests take
 * a fresh copy per case, alter it through the helpers, convert it with fromSnapshot and compare
 * the resulting fields. Sections are found by key and values by label, so the cases vary both,
 * along with the architecture and model that choose between rules.
 */
#include "app/core/GatheredInfo.h"
#include "SnapshotTable.h"

#include <gtest/gtest.h>

#include <functional>

using namespace VarneloRecovery;

namespace {

using Testing::sectionOf;
using Testing::setValue;

// A recorded Apple-silicon MacBook Pro as the scan describes it.
InventorySnapshot macBookPro()
{
    // Table cases depend on what is absent here as well as what is present: there is no Processor
    // value and no memory module part, so both fallbacks can be reached by changing little or
    // nothing else.
    InventorySnapshot s;
    // Holds the name and the model number together, while the identity section holds them apart.
    // The displayed model comes from the section; this field decides the laptop rule for the
    // battery texts.
    s.model = QStringLiteral("MacBook Pro MKGR3LL/A");
    s.architecture = QStringLiteral("arm64");
    s.sections = {
        sectionOf(
            "identity", { { "Model", "MacBook Pro" }, { "Model number", "MKGR3LL/A" }, { "Serial", "K9WQ7H2XJ4" } }),
        sectionOf("firmware", { { "System firmware", "10151.121.1" } }),
        sectionOf("processor", { { "Apple silicon", "Apple M1 Pro" }, { "CPU cores", "8" } }),
        sectionOf("memory", { { "Installed", "16 GB" }, { "Type", "LPDDR5" } }),
        sectionOf("drives", { { "Disk 1", "APPLE SSD AP0512R | 500.28 GB" }, { "Disk 1 serial", "0ba02a1c8142ae31" } }),
        sectionOf("graphics", { { "Graphics", "Apple M1 Pro (14 cores)" } }),
        sectionOf("battery",
            { { "Overall health", "87%" }, { "Maximum capacity", "89%" }, { "Cycle count", "142 / 1000" },
                { "Condition", "Normal" } }),
        sectionOf("macos",
            { { "Version Name", "Sonoma" }, { "Version", "14.5" }, { "Build", "23F79" },
                { "OS Source", "Installed volume" } }),
    };
    return s;
}

// Drops every section with this key, not just the first, and leaves the snapshot as it was if none
// matches.
void removeSection(InventorySnapshot& s, const char* key)
{
    s.sections.removeIf([&](const InventorySection& sec) { return sec.key == QLatin1String(key); });
}

// Keeps the section in place with a message but no values. Together with removeSection this covers
// both ways a reading can be missing: an empty section and no section.
void clearValues(InventorySnapshot& s, const char* key)
{
    for (InventorySection& sec : s.sections) {
        if (sec.key == QLatin1String(key)) {
            sec.values.clear();
            sec.message = QStringLiteral("No internal battery telemetry was exposed.");
        }
    }
}

} // namespace

TEST(GatheredInfo, PicksTheFifteenValuesOfARecordedMac)
{
    const GatheredInfo info = GatheredInfo::fromSnapshot(macBookPro());
    EXPECT_EQ(info.model, "MacBook Pro");
    EXPECT_EQ(info.modelNumber, "MKGR3LL/A");
    EXPECT_EQ(info.processor, "Apple M1 Pro");
    EXPECT_EQ(info.memory, "16 GB");
    EXPECT_EQ(info.memoryPart, "Unified / soldered or not exposed");
    // The scan joins drive name and size with a vertical bar, which is shown as a bullet.
    // Comparing a QString with a plain literal decodes the literal as UTF-8, so the bullet
    // matches.
    EXPECT_EQ(info.storage, "APPLE SSD AP0512R \u2022 500.28 GB");
    EXPECT_EQ(info.storageSerial, "0ba02a1c8142ae31");
    EXPECT_EQ(info.graphics, "Apple M1 Pro (14 cores)");
    EXPECT_EQ(info.firmware, "10151.121.1");
    EXPECT_EQ(info.batteryOverall, "87%");
    EXPECT_EQ(info.batteryMax, "89%");
    EXPECT_EQ(info.batteryCycles, "142 / 1000");
    // Built from two values: Version Name "Sonoma" and Version "14.5", with "macOS" in front.
    EXPECT_EQ(info.macOS, "macOS Sonoma 14.5");
    EXPECT_EQ(info.osBuild, "23F79");
    EXPECT_EQ(info.osSource, "Installed volume");
}

TEST(GatheredInfo, FallbacksAndVariants)
{
    // One row is a single change to the fixture plus the one field it should affect. The member
    // pointer lets rows that test different fields share one loop.
    struct Case {
        const char* name;
        std::function<void(InventorySnapshot&)> change;
        QString GatheredInfo::*field;
        QString expected;
    };
    // For the macOS rows, a Version of "Not reported" gives "Not detected" although the name is
    // still Sonoma. A name of just "macOS" is not repeated, giving "macOS 14.5", and an empty
    // version leaves "macOS Sonoma".
    const Case cases[] = {
        { "Intel reads the Processor value",
            [](InventorySnapshot& s) {
                // Any architecture other than exactly "arm64" reads the Processor label instead of
                // Apple silicon. That is why the next two rows, which add no such label, show the
                // fallback and not "Apple M1 Pro".
                s.architecture = QStringLiteral("x86_64");
                setValue(s, "processor", "Processor", QStringLiteral("6-Core Intel Core i7"));
            },
            &GatheredInfo::processor, "6-Core Intel Core i7" },
        { "Intel without a Processor value", [](InventorySnapshot& s) { s.architecture = QStringLiteral("x86_64"); },
            &GatheredInfo::processor, "Not reported" },
        { "architecture compared exactly", [](InventorySnapshot& s) { s.architecture = QStringLiteral("ARM64"); },
            &GatheredInfo::processor, "Not reported" },
        { "first module part number",
            [](InventorySnapshot& s) {
                // This label has no "part" in it, so it must be passed over. Of the two part
                // labels that follow, the first one wins.
                setValue(s, "memory", "Module 1", QStringLiteral("8 GB DDR4"));
                setValue(s, "memory", "Module 1 part", QStringLiteral("M471A1K43DB1-CWE"));
                setValue(s, "memory", "Module 2 part", QStringLiteral("HMA81GS6DJR8N-XN"));
            },
            &GatheredInfo::memoryPart, "M471A1K43DB1-CWE" },
        { "part matched case-sensitively",
            [](InventorySnapshot& s) { setValue(s, "memory", "Module 1 Part", QStringLiteral("X")); },
            &GatheredInfo::memoryPart, "Unified / soldered or not exposed" },
        { "blank part number",
            [](InventorySnapshot& s) { setValue(s, "memory", "Module 1 part", QStringLiteral("  ")); },
            &GatheredInfo::memoryPart, "Unified / soldered or not exposed" },
        { "no Disk 1", [](InventorySnapshot& s) { removeSection(s, "drives"); }, &GatheredInfo::storage,
            "Storage not reported" },
        { "no drive serial", [](InventorySnapshot& s) { removeSection(s, "drives"); }, &GatheredInfo::storageSerial,
            "Not reported" },
        { "every separator replaced",
            [](InventorySnapshot& s) { setValue(s, "drives", "Disk 1", QStringLiteral("A | B | 1 TB")); },
            &GatheredInfo::storage, "A \u2022 B \u2022 1 TB" },
        { "macOS not detected whatever its name",
            [](InventorySnapshot& s) { setValue(s, "macos", "Version", QStringLiteral("Not reported")); },
            &GatheredInfo::macOS, "Not detected" },
        { "macOS without a marketing name",
            [](InventorySnapshot& s) { setValue(s, "macos", "Version Name", QStringLiteral("macOS")); },
            &GatheredInfo::macOS, "macOS 14.5" },
        { "macOS name but no version value", [](InventorySnapshot& s) { setValue(s, "macos", "Version", QString()); },
            &GatheredInfo::macOS, "macOS Sonoma" },
        { "battery values without overall health",
            [](InventorySnapshot& s) {
                // Clearing and then setting one value leaves a battery section that is not empty.
                // Each missing value then gets its own fallback, "Cannot calculate" for overall
                // health, instead of the text used when there is no battery data at all.
                clearValues(s, "battery");
                setValue(s, "battery", "Condition", QStringLiteral("Not reported"));
            },
            &GatheredInfo::batteryOverall, "Cannot calculate" },
        { "battery values without maximum capacity",
            [](InventorySnapshot& s) {
                clearValues(s, "battery");
                setValue(s, "battery", "Overall health", QStringLiteral("91%"));
            },
            &GatheredInfo::batteryMax, "Not reported" },
        { "battery values without a cycle count",
            [](InventorySnapshot& s) {
                clearValues(s, "battery");
                setValue(s, "battery", "Overall health", QStringLiteral("91%"));
            },
            &GatheredInfo::batteryCycles, "Not reported" },
        { "white space only shows the fallback",
            [](InventorySnapshot& s) { setValue(s, "identity", "Model", QStringLiteral(" \t\n")); },
            &GatheredInfo::model, "Not reported" },
        { "leading spaces are kept",
            [](InventorySnapshot& s) { setValue(s, "identity", "Model", QStringLiteral("  MacBook Pro")); },
            &GatheredInfo::model, "  MacBook Pro" },
        { "the first section with a key wins",
            [](InventorySnapshot& s) {
                // Appended after the fixture's own firmware section, so a lookup that let the last
                // match win would return "other".
                s.sections.append(sectionOf("firmware", { { "System firmware", "other" } }));
            },
            &GatheredInfo::firmware, "10151.121.1" },
        { "labels compared exactly",
            [](InventorySnapshot& s) {
                // The original section has to go first, or its correctly spelled label would still
                // supply the value.
                removeSection(s, "firmware");
                s.sections.append(sectionOf("firmware", { { "system firmware", "x" } }));
            },
            &GatheredInfo::firmware, "Not reported" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each case so that no change carries over into the next one.
        InventorySnapshot s = macBookPro();
        c.change(s);
        EXPECT_EQ(GatheredInfo::fromSnapshot(s).*c.field, c.expected);
    }
}

// With no battery values, the text depends on the snapshot's model: a MacBook in any letter case
// reads as unavailable, while other names, including an empty one, read as a desktop. The identity
// section still says MacBook Pro in every case, so the desktop rows also show that it is not
// consulted.
TEST(GatheredInfo, BatteryPlaceholderFollowsTheLaptopRule)
{
    struct Case {
        const char* model;
        // True leaves an empty battery section, false removes it. Both forms appear for laptop and
        // desktop models, and the placeholder must not depend on which one is used.
        bool keepEmptySection;
        QString placeholder;
    };
    const Case cases[] = {
        { "MacBook Pro MKGR3LL/A", true, "Unavailable in this environment" },
        { "macbook air", false, "Unavailable in this environment" },
        { "Mac mini MRTT2LL/A", true, "N/A \u2022 desktop Mac" },
        { "Mac", false, "N/A \u2022 desktop Mac" },
        { "", true, "N/A \u2022 desktop Mac" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        InventorySnapshot s = macBookPro();
        s.model = QLatin1String(c.model);
        if (c.keepEmptySection)
            clearValues(s, "battery");
        else
            removeSection(s, "battery");
        const GatheredInfo info = GatheredInfo::fromSnapshot(s);
        EXPECT_EQ(info.batteryOverall, c.placeholder);
        EXPECT_EQ(info.batteryMax, c.placeholder);
        EXPECT_EQ(info.batteryCycles, c.placeholder);
    }
}

// With no model the desktop battery text applies, and with no architecture the processor falls
// back like any other missing value.
TEST(GatheredInfo, AnEmptySnapshotShowsEveryFallback)
{
    InventorySnapshot empty;
    const GatheredInfo info = GatheredInfo::fromSnapshot(empty);
    EXPECT_EQ(info.model, "Not reported");
    EXPECT_EQ(info.processor, "Not reported");
    EXPECT_EQ(info.memoryPart, "Unified / soldered or not exposed");
    EXPECT_EQ(info.storage, "Storage not reported");
    EXPECT_EQ(info.batteryOverall, "N/A \u2022 desktop Mac");
    EXPECT_EQ(info.osSource, "Not reported");
    // The lookup itself returns an empty string for a missing section; the fallback text is added
    // by display.
    EXPECT_EQ(GatheredInfo::value(empty, QStringLiteral("identity"), QStringLiteral("Model")), QString());
    EXPECT_EQ(GatheredInfo::display(QString()), QStringLiteral("Not reported"));
    // Only blank text is replaced: " x " has a visible character, so it comes back with its spaces
    // and the given fallback "y" is ignored.
    EXPECT_EQ(GatheredInfo::display(QStringLiteral(" x "), QStringLiteral("y")), QStringLiteral(" x "));
}
