/*
 * Checks how an inventory snapshot becomes a report file on disk. The data takes three steps:
 * build turns the snapshot and the save time into a JSON object, serialize turns that object into
 * bytes or refuses it, and write puts the bytes at a path or returns a reason. The proposed file
 * name is made separately, from the serial alone. The tests of build and serialize start from one
 * sample snapshot and one fixed save time.
 */
#include "export/LocalDiagnosticReport.h"

#include "SmallDisk.h"
#include "SnapshotTable.h"
#include "gateway/MacCanonicalInventoryBuilder.h"
#include "records/RowIds.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

#include <unistd.h>

namespace VarneloRecovery {
namespace {

    using nlohmann::json;

    InventorySnapshot sample()
    {
        InventorySnapshot snapshot
            = Testing::snapshotOf({ { "identity", { { "Serial number", "C02XK0ABJGH5" }, { "Model", "MacBook Pro" } } },
                                      { "memory", { { "Installed", "16 GB" } } } },
                QStringLiteral("MacBook Pro MK193LL/A"));
        snapshot.serial = QStringLiteral("C02XK0ABJGH5");
        snapshot.diagnostics = { Testing::item(RowIds::keyboard, DiagnosticState::pass) };
        return snapshot;
    }

    // The 600 milliseconds are there to be dropped: the report must say 09:15:30Z, neither rounded
    // up to 31 nor carrying a fraction. UTC keeps the text the same in whatever time zone the test
    // runs.
    const QDateTime savedAt(QDate(2025, 3, 4), QTime(9, 15, 30, 600), QTimeZone::utc());

    TEST(LocalDiagnosticReportTest, RoundTripHoldsTheFourKeysSortedAndPretty)
    {
        const InventorySnapshot snapshot = sample();
        const auto bytes = LocalDiagnosticReport::serialize(LocalDiagnosticReport::build(snapshot, savedAt));
        ASSERT_TRUE(bytes.has_value());

        const json parsed = json::parse(bytes->toStdString());
        EXPECT_EQ(parsed.size(), 4u);
        EXPECT_EQ(parsed["product"], "Orvek Varnelo Recovery");
        EXPECT_EQ(parsed["serial"], "C02XK0ABJGH5");
        EXPECT_EQ(parsed["generated_at"], "2025-03-04T09:15:30Z");
        // The inventory must equal the canonical builder's own output for the same snapshot; the
        // false passed here is what appears in it as override_used.
        EXPECT_EQ(parsed["inventory"], MacCanonicalInventoryBuilder::build(snapshot, false));
        EXPECT_EQ(parsed["inventory"]["diagnostics"]["override_used"], false);

        // Pretty-printed with sorted keys: the top-level keys stand in this order, one per line.
        const QByteArray text = *bytes;
        // Only top-level keys follow a newline and exactly two spaces, so a nested key of the same
        // name can't be mistaken for one. A missing key gives index -1 and fails, since each later
        // key stands on the right of a comparison.
        EXPECT_TRUE(text.startsWith("{\n  \"generated_at\""));
        EXPECT_LT(text.indexOf("\n  \"generated_at\""), text.indexOf("\n  \"inventory\""));
        EXPECT_LT(text.indexOf("\n  \"inventory\""), text.indexOf("\n  \"product\""));
        EXPECT_LT(text.indexOf("\n  \"product\""), text.indexOf("\n  \"serial\""));
        EXPECT_FALSE(text.endsWith('\n'));
    }

    TEST(LocalDiagnosticReportTest, UnreadSerialIsWrittenAsItStands)
    {
        InventorySnapshot snapshot = sample();
        snapshot.serial = QStringLiteral("Not reported");
        const json report = LocalDiagnosticReport::build(snapshot, savedAt);
        EXPECT_EQ(report["serial"], "Not reported");
        EXPECT_EQ(LocalDiagnosticReport::proposedFileName(snapshot.serial),
            QStringLiteral("Orvek-Varnelo-Not reported.json"));
    }

    TEST(LocalDiagnosticReportTest, ProposedNameHoldsNoPathOrControlCharacters)
    {
        // Each slash, backslash, colon or control character becomes one underscore, with no
        // merging: the tab and the null that end the fourth serial give two. Dots, spaces, hyphens
        // and É stay.
        const std::pair<QString, QString> rows[] = {
            { QStringLiteral("AB/CD"), QStringLiteral("Orvek-Varnelo-AB_CD.json") },
            { QStringLiteral("../../etc/x"), QStringLiteral("Orvek-Varnelo-.._.._etc_x.json") },
            { QStringLiteral("A\\B:C"), QStringLiteral("Orvek-Varnelo-A_B_C.json") },
            { QStringLiteral("S1\nS2\t") + QChar(0), QStringLiteral("Orvek-Varnelo-S1_S2__.json") },
            { QStringLiteral("C02 \u00c9-7"), QStringLiteral("Orvek-Varnelo-C02 \u00c9-7.json") },
        };
        for (const auto& [serial, name] : rows)
            EXPECT_EQ(LocalDiagnosticReport::proposedFileName(serial), name) << serial.toStdString();
    }

    TEST(LocalDiagnosticReportTest, WhatJsonCannotCarryIsRefused)
    {
        json report = LocalDiagnosticReport::build(sample(), savedAt);
        // The JSON library by default writes a NaN or an infinity as null, so the lost value would
        // pass unnoticed if serialize did not refuse it.
        report["inventory"]["bad"] = std::numeric_limits<double>::quiet_NaN();
        EXPECT_FALSE(LocalDiagnosticReport::serialize(report).has_value());
        report["inventory"]["bad"] = std::numeric_limits<double>::infinity();
        EXPECT_FALSE(LocalDiagnosticReport::serialize(report).has_value());
        report["inventory"]["bad"] = std::string("\xff\xfe");
        EXPECT_FALSE(LocalDiagnosticReport::serialize(report).has_value());
    }

    TEST(LocalDiagnosticReportTest, WriteReplacesWholeFilesOrLeavesThemAlone)
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("report.json"));
        // write returns the reason for a failure, so an empty optional means success.
        EXPECT_FALSE(LocalDiagnosticReport::write(path, "first").has_value());
        EXPECT_FALSE(LocalDiagnosticReport::write(path, "second").has_value());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("second"));
        file.close();

        // A folder without write permission: a clear reason, and the old file is untouched.
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const auto refused = LocalDiagnosticReport::write(path, "third");
        // Put back before any check can end the test, so that the temporary folder can still be
        // removed.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Root is not held back by permission bits, so for root the write may succeed and nothing
        // is checked.
        if (::geteuid() != 0) {
            ASSERT_TRUE(refused.has_value());
            EXPECT_FALSE(refused->isEmpty());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("second"));
        }

        const auto missing = LocalDiagnosticReport::write(dir.filePath(QStringLiteral("no/such/folder/r.json")), "x");
        ASSERT_TRUE(missing.has_value());
        EXPECT_FALSE(missing->isEmpty());
    }

    TEST(LocalDiagnosticReportTest, OnAFullDiskTheRealReasonAndTheOldReportKept)
    {
        Testing::expectAFullDiskKeepsTheOldFile(
            [](const QString& path, const QByteArray& bytes) { return LocalDiagnosticReport::write(path, bytes); });
    }

} // namespace
} // namespace VarneloRecovery
