/*
 * Builds the two system sections of the inventory from command replies. Each section has one
 * overload that runs the commands and passes their text on, and one that only interprets the text,
 * so the wording rules can be exercised without a Mac in a given state. Recognised replies become
 * short fixed words. The security labels and words are compared literally by ReadinessDiagnostics,
 * so a change here must be made there as well.
 */
#include "inventory/SecuritySections.h"

#include "inventory/CommandRunner.h"
#include "inventory/InstalledMacOSDetector.h"

#include <QRegularExpression>

namespace VarneloRecovery {

namespace {

    // Only a truly empty text is replaced; any other reply is shown as it stands.
    QString orFallback(const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; }

    QString stdoutOf(const char* commandLine)
    {
        // The exit status is not looked at, so the callers judge by the text alone.
        return CommandRunner::run(QString::fromLatin1(commandLine)).stdoutText;
    }

} // namespace

bool SecuritySections::integrityProtectionEnabled(const QString& reply)
{
    // "enabled (Custom Configuration)" and "unknown (Custom Configuration)" list their
    // sub-settings, some of them "enabled", while protection is partly off.
    return reply.contains(QLatin1String("status: enabled"), Qt::CaseInsensitive)
        && !reply.contains(QLatin1String("custom configuration"), Qt::CaseInsensitive);
}

bool SecuritySections::fileVaultOn(const QString& reply)
{
    // The word itself: "Decryption in progress" or "Conversion" hold the letters but mean not on.
    static const QRegularExpression word(QStringLiteral("\\bon\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // "FileVault is On." matches, while "FileVault is Off." and an empty reply do not.
    return word.match(reply).hasMatch();
}

InventorySection SecuritySections::securitySection(
    const QString& sip, const QString& gatekeeper, const QString& fileVault, const QString& enrollment)
{
    const QString unknown = QStringLiteral("Unknown");
    const QString enrolled = QStringLiteral("Enrolled");
    const QString notEnrolled = QStringLiteral("Not enrolled");
    // A plain search is enough here, because "assessments disabled" does not contain the letters
    // "enabled".
    const bool gatekeeperOn = gatekeeper.contains(QLatin1String("enabled"), Qt::CaseInsensitive);
    // Searching for the beginning of the answer also accepts a longer one, such as "MDM
    // enrollment: Yes (User Approved)".
    const bool mdm = enrollment.contains(QLatin1String("MDM enrollment: Yes"), Qt::CaseInsensitive);
    const bool ade = enrollment.contains(QLatin1String("Enrolled via DEP: Yes"), Qt::CaseInsensitive);

    // For the first three readings an unrecognised reply is shown in full, so the reader sees a
    // partly enabled state in the tool's own words; "Unknown" appears only when the reply is
    // empty.
    QList<InventoryValue> values {
        { QStringLiteral("System Integrity Protection"),
            integrityProtectionEnabled(sip) ? QStringLiteral("Enabled") : orFallback(sip, unknown) },
        { QStringLiteral("Gatekeeper"), gatekeeperOn ? QStringLiteral("Enabled") : orFallback(gatekeeper, unknown) },
        { QStringLiteral("FileVault"), fileVaultOn(fileVault) ? QStringLiteral("On") : orFallback(fileVault, unknown) },
        { QStringLiteral("MDM Enrollment"), mdm ? enrolled : notEnrolled },
        { QStringLiteral("Automated Device Enrollment"), ade ? enrolled : notEnrolled },
    };
    return InventorySection(QStringLiteral("security"), QStringLiteral("macOS Security"), QStringLiteral("lock.shield"),
        std::move(values), std::nullopt);
}

InventorySection SecuritySections::securitySection()
{
    // Error output is dropped in all four commands so that an error message does not end up as a
    // reading.
    const QString sip = stdoutOf("csrutil status 2>/dev/null");
    const QString gatekeeper = stdoutOf("spctl --status 2>/dev/null");
    const QString fileVault = stdoutOf("fdesetup status 2>/dev/null");
    const QString enrollment = stdoutOf("profiles status -type enrollment 2>/dev/null");
    return securitySection(sip, gatekeeper, fileVault, enrollment);
}

InventorySection SecuritySections::osSection(
    const InstalledMacOS& installedOS, const QString& architecture, const QString& uptime, const QString& bootRecord)
{
    const QString notReported = QStringLiteral("Not reported");
    // When nothing was detected, name, version and build all read "Not reported", whatever the
    // other fields hold. The source is shown either way.
    const bool detected = installedOS.detected;
    QList<InventoryValue> values {
        { QStringLiteral("Version Name"),
            detected ? orFallback(installedOS.name, QStringLiteral("macOS")) : notReported },
        { QStringLiteral("Version"), detected ? installedOS.version : notReported },
        { QStringLiteral("Build"), detected ? orFallback(installedOS.build, notReported) : notReported },
        { QStringLiteral("OS Source"), installedOS.source },
        { QStringLiteral("Architecture"), architecture },
        { QStringLiteral("Uptime"), orFallback(uptime, notReported) },
        { QStringLiteral("Boot record"), orFallback(bootRecord, notReported) },
    };
    return InventorySection(QStringLiteral("macos"), QStringLiteral("Installed macOS"), QStringLiteral("apple.logo"),
        std::move(values), std::nullopt);
}

InventorySection SecuritySections::osSection(const InstalledMacOS& installedOS, const QString& architecture)
{
    const QString bootRecord = stdoutOf("sysctl -n kern.boottime 2>/dev/null");
    // The first substitution cuts everything through "up", the second everything from the user
    // count on: "10:15  up 3 days,  2:04, 2 users, load averages: 1.50" becomes "3 days,  2:04".
    const QString uptime = stdoutOf("uptime | sed 's/.*up *//; s/, *[0-9]* users.*//'");
    return osSection(installedOS, architecture, uptime, bootRecord);
}

} // namespace VarneloRecovery
