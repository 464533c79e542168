#include "inventory/MacInventoryService.h"
#include "records/RowIds.h"

#include "StandInMac.h"

#include <QDir>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using Testing::StandInMac;
using S = DiagnosticState;

namespace {

// The call log is compared as text, so the data types must stand in the order in which the scan
// requests them. A single call fetches all nine.
const QString profileCall = "system_profiler SPHardwareDataType SPPowerDataType SPDisplaysDataType SPNVMeDataType "
                            "SPSerialATADataType SPCameraDataType SPAudioDataType SPAirPortDataType SPMemoryDataType "
                            "-json";
// The order is part of the check, and a section stays in the list even when the machine has
// nothing to put in it.
const QStringList sectionKeys { "identity", "firmware", "processor", "memory", "drives", "graphics", "battery",
    "network", "security", "macos" };
// As with the sections, every scan has to deliver all twelve in this order. Hardware that a
// machine lacks is marked in the item's state and not left out.
const QStringList diagnosticIds { RowIds::systemHealth, RowIds::activationLock, RowIds::mdmEnrollment,
    RowIds::storageHealth, RowIds::batteryHealth, RowIds::keyboard, RowIds::sound, RowIds::camera, RowIds::microphone,
    RowIds::fingerprint, RowIds::wirelessHardware, RowIds::macSecurity };

// The calls after the detector's, in their fixed order.
QStringList tailCalls(bool intel)
{
    // Processors other than arm64 need one more query for their name, and it comes before the
    // others. The entries hold the tools' own arguments without redirections or filters, since the
    // log records the started tools and not the shell line.
    QStringList calls;
    if (intel)
        calls << "sysctl -n machdep.cpu.brand_string";
    calls << "networksetup -listallhardwareports"
          << "csrutil status"
          << "spctl --status"
          << "fdesetup status"
          << "profiles status -type enrollment"
          << "sysctl -n kern.boottime"
          << "uptime"
          << "ioreg -r -c AppleBiometricServices -l"
          << "pmset -g therm";
    return calls;
}

QStringList keys(const InventorySnapshot& snapshot)
{
    QStringList out;
    for (const auto& section : snapshot.sections)
        out.append(section.key);
    return out;
}

QStringList ids(const InventorySnapshot& snapshot)
{
    QStringList out;
    for (const auto& item : snapshot.diagnostics)
        out.append(item.id);
    return out;
}

// A missing section and a missing label both give no value, so a comparison with an expected text
// fails cleanly instead of following a null pointer. If a label occurs twice, the first one wins.
std::optional<QString> valueOf(const InventorySnapshot& snapshot, const QString& key, const QString& label)
{
    const InventorySection* section = snapshot.section(key);
    if (!section)
        return std::nullopt;
    for (const auto& value : section->values) {
        if (value.label == label)
            return value.value;
    }
    return std::nullopt;
}

// The reference points into the snapshot, so the snapshot must outlive it.
const DiagnosticItem& item(const InventorySnapshot& snapshot, const QString& id)
{
    for (const auto& i : snapshot.diagnostics) {
        if (i.id == id)
            return i;
    }
    // Static, so that the returned reference stays valid. ADD_FAILURE marks the test as failed but
    // lets it go on, and the caller then compares against a default item.
    static const DiagnosticItem none;
    ADD_FAILURE() << "no item " << id.toStdString();
    return none;
}

} // namespace

TEST(MacInventoryScan, AppleSiliconMacBookPro)
{
    StandInMac mac("macbook-pro-m1pro");
    QThreadPool pool;
    const InventorySnapshot snapshot = MacInventoryService(mac.fixtureDir() + "/root").scan(pool).result();

    // arm64: no brand-string query; the version file is read, so sw_vers does not run.
    EXPECT_EQ(mac.calls(),
        QStringList({ profileCall, "ioreg -r -c AppleSmartBattery -a", "uname -m", "diskutil info /" })
            + tailCalls(false));
    EXPECT_EQ(keys(snapshot), sectionKeys);
    EXPECT_EQ(ids(snapshot), diagnosticIds);
    // The machine name and the reported model number joined. The Intel mini below gets its number
    // from the chassis table instead.
    EXPECT_EQ(snapshot.model, "MacBook Pro MKGR3LL/A");
    EXPECT_EQ(snapshot.serial, "K9WQ7H2XJ4");
    EXPECT_EQ(snapshot.architecture, "arm64");
    EXPECT_EQ(snapshot.osVersion, "macOS Sonoma 14.5 (23F79)");
    EXPECT_EQ(snapshot.section("identity")->symbol, "laptopcomputer");

    // Only the raw retention exists: the nominal capacity lies outside BatteryData.
    EXPECT_EQ(valueOf(snapshot, "battery", "Overall health"), "91%");
    EXPECT_EQ(valueOf(snapshot, "battery", "Raw capacity retention"), "91.0%");
    // 5526 / 6075 is 0.9096, which gives the 91.0% of raw retention and, rounded to a whole
    // number, the 91% of overall health.
    EXPECT_EQ(valueOf(snapshot, "battery", "Raw full / design"), "5526 / 6075 mAh");
    EXPECT_EQ(valueOf(snapshot, "battery", "Cycle count"), "142 / 1000");
    // 142 of 1000 cycles are 14.2%, shown without the fraction.
    EXPECT_EQ(valueOf(snapshot, "battery", "Cycle budget used"), "14%");
    EXPECT_EQ(valueOf(snapshot, "battery", "Maximum capacity"), "91%");
    EXPECT_EQ(valueOf(snapshot, "battery", "Power state"), "On battery / not charging");
    EXPECT_EQ(valueOf(snapshot, "macos", "Uptime"), "3 days,  3:42");

    EXPECT_EQ(item(snapshot, RowIds::batteryHealth).state, S::pass);
    EXPECT_EQ(item(snapshot, RowIds::batteryHealth).detail,
        "Varnelo overall health: 91%. Apple maximum capacity: 91%. Condition: Good.");
    EXPECT_EQ(item(snapshot, RowIds::keyboard).state, S::ready);
    EXPECT_EQ(item(snapshot, RowIds::camera).devices, QStringList { "FaceTime HD Camera" });
    EXPECT_EQ(item(snapshot, RowIds::microphone).devices, QStringList { "MacBook Pro Microphone" });
    EXPECT_EQ(item(snapshot, RowIds::sound).devices, QStringList { "MacBook Pro Speakers" });
    EXPECT_EQ(item(snapshot, RowIds::fingerprint).state, S::pass);
    EXPECT_EQ(item(snapshot, RowIds::storageHealth).state, S::pass);
    EXPECT_EQ(item(snapshot, RowIds::macSecurity).state, S::pass);

    // Without a readable version file the detector asks sw_vers.
    QTemporaryDir emptyRoot;
    mac.clearCalls();
    const InventorySnapshot viaSwVers = MacInventoryService(emptyRoot.path()).scanBlocking();
    EXPECT_EQ(mac.calls(),
        QStringList({ profileCall, "ioreg -r -c AppleSmartBattery -a", "uname -m", "diskutil info /",
            "sw_vers -productVersion", "sw_vers -buildVersion" })
            + tailCalls(false));
    // The version text equals that of the first scan, because both sources were recorded from the
    // same system. Just the OS source tells which one was used.
    EXPECT_EQ(viaSwVers.osVersion, "macOS Sonoma 14.5 (23F79)");
    EXPECT_EQ(valueOf(viaSwVers, "macos", "OS Source"), "Booted installed macOS (sw_vers)");
}

TEST(MacInventoryScan, IntelDesktopWithoutBatteryCameraOrTouchId)
{
    StandInMac mac("macmini-intel");
    QThreadPool pool;
    const MacInventoryService service(mac.fixtureDir() + "/root");
    const InventorySnapshot snapshot = service.scan(pool).result();

    // The version file is present, so sw_vers is absent from the log, and x86_64 adds the
    // brand-string query.
    EXPECT_EQ(mac.calls(),
        QStringList({ profileCall, "ioreg -r -c AppleSmartBattery -a", "uname -m", "diskutil info /" })
            + tailCalls(true));
    EXPECT_EQ(keys(snapshot), sectionKeys);
    EXPECT_EQ(ids(snapshot), diagnosticIds);
    EXPECT_EQ(snapshot.model, "Mac mini A1993"); // chassis table: the profile names no model number
    EXPECT_EQ(snapshot.serial, "C07XK0TESTJY");
    EXPECT_EQ(snapshot.architecture, "x86_64");
    EXPECT_EQ(snapshot.osVersion, "macOS Sonoma 14.6.1 (23G93)");
    EXPECT_GT(snapshot.elapsedSeconds, 0);
    EXPECT_TRUE(snapshot.collectedAt.isValid());

    EXPECT_EQ(snapshot.section("identity")->symbol, "desktopcomputer");
    EXPECT_EQ(valueOf(snapshot, "processor", "Architecture"), "x86_64");
    const InventorySection* battery = snapshot.section("battery");
    // The section exists but has no values, and the message explains why. Dereferencing the
    // pointer above relies on the section being there.
    EXPECT_TRUE(battery->values.isEmpty());
    EXPECT_EQ(battery->message, "No internal battery telemetry was exposed.");
    EXPECT_EQ(valueOf(snapshot, "security", "System Integrity Protection"), "Enabled");
    EXPECT_EQ(valueOf(snapshot, "security", "Gatekeeper"), "Enabled");
    // The tool's own sentence is shown here, while the two protections above are reduced to a
    // single word. FileVault being off does not keep the security item further down from passing.
    EXPECT_EQ(valueOf(snapshot, "security", "FileVault"), "FileVault is Off.");
    EXPECT_EQ(valueOf(snapshot, "security", "MDM Enrollment"), "Not enrolled");
    EXPECT_EQ(valueOf(snapshot, "macos", "Version Name"), "Sonoma");
    EXPECT_EQ(valueOf(snapshot, "macos", "OS Source"), "Booted installed macOS");
    EXPECT_EQ(valueOf(snapshot, "macos", "Uptime"), "3 days,  2:10");
    EXPECT_EQ(
        valueOf(snapshot, "macos", "Boot record"), "{ sec = 1734300000, usec = 412337 } Sun Dec 15 22:00:00 2024");
    // The adapter name and its hardware address share one value. The wireless adapter en1 is
    // reported separately in the wireless diagnostic below.
    EXPECT_EQ(valueOf(snapshot, "network", "Ethernet"), "en0 | aa:aa:aa:aa:aa:00");

    EXPECT_EQ(item(snapshot, RowIds::systemHealth).state, S::pass);
    EXPECT_EQ(item(snapshot, RowIds::activationLock).state, S::pass);
    EXPECT_EQ(item(snapshot, RowIds::storageHealth).state, S::pass);
    EXPECT_EQ(item(snapshot, RowIds::storageHealth).devices, QStringList { "APPLE SSD AP0512M: Verified" });
    EXPECT_EQ(item(snapshot, RowIds::batteryHealth).state, S::notApplicable);
    EXPECT_EQ(item(snapshot, RowIds::keyboard).state, S::notApplicable);
    EXPECT_EQ(item(snapshot, RowIds::sound).state, S::ready);
    // A display with speakers counts as a sound device, so two outputs are expected for a single
    // computer.
    EXPECT_EQ(item(snapshot, RowIds::sound).devices, (QStringList { "Mac mini Speakers", "DELL U2720Q" }));
    // Missing hardware is "not applicable" and not "review", so a desktop is not marked down for
    // parts it never had.
    EXPECT_EQ(item(snapshot, RowIds::camera).state, S::notApplicable);
    EXPECT_EQ(item(snapshot, RowIds::microphone).state, S::notApplicable);
    EXPECT_EQ(item(snapshot, RowIds::fingerprint).state, S::notApplicable);
    EXPECT_EQ(item(snapshot, RowIds::wirelessHardware).devices, QStringList { "en1" });
    EXPECT_EQ(item(snapshot, RowIds::macSecurity).state, S::pass);
}

TEST(MacInventoryScan, FusionDriveIMacWithAFailingHardDisk)
{
    StandInMac mac("imac-intel-failing-disk");
    const InventorySnapshot snapshot = MacInventoryService(mac.fixtureDir() + "/root").scanBlocking();

    EXPECT_EQ(snapshot.serial, "C02Z81QVJV3P");
    // Two healthy drives do not outweigh the failing one: a single bad SMART status puts the whole
    // item into review. The device list still names all three, each with its own status.
    const DiagnosticItem storage = item(snapshot, RowIds::storageHealth);
    EXPECT_EQ(storage.state, S::review);
    EXPECT_EQ(storage.detail, "One or more storage devices require SMART review.");
    EXPECT_EQ(storage.devices,
        (QStringList { "APPLE SSD AP0128M: Verified", "Samsung SSD 970 EVO Plus 1TB: Verified",
            "APPLE HDD ST2000DM001: Failing" }));
}

// A tower with four drive bays whose third disk fails: every drive is in the inventory.
TEST(MacInventoryScan, MacProWithAFailingThirdDisk)
{
    StandInMac mac("macpro-intel-four-disks");
    QTemporaryDir root;
    const InventorySnapshot snapshot = MacInventoryService(root.path()).scanBlocking();

    EXPECT_EQ(snapshot.model, "Mac Pro");
    EXPECT_EQ(snapshot.serial, "C07JQ1TESTF4");
    // The labels count from 1, so "Disk 3" is the third entry of the device list below, which is
    // the failing one.
    EXPECT_EQ(valueOf(snapshot, "drives", "Disk 3"), "3 TB | ST3000DM001-1CH166");
    const DiagnosticItem storage = item(snapshot, RowIds::storageHealth);
    EXPECT_EQ(storage.state, S::review);
    EXPECT_EQ(storage.detail, "One or more storage devices require SMART review.");
    EXPECT_EQ(storage.devices,
        (QStringList { "Samsung SSD 860 EVO 500GB: Verified", "WDC WD20EZRZ-00Z5HB0: Verified",
            "ST3000DM001-1CH166: Failing", "WDC WD10EZEX-08WN4A0: Verified" }));
}

TEST(MacInventoryScan, ToolsThatFailOrPrintGarbage)
{
    StandInMac mac("broken-tools");
    QTemporaryDir root;
    const InventorySnapshot snapshot = MacInventoryService(root.path()).scanBlocking();

    // "uname -m" yields nothing here, and an empty architecture is treated like Intel, hence the
    // brand-string query. The root has no version file either, so sw_vers is asked as well. A
    // failing tool must not cut the sequence short.
    EXPECT_EQ(mac.calls(),
        QStringList({ profileCall, "ioreg -r -c AppleSmartBattery -a", "uname -m", "diskutil info /",
            "sw_vers -productVersion", "sw_vers -buildVersion" })
            + tailCalls(true));
    EXPECT_EQ(keys(snapshot), sectionKeys);
    EXPECT_EQ(ids(snapshot), diagnosticIds);
    EXPECT_EQ(snapshot.model, "Mac");
    EXPECT_EQ(snapshot.serial, "Not reported");
    EXPECT_EQ(snapshot.architecture, "");
    EXPECT_EQ(snapshot.osVersion, "Installed macOS not detected");

    EXPECT_EQ(valueOf(snapshot, "processor", "Processor"), "Not reported");
    EXPECT_TRUE(snapshot.section("battery")->values.isEmpty());
    EXPECT_EQ(valueOf(snapshot, "security", "System Integrity Protection"), "Unknown");
    EXPECT_EQ(valueOf(snapshot, "security", "Gatekeeper"), "spctl: internal error");
    EXPECT_EQ(valueOf(snapshot, "security", "FileVault"), "Error: This tool must be run as root.");
    EXPECT_EQ(valueOf(snapshot, "security", "Automated Device Enrollment"), "Not enrolled");
    EXPECT_EQ(valueOf(snapshot, "macos", "Version"), "Not reported");
    EXPECT_EQ(valueOf(snapshot, "macos", "OS Source"), "No readable installed macOS version");
    EXPECT_EQ(valueOf(snapshot, "macos", "Uptime"), "Not reported");
    EXPECT_EQ(valueOf(snapshot, "macos", "Boot record"), "Not reported");
    EXPECT_EQ(snapshot.section("network")->message, "No physical network adapters were reported.");

    EXPECT_EQ(item(snapshot, RowIds::activationLock).detail, "Activation Lock status could not be confirmed.");
    // Storage and sound are things a Mac must have, so missing data calls for review. A battery,
    // camera or fingerprint reader may be absent for good reason, and silence about them is read
    // as "not applicable".
    EXPECT_EQ(item(snapshot, RowIds::storageHealth).state, S::review);
    EXPECT_EQ(item(snapshot, RowIds::batteryHealth).state, S::notApplicable);
    EXPECT_EQ(item(snapshot, RowIds::sound).state, S::review);
    EXPECT_EQ(item(snapshot, RowIds::camera).state, S::notApplicable);
    EXPECT_EQ(item(snapshot, RowIds::fingerprint).state, S::notApplicable);
    EXPECT_EQ(item(snapshot, RowIds::systemHealth).state, S::pass); // not UTF-8: read as nothing
    EXPECT_EQ(item(snapshot, RowIds::macSecurity).state, S::review);
}

TEST(MacInventoryScan, ThisLinuxMachineWithoutStandIns)
{
    // With no StandInMac the commands reach the real system, where the Mac tools do not exist but
    // uname does. The empty root keeps the machine's own files out of the result.
    QTemporaryDir root;
    const InventorySnapshot snapshot = MacInventoryService(root.path()).scanBlocking();
    EXPECT_EQ(keys(snapshot), sectionKeys);
    EXPECT_EQ(ids(snapshot), diagnosticIds);
    EXPECT_EQ(snapshot.model, "Mac");
    EXPECT_EQ(snapshot.serial, "Not reported");
    EXPECT_FALSE(snapshot.architecture.isEmpty()); // the real "uname -m"
    EXPECT_EQ(snapshot.osVersion, "Installed macOS not detected");
    EXPECT_EQ(valueOf(snapshot, "identity", "Model identifier"), "Not reported");
    EXPECT_EQ(valueOf(snapshot, "security", "System Integrity Protection"), "Unknown");
    // A tool that cannot be started leaves no text to show, so the value is "Unknown" and not an
    // error message.
    EXPECT_EQ(valueOf(snapshot, "security", "Gatekeeper"), "Unknown");
    EXPECT_EQ(valueOf(snapshot, "security", "FileVault"), "Unknown");
    EXPECT_EQ(valueOf(snapshot, "security", "MDM Enrollment"), "Not enrolled");
    EXPECT_EQ(valueOf(snapshot, "macos", "Version Name"), "Not reported");
    EXPECT_EQ(valueOf(snapshot, "macos", "OS Source"), "No readable installed macOS version");
    EXPECT_EQ(snapshot.section("battery")->message, "No internal battery telemetry was exposed.");
}

TEST(MacInventoryScan, ElapsedTimeCountsTheWaitForAWorker)
{
    StandInMac mac("broken-tools");
    QTemporaryDir root;
    QThreadPool pool;
    // With one thread, the task started below occupies the whole pool, and the scan has to queue
    // behind it.
    pool.setMaxThreadCount(1);
    QSemaphore release;
    // The worker stays blocked until release() is called. The pool's destructor waits for its
    // tasks, so the test must not return early before that point.
    pool.start([&release] { release.acquire(); });

    // The service is a temporary and is destroyed at the end of this statement, while the scan is
    // still queued. The queued work must therefore carry all it needs and not refer back to the
    // service.
    auto future = MacInventoryService(root.path()).scan(pool);
    QThread::msleep(300);
    // Confirms that the scan is really held up, without which the time checked below would prove
    // nothing.
    EXPECT_FALSE(future.isFinished());
    release.release();
    const InventorySnapshot snapshot = future.result();
    // The 300 ms passed before a worker was free, so the clock must start when scan() is called
    // and not when the worker begins. Starting it in the worker would miss the wait.
    EXPECT_GE(snapshot.elapsedSeconds, 0.3);
    EXPECT_EQ(snapshot.diagnostics.size(), 12);
}
