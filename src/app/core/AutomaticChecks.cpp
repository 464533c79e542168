/*
 * Looks up a row id in a constant table whose entry holds either a function that runs command
 * lines or one that reads the stored snapshot. The running functions fetch text through Shell and
 * hand it to judges, which turn it into a status and a detail. What empty text means is decided
 * per check: unread memory is review, a silent thermal tool is pass, and a missing biometric
 * service is N/A. No verdict depends on an earlier call.
 */
#include "app/core/AutomaticChecks.h"

#include "inventory/ReadinessDiagnostics.h"
#include "inventory/SecuritySections.h"
#include "inventory/Shell.h"
#include "records/LaptopRule.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace VarneloRecovery::AutomaticChecks {

namespace {

    AutomaticCheckResult pass(const QString& detail) { return { TestStatus::pass, detail }; }
    AutomaticCheckResult review(const QString& detail) { return { TestStatus::review, detail }; }

    // Matches anywhere in the text, even inside a longer word, and ignores case.
    bool has(const QString& text, const char* part) { return text.contains(QLatin1String(part), Qt::CaseInsensitive); }

    // Keeps only the second member of Shell's result, so the judges decide on the text alone.
    QString output(const char* commandLine) { return Shell::run(QString::fromLatin1(commandLine)).second; }

    // Bytes as one unsigned decimal number, nothing else around it.
    std::optional<quint64> unsignedNumber(const QString& text)
    {
        // One leading plus is accepted: "+8" reads as 8, while "-8", "8 GB" and "++8" fail the
        // digit loop.
        const QString digits = text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
        if (digits.isEmpty())
            return std::nullopt;
        for (const QChar c : digits) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        bool ok = false;
        // ok turns false when the number does not fit 64 bits, so 18446744073709551616 gives
        // nothing instead of a wrapped value.
        const quint64 value = digits.toULongLong(&ok, 10);
        return ok ? std::optional(value) : std::nullopt;
    }

    // The value of a "SMART Status:" line, if the line is one.
    std::optional<QString> smartStatus(const QString& line)
    {
        const qsizetype at = line.indexOf(QLatin1String("SMART Status"), 0, Qt::CaseInsensitive);
        if (at < 0)
            return std::nullopt;
        // The search starts at the label, so a colon earlier in the line is not taken. The value
        // is returned with its leading blanks.
        const qsizetype colon = line.indexOf(QLatin1Char(':'), at);
        if (colon < 0)
            return std::nullopt;
        return line.mid(colon + 1);
    }

    // The grep output of both disks, one list of lines per disk: a disk's lines end where
    // a field it already printed comes again.
    QList<QStringList> diskLines(const QString& output)
    {
        // With the fields name, SMART, name, SMART, the third line repeats a field and so opens
        // the second disk.
        QList<QStringList> disks;
        QStringList fields;
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            // Trimmed and lower-cased, so that padding or case does not make a repeated field look
            // new. A line without a colon counts as a field of its own.
            const QString field = line.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
            if (disks.isEmpty() || fields.contains(field)) {
                disks.append(QStringList());
                fields.clear();
            }
            disks.last().append(line);
            fields.append(field);
        }
        return disks;
    }

    // Lines without a SMART status are skipped, and one status that meets the rule decides for the
    // whole disk.
    bool anyStatus(const QStringList& lines, bool (*rule)(const QString&))
    {
        for (const QString& line : lines) {
            if (const std::optional<QString> status = smartStatus(line); status && rule(*status))
                return true;
        }
        return false;
    }

    // "disk" and ASCII digits only: a whole disk, and safe to put on a command line.
    bool isWholeDiskIdentifier(const QString& text)
    {
        const QLatin1String prefix("disk");
        if (!text.startsWith(prefix) || text.size() == prefix.size())
            return false;
        // "disk2" passes, while "disk2s1" stops at the "s". The range test also refuses digits of
        // other scripts, which QChar::isDigit would accept.
        for (qsizetype i = prefix.size(); i < text.size(); ++i) {
            if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
                return false;
        }
        return true;
    }

    // The order of the tests is the rule: failing first, then verified, then no text at all, then
    // text without a decisive status.
    AutomaticCheckResult judgeDisks(const QString& output, const QStringList& furtherDisks)
    {
        // The two disks of one output are told apart by their fields; each further disk is
        // its own output.
        QList<QStringList> disks = output.isEmpty() ? QList<QStringList>() : diskLines(output);
        // Empty output is kept out of both lists, because splitting an empty text would still give
        // one disk with one empty line.
        QStringList texts = output.isEmpty() ? QStringList() : QStringList { output };
        for (const QString& disk : furtherDisks) {
            if (disk.isEmpty())
                continue;
            disks.append(disk.split(QLatin1Char('\n')));
            texts << disk;
        }
        const QString all = texts.join(QLatin1Char('\n'));
        QStringList failing;
        QStringList others;
        // A disk's lines go to one side as a whole, so its media name stays next to the status
        // that condemned it.
        for (const QStringList& disk : std::as_const(disks))
            (anyStatus(disk, &ReadinessDiagnostics::smartStatusFailing) ? failing : others) << disk;
        // A failing drive is reviewed whatever the others report, and its lines come first
        // so that the two lines the table shows name it.
        if (!failing.isEmpty())
            return review(joined((failing + others).join(QLatin1Char('\n')).trimmed()));
        // One verified status is enough here, so a disk that reports no status does not hold back
        // the pass.
        if (anyStatus(others, &ReadinessDiagnostics::smartStatusVerified))
            return pass(joined(all));
        if (all.isEmpty())
            return review(QStringLiteral("SMART/NVMe health was not reported by this Recovery environment."));
        // Reached with text in hand but no deciding status, for example when a disk printed only
        // its name.
        return review(joined(all));
    }

    std::optional<double> wholeNumber(const QString& text)
    {
        if (text.isEmpty() || text != text.trimmed())
            return std::nullopt;
        QLocale c = QLocale::c();
        // Without this option "1,000" would be read as 1000.
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        const double value = c.toDouble(text, &ok);
        // The conversion accepts texts such as "inf" and "nan", so a result that is not finite is
        // refused separately.
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        return value;
    }

} // namespace

QString joined(const QString& output)
{
    // Works on a copy because replace changes the string in place.
    QString line = output;
    return line.replace(QLatin1Char('\n'), QStringLiteral(" \u2022 "));
}

AutomaticCheckResult cpu(const QString& brand, const QString& count)
{
    if (brand.isEmpty())
        return review(QStringLiteral("Processor identity could not be read."));
    // The brand alone decides the verdict; a missing count only shortens the detail.
    if (count.isEmpty())
        return pass(brand);
    return pass(brand + QStringLiteral(" \u2022 ") + count + QStringLiteral(" logical CPUs"));
}

AutomaticCheckResult memory(const QString& output)
{
    // 17179869184 bytes divided by 1073741824 gives "16.0 GB installed". Zero counts as unread,
    // like text that is no number.
    const std::optional<quint64> bytes = unsignedNumber(output);
    if (!bytes || *bytes == 0)
        return review(QStringLiteral("Installed memory could not be read."));
    const double gibibytes = static_cast<double>(*bytes) / 1073741824.0;
    return pass(QString::number(gibibytes, 'f', 1) + QStringLiteral(" GB installed"));
}

AutomaticCheckResult storage(const QString& output)
{
    if (!has(output, "internal") && !has(output, "Apple_APFS"))
        return review(QStringLiteral("Internal storage was not clearly identified."));
    // The first line naming a device becomes the detail, such as "/dev/disk0 (internal,
    // physical):". The general text below serves output that has a marker but no such line.
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.contains(QLatin1String("/dev/disk")))
            return pass(line);
    }
    return pass(QStringLiteral("Internal disk detected"));
}

AutomaticCheckResult storageHealth(const QString& output, const QStringList& furtherDisks, qsizetype notRead)
{
    AutomaticCheckResult result = judgeDisks(output, furtherDisks);
    // The note is added after judging and leaves the status as it is. With 33 further disks and 30
    // read, the detail ends in "3 further internal disks were not read."
    if (notRead > 0)
        result.detail += QStringLiteral(" \u2022 ") + QString::number(notRead)
            + (notRead == 1 ? QStringLiteral(" further internal disk was not read.")
                            : QStringLiteral(" further internal disks were not read."));
    return result;
}

QStringList furtherInternalDisks(const QString& listing)
{
    // A disk's heading: "/dev/disk2 (internal, physical):". The lines of its partitions and
    // of the stores of a container name disks too, but never start with "/dev/".
    static const QRegularExpression heading(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(/dev/(\S+) \(([^()]*)\):)")));
    QStringList disks;
    // Starts with the two disks that the storage-health line already reads, then collects each
    // disk taken, so a repeated heading adds nothing.
    QSet<QString> seen { QStringLiteral("disk0"), QStringLiteral("disk1") };
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        // The pattern must match the whole trimmed line. "/dev/disk2 (internal, physical):" yields
        // "disk2" and "internal, physical", which is split into kinds that are compared as whole
        // words.
        const QRegularExpressionMatch match = heading.match(line.trimmed());
        if (!match.hasMatch())
            continue;
        const QString disk = match.captured(1);
        QStringList kinds;
        for (const QString& kind : match.captured(2).split(QLatin1Char(',')))
            kinds << kind.trimmed();
        // The listing is asked for internal physical disks only; a tool that ignores the
        // filter must not bring in external, synthesized or image disks.
        if (!isWholeDiskIdentifier(disk) || !kinds.contains(QLatin1String("internal"))
            || !kinds.contains(QLatin1String("physical")) || seen.contains(disk))
            continue;
        seen.insert(disk);
        disks << disk;
    }
    return disks;
}

QString furtherDiskHealth(const QString& disk)
{
    // Checked here as well as in furtherInternalDisks, because this is where the identifier enters
    // a command line and other callers may pass any text.
    if (!isWholeDiskIdentifier(disk))
        return {};
    return QString::fromLatin1(Commands::furtherDiskHealth).arg(disk);
}

AutomaticCheckResult systemHealth(const QString& output)
{
    // An all-clear such as "No thermal warning level" also holds the word "warning", so that
    // phrase is ruled out before the word counts.
    if (has(output, "warning") && !has(output, "no thermal warning"))
        return review(joined(output));
    if (output.isEmpty())
        return pass(QStringLiteral("No thermal warning was reported."));
    return pass(joined(output));
}

AutomaticCheckResult batteryHealth(const std::optional<InventorySnapshot>& snapshot)
{
    // Without a snapshot nothing is known about the battery, so this is review and not N/A.
    if (!snapshot)
        return review(QStringLiteral("Hardware inventory has not completed."));
    const InventorySection* battery = snapshot->section(QStringLiteral("battery"));
    // A missing section and one without values are treated alike; the model then decides whether
    // the gap is suspicious or expected.
    if (!battery || battery->values.isEmpty()) {
        if (isLaptopModel(snapshot->model))
            return review(QStringLiteral("Battery metrics unavailable in this environment; do not certify as absent."));
        return { TestStatus::na, QStringLiteral("Desktop Mac: no internal battery.") };
    }
    const auto batteryValue = [battery](const char* label) { return battery->value(QString::fromLatin1(label)); };
    const QString overall = batteryValue("Overall health");
    const QString condition = batteryValue("Condition");
    // Only the displayed text gets "unavailable"; the judging below works on the raw values.
    const auto shown = [](const QString& text) { return text.isEmpty() ? QStringLiteral("unavailable") : text; };
    const QString summary = QStringList { QStringLiteral("Overall: ") + shown(overall),
        QStringLiteral("Apple maximum: ") + shown(batteryValue("Maximum capacity")),
        QStringLiteral("Cycles: ") + shown(batteryValue("Cycle count")),
        QStringLiteral("Condition: ") + shown(condition) }
                                .join(QStringLiteral(" \u2022 "));

    // A copy, because remove edits in place. "87%" becomes 87, whereas "87 %" leaves a trailing
    // blank, which wholeNumber refuses, and ends as review.
    QString percent = overall;
    const std::optional<double> health = wholeNumber(percent.remove(QLatin1Char('%')));
    if (!health)
        return review(
            summary + QStringLiteral(" \u2022 Overall health cannot be calculated from available telemetry."));
    const QString lowered = condition.toLower();
    const bool goodCondition = lowered == QLatin1String("good") || lowered == QLatin1String("normal");
    // The limit itself passes: 80% with condition "Normal" is pass, while 79.9%, or 95% with an
    // empty condition, is review. The summary is the same either way.
    return { *health >= 80.0 && goodCondition ? TestStatus::pass : TestStatus::review, summary };
}

AutomaticCheckResult activationLock(const QString& output)
{
    // "Disabled" first: it holds the letters of "enabled".
    if (has(output, "disabled"))
        return pass(output);
    if (has(output, "enabled"))
        return review(output + QStringLiteral(" \u2022 Verify owner removal before resale/redeployment."));
    // Empty output ends here too, so an unknown lock state never passes.
    return review(QStringLiteral("Activation Lock state was not exposed in this environment."));
}

AutomaticCheckResult mdmEnrollment(const QString& output, const QStringList& volumesWithProfiles)
{
    // The tool's own "Yes" outranks the volumes, and its text becomes the detail.
    if (has(output, "MDM enrollment: Yes") || has(output, "Enrolled via DEP: Yes"))
        return review(joined(output));
    if (!volumesWithProfiles.isEmpty())
        return review(QStringLiteral("Configuration profile data exists on mounted macOS volume(s): ")
            + volumesWithProfiles.join(QStringLiteral(", ")) + QLatin1Char('.'));
    // Silence from the tool passes only after the volume list has proved empty.
    if (output.isEmpty())
        return pass(QStringLiteral("No MDM/ADE evidence was found."));
    return pass(joined(output));
}

QStringList volumesWithConfigurationProfiles(const QString& folder)
{
    QStringList found;
    // Hidden and system entries are included, so a volume with a leading dot is examined too.
    // Sorting by name keeps the order in the detail stable.
    const QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString volume = folder + QLatin1Char('/') + name;
        // Either path is enough, and a volume that has both is still listed once, by name and not
        // by path.
        if (QFileInfo::exists(volume + QStringLiteral("/var/db/ConfigurationProfiles"))
            || QFileInfo::exists(volume + QStringLiteral("/private/var/db/ConfigurationProfiles")))
            found << name;
    }
    return found;
}

AutomaticCheckResult wirelessHardware(const QString& output)
{
    if (output.isEmpty())
        return review(QStringLiteral("Wi-Fi hardware was not reported."));
    return pass(joined(output));
}

AutomaticCheckResult bluetooth(const QString& output)
{
    if (has(output, "controller") || has(output, "Bluetooth"))
        return pass(QStringLiteral("Bluetooth controller detected."));
    return review(QStringLiteral("Bluetooth controller was not confirmed."));
}

AutomaticCheckResult network(const QString& output)
{
    // The whole text must be "OK", which the command line echoes only after curl has succeeded; an
    // HTTP error counts as failure through its -f option.
    if (output == QLatin1String("OK"))
        return pass(QStringLiteral("HTTPS connectivity verified."));
    return review(QStringLiteral("Internet connectivity check failed."));
}

AutomaticCheckResult fingerprint(const QString& output)
{
    // The command prints the first line of a matching registry entry, so no text is taken as no
    // sensor: N/A, not review.
    if (output.isEmpty())
        return { TestStatus::na, QStringLiteral("No Apple biometric service was detected.") };
    return pass(QStringLiteral("Apple biometric hardware/service detected."));
}

AutomaticCheckResult macSecurity(const QString& integrityProtection, const QString& gatekeeper)
{
    // A custom configuration lists some protections as "enabled" while others are off.
    if (SecuritySections::integrityProtectionEnabled(integrityProtection) && has(gatekeeper, "enabled"))
        return pass(QStringLiteral("SIP and Gatekeeper are enabled."));
    // Each half is named as unknown on its own, so the detail shows which of the two tools gave no
    // answer.
    return review((integrityProtection.isEmpty() ? QStringLiteral("SIP: unknown") : joined(integrityProtection))
        + QStringLiteral(" \u2022 ")
        + (gatekeeper.isEmpty() ? QStringLiteral("Gatekeeper: unknown") : joined(gatekeeper)));
}

namespace {

    // The unused parameter is the volumes folder; it is there so that the function fits
    // RunsCommands and can stand in the table.
    AutomaticCheckResult runCpu(const QString&)
    {
        // Fetched into a local first, since C++ does not fix the order in which the arguments of a
        // call are evaluated.
        const QString brand = output(Commands::cpuBrand);
        return cpu(brand, output(Commands::cpuCount));
    }

    AutomaticCheckResult runMdmEnrollment(const QString& volumes)
    {
        // The two phrases tested next must stay the same as in mdmEnrollment. If they drifted
        // apart, the empty list passed in the early return could lead to a pass without the
        // volumes having been looked at.
        const QString enrollment = output(Commands::mdmEnrollment);
        // Volumes are looked at only when the tool reports no enrollment.
        if (has(enrollment, "MDM enrollment: Yes") || has(enrollment, "Enrolled via DEP: Yes"))
            return mdmEnrollment(enrollment, {});
        return mdmEnrollment(enrollment, volumesWithConfigurationProfiles(volumes));
    }

    AutomaticCheckResult runStorageHealth(const QString&)
    {
        const QString firstTwo = output(Commands::storageHealth);
        const QStringList disks = furtherInternalDisks(output(Commands::internalPhysicalDisks));
        // 33 disks give 30 read and 3 reported as not read; 4 disks give 4 and 0.
        const qsizetype read = std::min(disks.size(), furtherDisksRead);
        QStringList further;
        // The disks are read one after another, so this check can take up to 32 command lines in
        // all: two above and 30 here.
        for (qsizetype i = 0; i < read; ++i)
            further << Shell::run(furtherDiskHealth(disks.at(i))).second;
        return storageHealth(firstTwo, further, disks.size() - read);
    }

    AutomaticCheckResult runMacSecurity(const QString&)
    {
        const QString integrityProtection = output(Commands::integrityProtection);
        return macSecurity(integrityProtection, output(Commands::gatekeeper));
    }

    // A check of one command line judged by one function of its output.
    template <const char* const& commandLine, AutomaticCheckResult (*judgeOutput)(const QString&)>
    AutomaticCheckResult runOne(const QString&)
    {
        // Both template arguments are fixed at compile time, so each instance is a plain function
        // that fits RunsCommands. The command is passed as a reference to its named constant
        // because a string literal cannot be a template argument.
        return judgeOutput(output(commandLine));
    }

    // The signature of each function picks the variant's alternative: batteryHealth takes a
    // snapshot and becomes ReadsSnapshot, the other twelve become RunsCommands. readsSnapshot and
    // performAutomatic both go by that type, so no separate flag has to be kept in step.
    const Check checks[] = {
        { RowIds::cpu, "CPU / SoC Identity", &runCpu },
        { RowIds::memory, "Installed Memory", &runOne<Commands::memory, &memory> },
        { RowIds::storage, "Internal Storage / APFS", &runOne<Commands::storage, &storage> },
        { RowIds::storageHealth, "Storage Health", &runStorageHealth },
        { RowIds::systemHealth, "System Health", &runOne<Commands::systemHealth, &systemHealth> },
        { RowIds::batteryHealth, "Battery Health", &batteryHealth },
        { RowIds::activationLock, "Apple Activation Lock", &runOne<Commands::activationLock, &activationLock> },
        { RowIds::mdmEnrollment, "Management Enrollment", &runMdmEnrollment },
        { RowIds::wirelessHardware, "Wi-Fi Hardware", &runOne<Commands::wirelessHardware, &wirelessHardware> },
        { RowIds::bluetooth, "Bluetooth Hardware", &runOne<Commands::bluetooth, &bluetooth> },
        { RowIds::network, "Network Connectivity", &runOne<Commands::network, &network> },
        { RowIds::fingerprint, "Touch ID Hardware", &runOne<Commands::fingerprint, &fingerprint> },
        { RowIds::macSecurity, "Platform Security", &runMacSecurity },
    };

} // namespace

// The span and the pointers from find refer to a constant array that lives as long as the program,
// so callers may keep them.
std::span<const Check> table() { return checks; }

const Check* find(const QString& id)
{
    for (const Check& check : checks) {
        if (id == QLatin1String(check.id))
            return &check;
    }
    return nullptr;
}

bool readsSnapshot(const QString& id)
{
    // An unknown id gives false, so the runner sends it to the pool, where performAutomatic
    // answers with review.
    const Check* check = find(id);
    return check && std::holds_alternative<ReadsSnapshot>(check->judge);
}

AutomaticCheckResult performAutomatic(
    const QString& id, const std::optional<InventorySnapshot>& snapshot, const QString& volumes)
{
    const Check* check = find(id);
    if (!check)
        return review(QStringLiteral("No automatic test implementation."));
    // get_if gives null for the other alternative. With only two alternatives, the std::get below
    // then always finds RunsCommands. The snapshot goes to the first kind only, the volumes folder
    // to the second.
    if (const auto* reads = std::get_if<ReadsSnapshot>(&check->judge))
        return (*reads)(snapshot);
    return std::get<RunsCommands>(check->judge)(volumes);
}

} // namespace VarneloRecovery::AutomaticChecks
