// The recorded MacBook Pro answers every command line of a scan, through the real
// runner and the real shell filters.
#include "inventory/CommandRunner.h"

#include "StandInMac.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using Testing::StandInMac;

TEST(MacBookProRecordings, EveryScanCommandLineIsAnswered)
{
    // From here on the tools named below answer from this recording, so mac has to stay alive
    // until the last command has run.
    StandInMac mac("macbook-pro-m1pro");
    // The left side is the shell line as a scan sends it, the right side is the text left after
    // the shell filters. The awk line prints a final newline that the expected "Macintosh HD"
    // lacks, so the runner has to strip it. Blanks inside the text stay, as in "3 days,  3:42".
    const std::pair<QString, QString> lines[] = {
        { "uname -m", "arm64" },
        { "sysctl -n machdep.cpu.brand_string 2>/dev/null", "Apple M1 Pro" },
        { "diskutil info / 2>/dev/null | awk -F: '/^[[:space:]]*Volume Name:/{sub(/^[[:space:]]+/, \"\", $2); print $2; exit}'",
            "Macintosh HD" },
        { "sw_vers -productVersion 2>/dev/null", "14.5" },
        { "sw_vers -buildVersion 2>/dev/null", "23F79" },
        { "csrutil status 2>/dev/null", "System Integrity Protection status: enabled." },
        { "spctl --status 2>/dev/null", "assessments enabled" },
        { "fdesetup status 2>/dev/null", "FileVault is Off." },
        { "profiles status -type enrollment 2>/dev/null", "Enrolled via DEP: No\nMDM enrollment: No" },
        { "sysctl -n kern.boottime 2>/dev/null", "{ sec = 1718012745, usec = 415022 } Mon Jun 10 09:45:45 2024" },
        { "uptime | sed 's/.*up *//; s/, *[0-9]* users.*//'", "3 days,  3:42" },
        { "ioreg -r -c AppleBiometricServices -l 2>/dev/null | head -n 1",
            "+-o AppleBiometricServices  <class AppleBiometricServices, id 0x1000006a2, registered, matched, active, busy 0 (0 ms), retain 8>" },
        { "pmset -g therm 2>/dev/null",
            "Note: No thermal warning level has been recorded\nNote: No performance warning level has been recorded\n"
            "Note: No CPU power status has been recorded" },
    };
    for (const auto& [line, expected] : lines) {
        const auto result = CommandRunner::run(line);
        EXPECT_EQ(result.status, 0) << line.toStdString() << ": " << result.stderrText.toStdString();
        EXPECT_EQ(result.stdoutText, expected) << line.toStdString();
    }

    // The listing goes on after the first adapter, so just its beginning is compared.
    const auto ports = CommandRunner::run("networksetup -listallhardwareports 2>/dev/null");
    EXPECT_TRUE(ports.stdoutText.startsWith("Hardware Port: Ethernet Adapter (en4)\nDevice: en4"));

    const auto battery = CommandRunner::run("ioreg -r -c AppleSmartBattery -a 2>/dev/null", 8);
    EXPECT_EQ(battery.status, 0);
    // This is 2^64 - 777, that is, -777 written as an unsigned 64-bit number. It does not fit a
    // signed 64-bit integer, and the runner has to hand it on digit by digit.
    EXPECT_TRUE(battery.stdoutText.contains("<integer>18446744073709550839</integer>"));

    const auto profile = CommandRunner::json(
        "system_profiler SPHardwareDataType SPPowerDataType SPDisplaysDataType SPNVMeDataType SPSerialATADataType "
        "SPCameraDataType SPAudioDataType SPAirPortDataType SPMemoryDataType -json");
    // An ASSERT is needed here, because the lines below dereference the optional.
    ASSERT_TRUE(profile.has_value());
    // Nine data types are requested, and each must come back under its own key.
    EXPECT_EQ(profile->size(), 9u);
    EXPECT_EQ(profile->at("SPHardwareDataType").at(0).at("machine_model"), "MacBookPro18,3");

    // The version file is read straight from the recorded root and not through a command. It has
    // to name the same 14.5 as the sw_vers answer above, or the two sources of a scan would
    // disagree.
    QFile version(mac.fixtureDir() + "/root/System/Library/CoreServices/SystemVersion.plist");
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    EXPECT_TRUE(version.readAll().contains("<string>14.5</string>"));
}
