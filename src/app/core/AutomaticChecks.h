#pragma once

#include "records/InventoryRecords.h"
#include "records/RowIds.h"
#include "records/TestRecord.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <variant>

namespace VarneloRecovery {

// The verdict of one automatic check: pass, review or N/A, never fail.
struct AutomaticCheckResult {
    TestStatus status = TestStatus::review;
    QString detail;

    bool operator==(const AutomaticCheckResult&) const = default;
};

// The automatic checks, one row of `table()` each. Each one runs constant command
// lines through Shell (fetch) and judges the texts they print (a pure function), so
// every case can be judged without a process; battery health judges the stored snapshot.
namespace AutomaticChecks {

    // The command lines, exactly as they are run. Each discards its tool's error
    // output, so a failing tool reads as empty output.
    namespace Commands {
        inline constexpr const char* cpuBrand
            = R"(sysctl -n machdep.cpu.brand_string 2>/dev/null || system_profiler SPHardwareDataType 2>/dev/null | awk -F: '/Chip:/{gsub(/^[ \t]+/,"",$2); print $2; exit}')";
        inline constexpr const char* cpuCount = "sysctl -n hw.logicalcpu 2>/dev/null";
        inline constexpr const char* memory = "sysctl -n hw.memsize 2>/dev/null";
        inline constexpr const char* storage = "diskutil list internal 2>/dev/null || diskutil list 2>/dev/null";
        inline constexpr const char* storageHealth
            = R"(for d in /dev/disk0 /dev/disk1; do diskutil info "$d" 2>/dev/null | grep -E 'SMART Status|Solid State|Device / Media Name'; done)";
        // The internal physical disks, for those beyond disk0 and disk1 (towers with drive bays,
        // an added drive): each one is read like the two above, one command line each, up to
        // furtherDisksRead of them.
        inline constexpr const char* internalPhysicalDisks = "diskutil list internal physical 2>/dev/null";
        // One further disk; %1 is its identifier, only ever "disk" and digits (furtherDiskHealth()).
        inline constexpr const char* furtherDiskHealth
            = R"(diskutil info /dev/%1 2>/dev/null | grep -E 'SMART Status|Solid State|Device / Media Name')";
        inline constexpr const char* systemHealth = "pmset -g therm 2>/dev/null";
        inline constexpr const char* activationLock
            = "system_profiler SPHardwareDataType 2>/dev/null | grep -i 'Activation Lock' | head -n 1";
        inline constexpr const char* mdmEnrollment = "profiles status -type enrollment 2>/dev/null";
        inline constexpr const char* wirelessHardware
            = "networksetup -listallhardwareports 2>/dev/null | grep -A2 -i 'Wi-Fi' || system_profiler SPAirPortDataType 2>/dev/null | head -n 30";
        inline constexpr const char* bluetooth = "system_profiler SPBluetoothDataType 2>/dev/null | head -n 40";
        // A public page whose HEAD request proves that the Mac reaches the internet.
        inline constexpr const char* network
            = "curl -fsSI --connect-timeout 5 --max-time 10 https://www.apple.com/library/test/success.html >/dev/null 2>&1 && echo OK";
        inline constexpr const char* fingerprint = "ioreg -r -c AppleBiometricServices -l 2>/dev/null | head -n 1";
        inline constexpr const char* integrityProtection = "csrutil status 2>/dev/null";
        inline constexpr const char* gatekeeper = "spctl --status 2>/dev/null";
    } // namespace Commands

    // The most further internal disks that storage health reads, one command line each: a
    // listing of thousands would hold the row for minutes and swell its text.
    inline constexpr qsizetype furtherDisksRead = 30;

    // Where mounted volumes are listed for configuration-profile evidence.
    inline constexpr const char* volumesFolder = "/Volumes";

    // The output on one line: every "\n" becomes " • ".
    QString joined(const QString& output);

    AutomaticCheckResult cpu(const QString& brand, const QString& count);
    AutomaticCheckResult memory(const QString& output);
    AutomaticCheckResult storage(const QString& output);
    // output: what the storage-health line prints for disk0 and disk1; furtherDisks: what
    // furtherDiskHealth() prints for each further disk read, in order; notRead: how many
    // further disks were listed beyond those, which the detail names. A disk whose SMART
    // status reads "Failing" is reviewed and shown first; pass needs one "Verified" and none
    // failing.
    AutomaticCheckResult storageHealth(
        const QString& output, const QStringList& furtherDisks = {}, qsizetype notRead = 0);
    // The whole disks that a `diskutil list` names as internal and physical, in its order and
    // each once, beyond disk0 and disk1. Only identifiers of "disk" and ASCII digits are taken.
    QStringList furtherInternalDisks(const QString& listing);
    // The command line that reads one further disk, or the empty text when the identifier is
    // anything but "disk" and ASCII digits: nothing else from tool output reaches the shell.
    QString furtherDiskHealth(const QString& disk);
    AutomaticCheckResult systemHealth(const QString& output);
    AutomaticCheckResult batteryHealth(const std::optional<InventorySnapshot>& snapshot);
    AutomaticCheckResult activationLock(const QString& output);
    // volumesWithProfiles: the mounted volumes that hold configuration-profile data.
    AutomaticCheckResult mdmEnrollment(const QString& output, const QStringList& volumesWithProfiles);
    AutomaticCheckResult wirelessHardware(const QString& output);
    AutomaticCheckResult bluetooth(const QString& output);
    AutomaticCheckResult network(const QString& output);
    AutomaticCheckResult fingerprint(const QString& output);
    AutomaticCheckResult macSecurity(const QString& integrityProtection, const QString& gatekeeper);

    // Names in the folder whose volume holds var/db/ConfigurationProfiles (or its
    // private/ twin); an unreadable folder has none.
    QStringList volumesWithConfigurationProfiles(const QString& folder = QString::fromLatin1(volumesFolder));

    // Runs the check's command lines and judges what they print. Blocking. The folder
    // is where mounted volumes are listed.
    using RunsCommands = AutomaticCheckResult (*)(const QString& volumesFolder);
    // Judges the snapshot stored at the moment the check is reached; runs no command.
    using ReadsSnapshot = AutomaticCheckResult (*)(const std::optional<InventorySnapshot>& snapshot);

    // One automatic check: its row's id and title, and how it is judged.
    struct Check {
        const char* id;
        const char* title;
        std::variant<RunsCommands, ReadsSnapshot> judge;
    };

    // Every automatic check, in the order of the tests table. The rows, the run and the
    // runner all read this table: a check is added here and nowhere else.
    std::span<const Check> table();
    // The check with this id, if there is one.
    const Check* find(const QString& id);

    // Whether the check with this id judges the stored snapshot instead of running commands.
    bool readsSnapshot(const QString& id);

    // Runs the check with this id and judges it. Blocking for the checks that run
    // commands (up to 20 s per command line): never on the main thread. An unknown
    // id is review with "No automatic test implementation.".
    AutomaticCheckResult performAutomatic(const QString& id, const std::optional<InventorySnapshot>& snapshot = {},
        const QString& volumes = QString::fromLatin1(volumesFolder));

} // namespace AutomaticChecks

} // namespace VarneloRecovery
