/*
 * Builds one fixed, fully filled snapshot for tests to use as input. snapshotOf() gets the
 * sections of label and value pairs along with a name and an architecture; the serial, system
 * version, scan time and diagnostics are then set directly. Several facts stand in more than one
 * of these places, so a change to one has to be carried to the others by hand.
 */
#pragma once

#include "SnapshotTable.h"
#include "records/RowIds.h"

namespace VarneloRecovery::Testing {

// A 14-inch MacBook Pro (M1 Pro) as the scan describes it, with the twenty test
// rows handed in as its diagnostics the way the export does.
inline InventorySnapshot macBookProSnapshot()
{
    // The values agree with one another. The raw capacity 5277 / 5911 gives 89.3%, and 212 of 1000
    // cycles gives 21%. The boot record's seconds and its written time are the same instant in
    // UTC. Overall health, maximum capacity and raw retention differ (88%, 91%, 89.3%), so a test
    // can tell which one was used. The Wi-Fi address is in lower case and the two Ethernet ones in
    // upper case, so both spellings occur.
    InventorySnapshot snapshot = snapshotOf(
        {
            { "identity",
                { { "Manufacturer", "Apple" }, { "Model", "MacBook Pro" }, { "Model identifier", "MacBookPro18,3" },
                    { "Serial number", "FVFXC2MFQ6L4" }, { "Model number", "MKGR3LL/A" },
                    { "System UUID", "2B05150B-FA33-45BD-90F0-3369BF908E3E" } } },
            { "firmware",
                { { "System firmware", "10151.121.1" }, { "OS loader", "10151.121.1" },
                    { "Activation Lock", "Disabled" } } },
            { "processor",
                { { "Apple silicon", "Apple M1 Pro" }, { "Architecture", "arm64" }, { "CPU cores", "10" } } },
            { "memory", { { "Installed", "16 GB" } } },
            { "drives",
                { { "Disk 1", "500.28 GB | APPLE SSD AP0512R" }, { "Disk 1 device", "disk0" },
                    { "Disk 1 serial", "0ba02b1c4f8a2e3d" }, { "Disk 1 firmware", "499.120." },
                    { "Disk 1 SMART", "Verified" } } },
            { "graphics",
                { { "Graphics", "Apple M1 Pro" }, { "Graphics cores", "16" },
                    { "Display", "Color LCD | 1512 x 982 @ 120.00Hz" } } },
            { "battery",
                { { "Overall health", "88%" }, { "Maximum capacity", "91%" }, { "Raw capacity retention", "89.3%" },
                    { "Raw full / design", "5277 / 5911 mAh" }, { "Cycle count", "212 / 1000" },
                    { "Cycle budget used", "21%" }, { "Condition", "Normal" }, { "Current charge", "87%" },
                    { "Power state", "Charging" } } },
            { "network",
                { { "Wi-Fi", "en0 | Connected" }, { "Wi-Fi MAC", "aa:aa:aa:aa:aa:cc" },
                    { "Wi-Fi modes", "802.11 a/b/g/n/ac/ax" },
                    { "Current Wi-Fi link", "802.11ax | 149 (5GHz, 80MHz) | 1201 Mbps | -52 dBm / -92 dBm" },
                    { "Ethernet Adapter (en5)", "en5 | AA:AA:AA:AA:AA:AD" },
                    { "ThinkPad Lan", "en8 | AA:AA:AA:AA:AA:DA" } } },
            { "security",
                { { "System Integrity Protection", "Enabled" }, { "Gatekeeper", "Enabled" }, { "FileVault", "On" },
                    { "MDM Enrollment", "Not enrolled" }, { "Automated Device Enrollment", "Not enrolled" } } },
            { "macos",
                { { "Version Name", "Sonoma" }, { "Version", "14.5" }, { "Build", "23F79" },
                    { "OS Source", "Running system (sw_vers)" }, { "Architecture", "arm64" },
                    { "Uptime", "3 days, 4:12" },
                    { "Boot record", "{ sec = 1733902400, usec = 0 } Wed Dec 11 07:33:20 2024" } } },
        },
        QStringLiteral("MacBook Pro MKGR3LL/A"), QStringLiteral("arm64"));
    // Repeats the serial number of the identity section; the two have to stay equal for the
    // snapshot to describe one machine.
    snapshot.serial = QStringLiteral("FVFXC2MFQ6L4");
    // Joins the version name, version and build of the macos section: Sonoma, 14.5 and 23F79.
    snapshot.osVersion = QStringLiteral("macOS Sonoma 14.5 (23F79)");
    // A constant in place of a measured time, so the snapshot is the same in each run.
    snapshot.elapsedSeconds = 6.4;

    using S = DiagnosticState;
    // The ids and their order match passedMacBookProTestRows(), but some details differ: the
    // battery row gives the 88% of the battery section here and "Battery condition Normal." there.
    // Five rows also name devices: storage health, Wi-Fi, speakers, microphone and camera.
    // withTestRows() finds them by id, so they survive when it replaces these rows.
    snapshot.diagnostics = {
        item(RowIds::cpu, S::pass, "Apple M1 Pro | 10 logical CPUs"),
        item(RowIds::memory, S::pass, "16 GB installed"),
        item(RowIds::storage, S::pass, "APFS container present"),
        item(RowIds::storageHealth, S::pass, "All reported internal storage devices passed SMART verification.",
            { "APPLE SSD AP0512R: Verified" }),
        item(RowIds::systemHealth, S::pass, "No active macOS thermal warning was reported."),
        item(RowIds::batteryHealth, S::pass, "Varnelo overall health: 88%"),
        item(RowIds::activationLock, S::pass, "Activation Lock is disabled."),
        item(RowIds::mdmEnrollment, S::pass, "No MDM or Automated Device Enrollment was reported."),
        item(RowIds::wirelessHardware, S::pass, "Physical Wi-Fi interface detected.", { "en0" }),
        item(RowIds::bluetooth, S::pass, "Bluetooth controller reported."),
        item(RowIds::network, S::pass, "Internet reachable."),
        item(RowIds::fingerprint, S::pass, "Apple biometric hardware/service detected."),
        item(RowIds::macSecurity, S::pass, "SIP and Gatekeeper are enabled."),
        item(RowIds::keyboard, S::pass, "All keys registered."),
        item(RowIds::pointer, S::pass, "Pointer movement and clicks confirmed."),
        item(RowIds::display, S::pass, ""),
        item(RowIds::sound, S::pass, "Left, right and sweep heard.", { "MacBook Pro Speakers" }),
        item(RowIds::microphone, S::pass, "Recording played back clearly.", { "MacBook Pro Microphone" }),
        item(RowIds::camera, S::pass, "", { "FaceTime HD Camera" }),
        item(RowIds::usb, S::notApplicable, "No USB device was connected."),
    };
    return snapshot;
}

} // namespace VarneloRecovery::Testing
