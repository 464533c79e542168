/*
 * Compares JSON with checked-in files and puts fixed test rows into a snapshot. Rows such as those
 * of passedMacBookProTestRows() go through withTestRows(), which replaces the snapshot's
 * diagnostics but first takes symbols and device names from the old ones. expectGoldenFile() then
 * serves for the JSON that a test derives from such data.
 */
#pragma once

#include "records/InventoryRecords.h"
#include "records/RowIds.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace VarneloRecovery::Testing {

// Compares with the checked-in file. VARNELO_UPDATE_GOLDEN=1 rewrites the file instead;
// review the diff before committing it.
inline void expectGoldenFile(const nlohmann::json& actual, const QString& path)
{
    // An unset or non-numeric variable reads as 0. In the rewriting mode nothing is compared.
    if (qEnvironmentVariableIntValue("VARNELO_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        // The indent and the final newline keep the file's diffs line by line.
        out.write(QByteArray::fromStdString(actual.dump(2) + "\n"));
        return;
    }
    QFile in(path);
    // A failed ASSERT leaves only this function, so the calling test runs on, marked as failed.
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    // Both sides are compared as parsed values, so spacing and key order in the file do not
    // matter. Malformed JSON throws.
    const nlohmann::json expected = nlohmann::json::parse(in.readAll().toStdString());
    // The message is the JSON patch from the file to the actual value: {"a":1} against {"a":2}
    // shows a replace of /a with 2.
    EXPECT_EQ(actual, expected) << path.toStdString() << " differs: " << nlohmann::json::diff(expected, actual).dump(2);
}

// The pointers are not owned, so the texts must live until withTestRows() has copied them into
// QStrings; string literals do.
struct TestRowResult {
    const char* id;
    const char* title;
    DiagnosticState state;
    const char* detail;
};

// The test rows as the export hands them in: each row's own id, title, state and
// detail, with the symbol and device names of the scanned diagnostic of its id.
inline InventorySnapshot withTestRows(InventorySnapshot snapshot, const std::vector<TestRowResult>& rows)
{
    // Collected apart from the snapshot, because the inner loop still reads the scanned
    // diagnostics.
    QList<DiagnosticItem> items;
    for (const auto& row : rows) {
        // A row whose id was not scanned keeps this symbol and an empty device list.
        QString symbol = QStringLiteral("checkmark.circle");
        QStringList devices;
        for (const auto& scanned : snapshot.diagnostics) {
            if (scanned.id == QLatin1String(row.id)) {
                symbol = scanned.symbol;
                devices = scanned.devices;
                break;
            }
        }
        items.append(DiagnosticItem(QString::fromUtf8(row.id), QString::fromUtf8(row.title), row.state,
            QString::fromUtf8(row.detail), symbol, devices));
    }
    // Scanned diagnostics without a matching row are dropped here, and the order becomes that of
    // the rows.
    snapshot.diagnostics = items;
    return snapshot;
}

// The twenty test rows of a MacBook Pro whose every test passed, USB not applicable (no
// device was connected).
inline std::vector<TestRowResult> passedMacBookProTestRows()
{
    using S = DiagnosticState;
    // Display and camera pass with an empty detail, so a row without text is among the data too.
    return {
        { RowIds::cpu, "CPU / SoC Identity", S::pass, "Apple M1 Pro | 10 logical CPUs" },
        { RowIds::memory, "Installed Memory", S::pass, "16 GB installed." },
        { RowIds::storage, "Internal Storage / APFS", S::pass, "APFS container found." },
        { RowIds::storageHealth, "Storage Health", S::pass,
            "All reported internal storage devices passed SMART verification." },
        { RowIds::systemHealth, "System Health", S::pass, "No active macOS thermal warning was reported." },
        { RowIds::batteryHealth, "Battery Health", S::pass, "Battery condition Normal." },
        { RowIds::activationLock, "Apple Activation Lock", S::pass, "Activation Lock is disabled." },
        { RowIds::mdmEnrollment, "Management Enrollment", S::pass,
            "No MDM or Automated Device Enrollment was reported." },
        { RowIds::wirelessHardware, "Wi-Fi Hardware", S::pass, "Physical Wi-Fi interface detected." },
        { RowIds::bluetooth, "Bluetooth Hardware", S::pass, "Bluetooth controller reported." },
        { RowIds::network, "Network Connectivity", S::pass, "Internet reachable." },
        { RowIds::fingerprint, "Touch ID Hardware", S::pass, "Apple biometric hardware/service detected." },
        { RowIds::macSecurity, "Platform Security", S::pass, "SIP and Gatekeeper are enabled." },
        { RowIds::keyboard, "Keyboard", S::pass, "All keys registered." },
        { RowIds::pointer, "Trackpad / Mouse", S::pass, "Pointer and clicks confirmed." },
        { RowIds::display, "Display / Dead Pixels", S::pass, "" },
        { RowIds::sound, "Speakers", S::pass, "Left, right and sweep heard." },
        { RowIds::microphone, "Microphone", S::pass, "Recording played back clearly." },
        { RowIds::camera, "Camera", S::pass, "" },
        { RowIds::usb, "USB Detection", S::notApplicable, "No USB device was connected." },
    };
}

} // namespace VarneloRecovery::Testing
