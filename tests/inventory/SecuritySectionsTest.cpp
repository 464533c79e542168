/*
 * Pins the text that SecuritySections shows for raw tool replies and for a detected or undetected
 * macOS. The tests pass reply strings straight into securitySection and osSection and read the
 * returned section back by label through two small helpers. Replies that plainly mean "on" shrink
 * to one word, while partial or unfamiliar ones must come through word for word, so that a
 * half-protected Mac is not shown as protected. The order of the labels is checked as well. The
 * tests share no state, so they can run in any order.
 */
#include "inventory/SecuritySections.h"
#include "inventory/InstalledMacOSDetector.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;

namespace {

// Returns the value of the first entry with this label. The marker for an absent label differs
// from an empty string because some entries are expected to exist with an empty value, such as
// Version for a Mac that reported none.
QString valueOf(const InventorySection& section, const QString& label)
{
    for (const auto& value : section.values) {
        if (value.label == label)
            return value.value;
    }
    return QStringLiteral("<missing>");
}

// Keeps order and duplicates, so comparing the result with an expected list also catches an extra,
// repeated or moved entry.
QStringList labels(const InventorySection& section)
{
    QStringList out;
    for (const auto& value : section.values)
        out.append(value.label);
    return out;
}

// A real "csrutil status" of an Apple-silicon Mac with SIP partly off.
QString customConfigurationReply()
{
    return QStringLiteral("System Integrity Protection status: unknown (Custom Configuration).\n\nConfiguration:\n"
                          "\tApple Internal: disabled\n\tKext Signing: enabled\n\tFilesystem Protections: disabled\n"
                          "\tDebugging Restrictions: disabled\n\tDTrace Restrictions: enabled\n"
                          "\tNVRAM Protections: disabled\n\tBaseSystem Verification: enabled\n"
                          "\tBoot-arg Restrictions: disabled\n\tKernel Integrity Protections: disabled\n"
                          "\tAuthenticated Root Requirement: enabled\n\nThis is an unsupported configuration, likely "
                          "to break in the future and leave your machine in an unknown state.");
}

} // namespace

TEST(SecuritySection, SystemIntegrityProtection)
{
    const QString custom = customConfigurationReply();
    // Guards the sample itself: without an "enabled" below the status line, the case would no
    // longer show that a sub-setting cannot turn the result into Enabled.
    ASSERT_TRUE(custom.contains("Kext Signing: enabled"));
    // Here the status line itself says "enabled", so matching on that word or prefix alone would
    // give Enabled and fail this case.
    const QString enabledCustom = "System Integrity Protection status: enabled (Custom Configuration).\n\n"
                                  "Configuration:\n\tApple Internal: disabled\n\tKext Signing: disabled";
    // Each pair is a reply and the value expected for it. Only the plain enabled status, in either
    // letter case, becomes "Enabled"; an empty reply becomes "Unknown" and the rest stay as they
    // came.
    const std::pair<QString, QString> cases[] = {
        { "System Integrity Protection status: enabled.", "Enabled" },
        { "System Integrity Protection status: ENABLED.", "Enabled" },
        { "System Integrity Protection status: disabled.", "System Integrity Protection status: disabled." },
        { custom, custom }, // "enabled" sub-settings do not make it on
        { enabledCustom, enabledCustom }, // partly disabled while the status line says enabled
        { "System Integrity Protection status: disabled (Apple Internal).",
            "System Integrity Protection status: disabled (Apple Internal)." },
        { "", "Unknown" },
    };
    for (const auto& [reply, shown] : cases)
        EXPECT_EQ(valueOf(SecuritySections::securitySection(reply, "", "", ""), "System Integrity Protection"), shown)
            << reply.toStdString();
}

TEST(SecuritySection, GatekeeperAndFileVault)
{
    const std::pair<QString, QString> gatekeeper[] = {
        { "assessments enabled", "Enabled" },
        { "assessments disabled", "assessments disabled" },
        { "", "Unknown" },
    };
    for (const auto& [reply, shown] : gatekeeper)
        EXPECT_EQ(valueOf(SecuritySections::securitySection("", reply, "", ""), "Gatekeeper"), shown);

    // "On" is expected with or without the full stop, in capitals, and with a further line after
    // it. Off, a running decryption and a pending conversion keep the whole reply, second line
    // included, so a deferred enablement stays visible.
    const std::pair<QString, QString> fileVault[] = {
        { "FileVault is On.", "On" },
        { "FileVault is ON", "On" },
        { "FileVault is On.\nFileVault master keychain appears to be installed.", "On" },
        { "FileVault is Off.", "FileVault is Off." },
        { "Decryption in progress: Percent completed = 40.2", "Decryption in progress: Percent completed = 40.2" },
        { "FileVault is Off.\nDeferred enablement appears to be active for user 'tech'.",
            "FileVault is Off.\nDeferred enablement appears to be active for user 'tech'." },
        { "Conversion pending", "Conversion pending" },
        { "", "Unknown" },
    };
    for (const auto& [reply, shown] : fileVault)
        EXPECT_EQ(valueOf(SecuritySections::securitySection("", "", reply, ""), "FileVault"), shown)
            << reply.toStdString();
}

TEST(SecuritySection, Enrollment)
{
    // One reply feeds two values, and they can differ: "Enrolled via DEP: No" with "MDM
    // enrollment: Yes (User Approved)" gives Not enrolled for ade but Enrolled for mdm. An empty
    // reply counts as Not enrolled here, not as Unknown as in the other three values.
    struct Case {
        QString reply;
        QString mdm;
        QString ade;
    };
    const Case cases[] = {
        { "Enrolled via DEP: Yes\nMDM enrollment: Yes (User Approved)\nMDM server: "
          "https://MDMSERVER:8443/mdm/ServerURL",
            "Enrolled", "Enrolled" },
        { "Enrolled via DEP: No\nMDM enrollment: No", "Not enrolled", "Not enrolled" },
        { "Enrolled via DEP: No\nMDM enrollment: Yes (User Approved)", "Enrolled", "Not enrolled" },
        { "enrolled via dep: yes\nmdm enrollment: yes", "Enrolled", "Enrolled" },
        { "There is no enrollment profile installed on this system", "Not enrolled", "Not enrolled" },
        { "", "Not enrolled", "Not enrolled" },
    };
    for (const Case& c : cases) {
        const auto section = SecuritySections::securitySection("", "", "", c.reply);
        EXPECT_EQ(valueOf(section, "MDM Enrollment"), c.mdm) << c.reply.toStdString();
        EXPECT_EQ(valueOf(section, "Automated Device Enrollment"), c.ade) << c.reply.toStdString();
    }
}

TEST(SecuritySection, AlwaysFiveValuesInOrder)
{
    // Empty replies and meaningless ones must give the same frame, so an entry may not be dropped
    // for lack of an answer.
    for (const auto& section :
        { SecuritySections::securitySection("", "", "", ""), SecuritySections::securitySection("x", "y", "z", "w") }) {
        EXPECT_EQ(section.key, "security");
        EXPECT_EQ(section.id, "security");
        EXPECT_EQ(section.title, "macOS Security");
        EXPECT_EQ(section.symbol, "lock.shield");
        EXPECT_FALSE(section.message);
        EXPECT_EQ(labels(section),
            (QStringList { "System Integrity Protection", "Gatekeeper", "FileVault", "MDM Enrollment",
                "Automated Device Enrollment" }));
    }
}

TEST(OsSection, DetectedAndUndetected)
{
    const QStringList order { "Version Name", "Version", "Build", "OS Source", "Architecture", "Uptime",
        "Boot record" };

    const auto full
        = SecuritySections::osSection(InstalledMacOS(true, "Sequoia", "15.1", "24B83", "Booted installed macOS"),
            "arm64", "3 days, 2:10", "{ sec = 1734300000, usec = 0 } Sun Dec 15 22:00:00 2024");
    EXPECT_EQ(full.key, "macos");
    EXPECT_EQ(full.title, "Installed macOS");
    EXPECT_EQ(full.symbol, "apple.logo");
    EXPECT_FALSE(full.message);
    EXPECT_EQ(labels(full), order);
    EXPECT_EQ(valueOf(full, "Version Name"), "Sequoia");
    EXPECT_EQ(valueOf(full, "Build"), "24B83");
    EXPECT_EQ(valueOf(full, "Uptime"), "3 days, 2:10");

    // Detected, but with no details: the name falls back to "macOS" and the build, uptime and boot
    // record to "Not reported", while version and architecture stay empty.
    const auto bare
        = SecuritySections::osSection(InstalledMacOS(true, "", "", "", "Booted installed macOS (sw_vers)"), "", "", "");
    EXPECT_EQ(labels(bare), order);
    EXPECT_EQ(valueOf(bare, "Version Name"), "macOS");
    EXPECT_EQ(valueOf(bare, "Version"), "");
    EXPECT_EQ(valueOf(bare, "Build"), "Not reported");
    EXPECT_EQ(valueOf(bare, "Architecture"), "");
    EXPECT_EQ(valueOf(bare, "Uptime"), "Not reported");
    EXPECT_EQ(valueOf(bare, "Boot record"), "Not reported");

    // Not detected: Version now reads "Not reported" instead of empty, and the reason given to
    // unavailable() appears as the OS source. The architecture is a separate argument, so it is
    // still shown.
    const auto missing = SecuritySections::osSection(
        InstalledMacOSDetector::unavailable("No readable installed macOS version"), "x86_64", "1:02", "boot");
    EXPECT_EQ(labels(missing), order);
    EXPECT_EQ(valueOf(missing, "Version Name"), "Not reported");
    EXPECT_EQ(valueOf(missing, "Version"), "Not reported");
    EXPECT_EQ(valueOf(missing, "Build"), "Not reported");
    EXPECT_EQ(valueOf(missing, "OS Source"), "No readable installed macOS version");
    EXPECT_EQ(valueOf(missing, "Architecture"), "x86_64");
}
