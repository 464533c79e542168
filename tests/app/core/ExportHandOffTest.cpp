/*
 * Checks how test rows and a stored inventory snapshot combine into the snapshot handed to export.
 * One helper builds the stored side and another builds the rows; the call under test joins them by
 * id, taking title, state and detail from the row, and symbol and devices from the scanned
 * diagnostic. The rows decide which diagnostics come out and in what order. Without a stored
 * snapshot the result is empty, even when rows exist.
 */
#include "app/core/ExportHandOff.h"
#include "records/RowIds.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;

namespace {

// Returns equal data on each call, which lets the join test compare its stored diagnostics with a
// fresh copy at the end. The scan time is a fixed UTC value, so nothing depends on the clock.
InventorySnapshot scanned()
{
    InventorySnapshot snapshot;
    snapshot.collectedAt = QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC);
    snapshot.elapsedSeconds = 4.25;
    snapshot.model = QStringLiteral("MacBook Pro MKGR3LL/A");
    snapshot.serial = QStringLiteral("K9WQ7H2XJ4");
    snapshot.architecture = QStringLiteral("arm64");
    snapshot.osVersion = QStringLiteral("macOS Sonoma 14.5");
    InventorySection identity;
    identity.id = identity.key = QStringLiteral("identity");
    identity.title = QStringLiteral("Identity");
    snapshot.sections = { identity };
    // Only three ids are scanned, so rows with other ids must use the default symbol and no
    // devices. Some titles and states differ from the rows', such as Audio against Speakers, so a
    // value taken from the wrong side shows up.
    snapshot.diagnostics = {
        DiagnosticItem(QLatin1String(RowIds::camera), QStringLiteral("Camera"), DiagnosticState::pass,
            QStringLiteral("Found"), QStringLiteral("camera"), { QStringLiteral("FaceTime HD Camera") }),
        DiagnosticItem(QLatin1String(RowIds::sound), QStringLiteral("Audio"), DiagnosticState::review, QString(),
            QStringLiteral("speaker.wave.2"),
            { QStringLiteral("MacBook Pro Speakers"), QStringLiteral("MacBook Pro Microphone") }),
        DiagnosticItem(QLatin1String(RowIds::keyboard), QStringLiteral("Keyboard"), DiagnosticState::pass, QString(),
            QStringLiteral("keyboard")),
    };
    return snapshot;
}

TestRecordPtr row(const char* id, const char* title, TestKind kind, TestStatus status, const char* detail)
{
    TestRecordPtr record = makeTestRecord(QLatin1String(id), QLatin1String(title), kind);
    record->status = status;
    // Decoded as UTF-8 because one detail ends in an ellipsis, which Latin-1 decoding would split
    // into wrong characters. Ids and titles go through QLatin1String, so they should stay ASCII.
    record->detail = QString::fromUtf8(detail);
    return record;
}

} // namespace

TEST(ExportHandOff, NoStoredSnapshotGivesNone)
{
    EXPECT_FALSE(ExportHandOff::snapshotForExport(
        std::nullopt, { row(RowIds::cpu, "CPU / SoC Identity", TestKind::automatic, TestStatus::pass, "Apple M1") })
                     .has_value());
}

TEST(ExportHandOff, EachRowBecomesADiagnosticWithTheScannedSymbolAndDevicesOfItsId)
{
    const InventorySnapshot stored = scanned();
    const QList<TestRecordPtr> rows = {
        row(RowIds::cpu, "CPU / SoC Identity", TestKind::automatic, TestStatus::pending, ""),
        row(RowIds::network, "Network Connectivity", TestKind::automatic, TestStatus::running, "Testing\u2026"),
        row(RowIds::keyboard, "Keyboard", TestKind::interactive, TestStatus::pass, "  ok \n"),
        row(RowIds::sound, "Speakers", TestKind::interactive, TestStatus::review, "Needs a listen."),
        row(RowIds::camera, "Camera", TestKind::interactive, TestStatus::fail, "Camera test failed by technician."),
        row(RowIds::microphone, "Microphone", TestKind::interactive, TestStatus::na, "No microphone."),
        row(RowIds::usb, "USB Detection", TestKind::interactive, TestStatus::pending, ""),
    };
    const std::optional<InventorySnapshot> out = ExportHandOff::snapshotForExport(stored, rows);
    // Ends the test on an empty result, since dereferencing it below would be undefined.
    ASSERT_TRUE(out.has_value());

    const QString plain = QStringLiteral("checkmark.circle");
    // Pending becomes ready and na becomes notApplicable; the other states keep their names. The
    // keyboard detail keeps its spaces and newline, so details are not trimmed. Camera changes
    // from a scanned pass to fail because the row's state wins, yet it keeps its scanned device.
    const QList<DiagnosticItem> expected = {
        { RowIds::cpu, "CPU / SoC Identity", DiagnosticState::ready, "", plain },
        { RowIds::network, "Network Connectivity", DiagnosticState::running, QString::fromUtf8("Testing\u2026"),
            plain },
        { RowIds::keyboard, "Keyboard", DiagnosticState::pass, "  ok \n", "keyboard" },
        { RowIds::sound, "Speakers", DiagnosticState::review, "Needs a listen.", "speaker.wave.2",
            { "MacBook Pro Speakers", "MacBook Pro Microphone" } },
        { RowIds::camera, "Camera", DiagnosticState::fail, "Camera test failed by technician.", "camera",
            { "FaceTime HD Camera" } },
        { RowIds::microphone, "Microphone", DiagnosticState::notApplicable, "No microphone.", plain },
        { RowIds::usb, "USB Detection", DiagnosticState::ready, "", plain },
    };
    // A size mismatch must end the test, or the loop could index past the end of the result.
    ASSERT_EQ(out->diagnostics.size(), expected.size());
    for (qsizetype at = 0; at < expected.size(); ++at) {
        const DiagnosticItem& got = out->diagnostics.at(at);
        const DiagnosticItem& want = expected.at(at);
        EXPECT_EQ(got.id.toStdString(), want.id.toStdString());
        EXPECT_EQ(got.title.toStdString(), want.title.toStdString()) << want.id.toStdString();
        EXPECT_EQ(got.state, want.state) << want.id.toStdString();
        EXPECT_EQ(got.detail.toStdString(), want.detail.toStdString()) << want.id.toStdString();
        EXPECT_EQ(got.symbol.toStdString(), want.symbol.toStdString()) << want.id.toStdString();
        EXPECT_EQ(got.devices, want.devices) << want.id.toStdString();
    }

    // Every other field is the stored snapshot's, and the stored one is unchanged.
    InventorySnapshot rest = *out;
    rest.diagnostics = stored.diagnostics;
    EXPECT_EQ(rest.collectedAt, stored.collectedAt);
    EXPECT_EQ(rest.elapsedSeconds, stored.elapsedSeconds);
    EXPECT_EQ(rest.model, stored.model);
    EXPECT_EQ(rest.serial, stored.serial);
    EXPECT_EQ(rest.architecture, stored.architecture);
    EXPECT_EQ(rest.osVersion, stored.osVersion);
    EXPECT_EQ(rest.sections, stored.sections);
    EXPECT_EQ(stored.diagnostics, scanned().diagnostics);
}
