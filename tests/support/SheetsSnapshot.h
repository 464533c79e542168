/*
 * Builds one fixed inventory snapshot from literals, made of header fields, sections of label and
 * value pairs, and three diagnostics, so tests have known values to compare with. Each call
 * returns a new object, so a test may change its own.
 */
#pragma once

#include "SnapshotTable.h"
#include "records/RowIds.h"

namespace VarneloRecovery::Testing {

// A 13-inch MacBook Air (M2) with every test passed, collected at 02:30 UTC.
inline InventorySnapshot macBookAirSnapshot()
{
    InventorySnapshot snapshot;
    // The zone is given, so the moment does not depend on the machine's. At UTC-5 it is 21:30 of
    // the day before: a conversion to local time can change the date too.
    snapshot.collectedAt = QDateTime(QDate(2025, 3, 4), QTime(2, 30, 0), QTimeZone::utc());
    snapshot.model = QStringLiteral("MacBook Air Mac14,2");
    // Unlike the identity section's number, so output that took this field instead is easy to
    // tell.
    snapshot.serial = QStringLiteral("ignored: the serial comes from the identity section");
    snapshot.architecture = QStringLiteral("arm64");
    snapshot.sections = {
        sectionOf("identity",
            { { "Model", "MacBook Air" }, { "Serial number", "C02XK1Y2Q6L4" }, { "Model number", "MLY33LL/A" } }),
        sectionOf("processor", { { "Apple silicon", "Apple M2" }, { "Architecture", "arm64" } }),
        sectionOf("memory", { { "Installed", "8 GB" } }),
        sectionOf("drives",
            { { "Disk 1", "256 GB | APPLE SSD AP0256Z" }, { "Disk 1 device", "disk0" },
                { "Disk 1 SMART", "Verified" } }),
        sectionOf("graphics",
            { { "Graphics", "Apple M2" }, { "Graphics cores", "8" }, { "Display", "Color LCD | 2560 x 1664" } }),
        sectionOf(
            "battery", { { "Overall health", "87%" }, { "Maximum capacity", "90%" }, { "Current charge", "80%" } }),
        sectionOf("macos",
            { { "Version Name", "Sonoma" }, { "Version", "14.5" }, { "Build", "23F79" }, { "Architecture", "arm64" } }),
        sectionOf("firmware", { { "System firmware", "10151.121.1" }, { "Activation Lock", "Disabled" } }),
        sectionOf("security",
            { { "System Integrity Protection", "Enabled" }, { "Gatekeeper", "Enabled" }, { "FileVault", "On" } }),
    };
    using S = DiagnosticState;
    // Only the camera carries a device name.
    snapshot.diagnostics = { item(RowIds::cpu, S::pass), item(RowIds::macSecurity, S::pass),
        item(RowIds::camera, S::pass, "", { "FaceTime HD Camera" }) };
    return snapshot;
}

} // namespace VarneloRecovery::Testing
