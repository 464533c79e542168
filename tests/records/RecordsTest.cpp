/*
 * Fixes the texts and mappings of test states and the two ways in which records are handed on. A
 * test row is held through a shared pointer, so a change made by one holder is seen by the other,
 * while sections, items and snapshots are values whose copies change independently. Snapshot
 * lookups compare keys exactly and take the first match in list order; a miss gives null, or an
 * empty section that keeps the key asked for.
 */
#include "records/InventoryRecords.h"
#include "records/TestRecord.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;

TEST(TestStatus, DisplayTextsAndDiagnosticStatesGoCaseByCase)
{
    struct Row {
        TestStatus status;
        const char* text;
        DiagnosticState state;
        const char* stateText;
    };
    // The two texts differ in one row only: a pending test reads "Pending" as a status but "Ready"
    // as a diagnostic state.
    const Row rows[] = {
        { TestStatus::pending, "Pending", DiagnosticState::ready, "Ready" },
        { TestStatus::running, "Running", DiagnosticState::running, "Running" },
        { TestStatus::pass, "Pass", DiagnosticState::pass, "Pass" },
        { TestStatus::review, "Review", DiagnosticState::review, "Review" },
        { TestStatus::fail, "Fail", DiagnosticState::fail, "Fail" },
        { TestStatus::na, "N/A", DiagnosticState::notApplicable, "N/A" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(rawValue(row.status), QString::fromUtf8(row.text));
        EXPECT_EQ(diagnosticState(row.status), row.state) << row.text;
        // This goes through the mapping and then the text, so it also catches a right state with a
        // wrong wording.
        EXPECT_EQ(rawValue(diagnosticState(row.status)), QString::fromUtf8(row.stateText));
    }
    EXPECT_EQ(rawValue(TestKind::automatic), "Automatic");
    EXPECT_EQ(rawValue(TestKind::interactive), "Interactive");
}

TEST(TestRecord, NewRowIsPendingAndSharedBetweenHolders)
{
    const TestRecordPtr row = makeTestRecord("cpu", "Processor", TestKind::automatic);
    EXPECT_EQ(row->status, TestStatus::pending);
    EXPECT_TRUE(row->detail.isEmpty());

    // This copies the pointer, not the record, so the two writes below must show through row.
    const TestRecordPtr otherHolder = row;
    otherHolder->status = TestStatus::pass;
    otherHolder->detail = "Apple M1";
    EXPECT_EQ(row->status, TestStatus::pass);
    EXPECT_EQ(row->detail, "Apple M1");
}

TEST(InventoryRecords, SectionIdIsItsKeyAndCopiesAreIndependent)
{
    const InventorySection section("battery", "Battery", "battery.100", {}, std::nullopt);
    EXPECT_EQ(section.id, "battery");
    EXPECT_TRUE(section.values.isEmpty());
    EXPECT_FALSE(section.message.has_value());

    const DiagnosticItem item("camera", "Camera", DiagnosticState::ready, "Waiting", "camera");
    EXPECT_TRUE(item.devices.isEmpty());
    // The copy shares nothing that can be changed: appending a device to it must leave the list of
    // the original empty, although Qt lists share their storage until one of them is written.
    DiagnosticItem copy = item;
    copy.state = DiagnosticState::pass;
    copy.devices << "FaceTime HD Camera";
    EXPECT_EQ(item.state, DiagnosticState::ready);
    EXPECT_TRUE(item.devices.isEmpty());

    InventorySnapshot snapshot;
    snapshot.serial = "C02XYZ";
    snapshot.sections = { section };
    snapshot.diagnostics = { item };
    // Replacing the diagnostics of the copy with two items leaves one in the source, while the
    // untouched sections and serial still compare equal.
    InventorySnapshot handedOn = snapshot;
    handedOn.diagnostics = { copy, copy };
    EXPECT_EQ(snapshot.diagnostics.size(), 1);
    EXPECT_EQ(handedOn.sections, snapshot.sections);
    EXPECT_EQ(handedOn.serial, snapshot.serial);
    ASSERT_NE(snapshot.section("battery"), nullptr);
    // "Battery" is the title of the section and "battery" its key, so this also shows that titles
    // are not searched.
    EXPECT_EQ(snapshot.section("Battery"), nullptr);
}

TEST(InventoryRecords, SnapshotLookupsTakeTheFirstMatch)
{
    InventorySnapshot snapshot;
    // Both lists hold duplicate keys on purpose. The labels also repeat, once in another letter
    // case, so that order and case can be told apart in the lookups below.
    snapshot.sections = {
        InventorySection("battery", "Battery", "battery.100",
            { { "Condition", " Normal " }, { "condition", "Service" }, { "Condition", "Replace" } }, std::nullopt),
        InventorySection("battery", "Second", "battery.0", { { "Condition", "Later" } }, std::nullopt),
    };
    snapshot.diagnostics = { DiagnosticItem("camera", "Camera", DiagnosticState::pass, "first", "camera"),
        DiagnosticItem("camera", "Camera", DiagnosticState::fail, "second", "camera") };

    const InventorySection* battery = snapshot.section("battery");
    ASSERT_NE(battery, nullptr);
    EXPECT_EQ(battery->title, "Battery");
    EXPECT_EQ(battery->value("Condition"), " Normal "); // exact label, untrimmed
    // A missing label gives an empty text, which cannot be told from a value that is empty. find
    // returns null for a miss and so keeps the two apart.
    EXPECT_EQ(battery->value("CONDITION"), QString());
    // The default comparison respects case and so passes over the first row, "Condition", to reach
    // "Service" in the second. Ignoring case, the first row already matches and gives " Normal ".
    EXPECT_EQ(battery->find("condition")->value, "Service");
    EXPECT_EQ(battery->find("CONDITION", Qt::CaseInsensitive)->value, " Normal ");
    EXPECT_EQ(battery->find("Health", Qt::CaseInsensitive), nullptr);

    EXPECT_EQ(snapshot.section("Battery"), nullptr);
    EXPECT_EQ(snapshot.sectionOrEmpty("battery"), *battery);
    // The result is a value, so it can be used without a null check even when the key is absent.
    const InventorySection missing = snapshot.sectionOrEmpty("memory");
    EXPECT_EQ(missing.key, "memory");
    EXPECT_TRUE(missing.values.isEmpty());

    ASSERT_NE(snapshot.diagnostic("camera"), nullptr);
    EXPECT_EQ(snapshot.diagnostic("camera")->detail, "first");
    EXPECT_EQ(snapshot.diagnostic("keyboard"), nullptr);
}
