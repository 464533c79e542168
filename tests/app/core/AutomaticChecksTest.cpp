/*
 * Feeds tool output, real in form or garbled, to the automatic checks and compares the status and
 * the one-line detail they give. Most tests list their inputs as cases that expectCases() runs one
 * after another on the pure judging functions. The others go through performAutomatic() with a
 * StandInMac in place, which answers the tools from recordings and keeps the list of calls, so
 * that the commands and their order can be checked too. In these tests the recordings must be
 * complete before the check runs.
 */
#include "app/core/AutomaticChecks.h"
#include "records/RowIds.h"

#include "StandInMac.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace VarneloRecovery;
namespace Checks = VarneloRecovery::AutomaticChecks;

namespace {

const TestStatus pass = TestStatus::pass;
const TestStatus review = TestStatus::review;
const TestStatus na = TestStatus::na;

struct Case {
    const char* name;
    // Called only inside expectCases(), so a case may capture the test's local strings by
    // reference.
    std::function<AutomaticCheckResult()> judge;
    TestStatus status;
    QString detail;
};

void expectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const AutomaticCheckResult result = c.judge();
        // EXPECT rather than ASSERT, so one wrong case does not hide those after it. The detail is
        // printed along with a wrong status because it usually tells which branch was taken.
        EXPECT_EQ(result.status, c.status) << c.name << ": " << result.detail.toStdString();
        EXPECT_EQ(result.detail.toStdString(), c.detail.toStdString()) << c.name;
    }
}

// Decodes UTF-8 because the expected texts hold characters such as the bullet, which a Latin-1
// reading would split into several.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Without a value for battery the snapshot has no battery section at all; an empty list gives a
// section with no values. The battery cases use both.
InventorySnapshot snapshotOf(const QString& model, std::optional<QList<InventoryValue>> battery)
{
    InventorySnapshot snapshot;
    snapshot.model = model;
    snapshot.sections << InventorySection(QStringLiteral("identity"), QStringLiteral("Identity"), {}, {}, {});
    if (battery)
        snapshot.sections << InventorySection(QStringLiteral("battery"), QStringLiteral("Battery"), {}, *battery, {});
    return snapshot;
}

// Only a null overall leaves its entry out; an empty one is still added. The condition is added
// even when empty, which the check reports as unavailable.
QList<InventoryValue> batteryValues(const QString& overall, const QString& condition)
{
    QList<InventoryValue> values;
    if (!overall.isNull())
        values << InventoryValue(QStringLiteral("Overall health"), overall);
    values << InventoryValue(QStringLiteral("Maximum capacity"), QStringLiteral("93%"))
           << InventoryValue(QStringLiteral("Cycle count"), QStringLiteral("212"))
           << InventoryValue(QStringLiteral("Condition"), condition);
    return values;
}

} // namespace

TEST(AutomaticChecks, JoinedPutsEveryLineOnOne)
{
    // Every newline becomes one separator and blank lines are kept: the two newlines between b and
    // c give two bullets with nothing but spaces between them.
    EXPECT_EQ(Checks::joined(s("a\nb\n\nc")), s("a • b •  • c"));
    EXPECT_EQ(Checks::joined(QString()), QString());
}

TEST(AutomaticChecks, CpuMemoryAndStorage)
{
    // A processor passes on its brand alone; the count only adds to the detail. Memory must be a
    // plain positive number of bytes that fits in 64 bits, and is divided by 1024³: 1610612736 /
    // 1073741824 gives 1.5. The largest unsigned value rounds to 17179869184.0, while one more no
    // longer fits and is reviewed like zero, a fraction or text around the number.
    expectCases({
        { "cpu without brand", [] { return Checks::cpu({}, s("8")); }, review,
            s("Processor identity could not be read.") },
        { "cpu without count", [] { return Checks::cpu(s("Apple M1 Pro"), {}); }, pass, s("Apple M1 Pro") },
        { "cpu", [] { return Checks::cpu(s("Apple M1 Pro"), s("10")); }, pass, s("Apple M1 Pro • 10 logical CPUs") },

        { "16 GiB", [] { return Checks::memory(s("17179869184")); }, pass, s("16.0 GB installed") },
        { "1.5 GiB", [] { return Checks::memory(s("1610612736")); }, pass, s("1.5 GB installed") },
        { "largest unsigned", [] { return Checks::memory(s("18446744073709551615")); }, pass,
            s("17179869184.0 GB installed") },
        { "zero", [] { return Checks::memory(s("0")); }, review, s("Installed memory could not be read.") },
        { "beyond 64 bits", [] { return Checks::memory(s("18446744073709551616")); }, review,
            s("Installed memory could not be read.") },
        { "negative", [] { return Checks::memory(s("-17179869184")); }, review,
            s("Installed memory could not be read.") },
        { "fraction", [] { return Checks::memory(s("1.5")); }, review, s("Installed memory could not be read.") },
        { "named", [] { return Checks::memory(s("hw.memsize: 17179869184")); }, review,
            s("Installed memory could not be read.") },
        { "empty", [] { return Checks::memory({}); }, review, s("Installed memory could not be read.") },

        { "internal listing",
            [] {
                // The detail is the header line of the first disk, not the whole listing. The word
                // "internal" counts in any case, but the /dev/disk line is looked for in lower
                // case only; without one, a fixed sentence stands in.
                return Checks::storage(s("\n/dev/disk0 (internal, physical):\n   0: GUID\n/dev/disk3 (synthesized):"));
            },
            pass, s("/dev/disk0 (internal, physical):") },
        { "APFS without a disk line",
            [] { return Checks::storage(s("   2:   Apple_APFS Container disk3   494.4 GB")); }, pass,
            s("Internal disk detected") },
        { "disk line is case-sensitive", [] { return Checks::storage(s("INTERNAL /DEV/DISK0")); }, pass,
            s("Internal disk detected") },
        { "external only", [] { return Checks::storage(s("/dev/disk4 (external, physical):")); }, review,
            s("Internal storage was not clearly identified.") },
        { "nothing", [] { return Checks::storage({}); }, review, s("Internal storage was not clearly identified.") },
    });
}

TEST(AutomaticChecks, StorageHealthNeedsAVerifiedStatusAndReviewsAFailingDiskFirst)
{
    // Both disks as the check's grep prints them; the output is trimmed as a whole.
    const QString ssd = s("   Device / Media Name:       APPLE SSD AP0128M\n"
                          "   SMART Status:              Verified\n"
                          "   Solid State:               Yes");
    const QString hdd = s("   Device / Media Name:       APPLE HDD ST2000DM001\n"
                          "   SMART Status:              Failing\n"
                          "   Solid State:               No");
    // The failing disk's lines first, each line as it stands.
    const QString hddFirst = s("Device / Media Name:       APPLE HDD ST2000DM001 •    SMART Status:              "
                               "Failing •    Solid State:               No • ");
    const QString notVerified = s("   SMART Status:              Not verified\n   Solid State:               Yes");
    // One failing disk outranks any number of verified ones, in whatever letter case, and its
    // lines move to the front. With no failure, a single verified disk is enough for a pass, even
    // beside one that does not support SMART. No output at all means review. The optional third
    // argument counts disks that were listed but not read; it adds a closing sentence and leaves
    // the verdict as it was.
    expectCases({
        { "verified and failing", [&] { return Checks::storageHealth((ssd + s("\n") + hdd).trimmed()); }, review,
            hddFirst + Checks::joined(ssd.trimmed()) },
        { "failing and verified", [&] { return Checks::storageHealth((hdd + s("\n") + ssd).trimmed()); }, review,
            hddFirst + Checks::joined(ssd) },
        { "failing in capitals, fields without the disk name",
            [] { return Checks::storageHealth(s("SMART Status: Verified\nSMART Status:  FAILING ")); }, review,
            s("SMART Status:  FAILING  • SMART Status: Verified") },
        { "both verified", [&] { return Checks::storageHealth((ssd + s("\n") + ssd).trimmed()); }, pass,
            Checks::joined((ssd + s("\n") + ssd).trimmed()) },
        { "lower case", [] { return Checks::storageHealth(s("SMART Status: verified")); }, pass,
            s("SMART Status: verified") },
        // Holds the letters of "verified" but is no verified drive.
        { "not verified", [&] { return Checks::storageHealth(notVerified); }, review, Checks::joined(notVerified) },
        { "not supported", [] { return Checks::storageHealth(s("SMART Status: Not Supported\nSolid State: Yes")); },
            review, s("SMART Status: Not Supported • Solid State: Yes") },
        { "nothing", [] { return Checks::storageHealth({}); }, review,
            s("SMART/NVMe health was not reported by this Recovery environment.") },

        // Further disks, each its own output as the shell trims it.
        { "third disk failing",
            [&] {
                // The failing disk is third of four. Only its lines move; the three verified ones
                // keep their order and their own indents.
                return Checks::storageHealth(ssd.trimmed(), { ssd, hdd.trimmed(), ssd });
            },
            review,
            s("Device / Media Name:       APPLE HDD ST2000DM001 •    SMART Status:              Failing •"
              "    Solid State:               No • ")
                + Checks::joined(ssd.trimmed() + s("\n") + ssd + s("\n") + ssd) },
        { "every disk verified",
            [&] {
                return Checks::storageHealth(ssd.trimmed(), { ssd.trimmed(), ssd.trimmed() });
            },
            pass, Checks::joined(QStringList(3, ssd.trimmed()).join(QLatin1Char('\n'))) },
        { "a further disk without SMART",
            [&] { return Checks::storageHealth(ssd.trimmed(), { s("SMART Status: Not Supported") }); }, pass,
            Checks::joined(ssd.trimmed()) + s(" • SMART Status: Not Supported") },
        { "only a further disk reports",
            [&] {
                // Silent disks leave no empty entry behind: the detail is that of the one disk
                // that answered, with no separators before it.
                return Checks::storageHealth({}, { {}, ssd.trimmed() });
            },
            pass, Checks::joined(ssd.trimmed()) },
        { "further disks silent",
            [&] {
                return Checks::storageHealth(ssd, { {}, {} });
            },
            pass, Checks::joined(ssd) },
        { "further disk not verified", [&] { return Checks::storageHealth({}, { notVerified }); }, review,
            Checks::joined(notVerified) },
        { "every disk silent",
            [] {
                // Empty outputs count as no report however many disks were asked, so the result is
                // the same as for a single silent disk.
                return Checks::storageHealth({}, { {}, {} });
            },
            review, s("SMART/NVMe health was not reported by this Recovery environment.") },

        // Further disks listed beyond those read are named, whatever the verdict.
        { "one disk not read", [&] { return Checks::storageHealth(ssd.trimmed(), { ssd.trimmed() }, 1); }, pass,
            Checks::joined(ssd.trimmed() + s("\n") + ssd.trimmed()) + s(" • 1 further internal disk was not read.") },
        { "failing, and disks not read", [&] { return Checks::storageHealth(ssd.trimmed(), { hdd.trimmed() }, 9968); },
            review, hddFirst + Checks::joined(ssd.trimmed()) + s(" • 9968 further internal disks were not read.") },
        { "silent, and disks not read", [] { return Checks::storageHealth({}, {}, 2); }, review,
            s("SMART/NVMe health was not reported by this Recovery environment. • 2 further internal disks were not "
              "read.") },
    });
}

// The names found here end up in a shell command, so a header line counts only if it reads exactly
// "/dev/disk", ASCII digits and "(internal, physical):". Disks 0 and 1 are left out because the
// check's first commands already read them: a listing of disks 0 to 3 gives disk2 and disk3. A
// repeated disk is returned once. The digit ٣ stands among the cases because a Unicode-aware digit
// test would accept it.
TEST(AutomaticChecks, OnlyFurtherInternalPhysicalWholeDisksReachACommandLine)
{
    // The column titles that follow a header in a real listing; they must not be taken for a disk.
    const QString heading = s("   #:                       TYPE NAME                    SIZE       IDENTIFIER\n");
    const struct {
        const char* name;
        QString listing;
        QStringList disks;
    } cases[] = {
        { "four disks",
            s("/dev/disk0 (internal, physical):\n") + heading
                + s("   0:      GUID_partition_scheme                        *500.1 GB   disk0\n\n"
                    "/dev/disk1 (internal, physical):\n")
                + heading
                + s("   2:                  Apple_HFS Time Machine            2.0 TB     disk1s2\n\n"
                    "/dev/disk2 (internal, physical):\n\n/dev/disk3 (internal, physical):\n"),
            { s("disk2"), s("disk3") } },
        { "one or two disks", s("/dev/disk0 (internal, physical):\n\n/dev/disk1 (internal, physical):"), {} },
        { "a disk after a synthesized one",
            s("/dev/disk0 (internal, physical):\n/dev/disk1 (synthesized):\n"
              "/dev/disk2 (internal, physical):"),
            { s("disk2") } },
        { "the filter ignored",
            s("/dev/disk4 (external, physical):\n/dev/disk5 (disk image):\n/dev/disk6 (internal, virtual):\n"
              "/dev/disk7 (internal, physical):"),
            { s("disk7") } },
        { "each once", s("/dev/disk3 (internal, physical):\n/dev/disk3 (internal, physical):"), { s("disk3") } },
        { "partitions and stores are no disks",
            s("   2:                 Apple_APFS Container disk4         499.9 GB   disk0s2\n"
              "                                 Physical Store disk2s2\n/dev/disk2s2 (internal, physical):"),
            {} },
        { "identifiers that are not disk and digits",
            s("/dev/disk2;reboot (internal, physical):\n/dev/disk$(reboot) (internal, physical):\n"
              "/dev/disk (internal, physical):\n/dev/disk٣ (internal, physical):\n/dev/DISK2 (internal, physical):\n"
              "/dev/disk2 x (internal, physical):\n/dev/disk2 (internal, physical): more"),
            {} },
        { "failed tool", {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Checks::furtherInternalDisks(c.listing), c.disks) << c.name;

    // The command builder tests the name again for itself and does not rely on the listing filter.
    // Anything but "disk" and digits gives an empty command, including a full device path and a
    // partition such as disk2s1.
    EXPECT_EQ(Checks::furtherDiskHealth(s("disk12")),
        s("diskutil info /dev/disk12 2>/dev/null | grep -E 'SMART Status|Solid State|Device / Media Name'"));
    for (const char* disk : { "", "disk", "disk2;reboot", "disk2 ", "disk٣", "/dev/disk2", "disk2s1", "Disk2" })
        EXPECT_EQ(Checks::furtherDiskHealth(s(disk)), QString()) << disk;
}

// A tower with four bays whose third disk fails: the check reads every disk and names
// the failing one first.
TEST(AutomaticChecks, StorageHealthReadsEveryInternalDiskOfTheStandInMac)
{
    // Has to exist before the check runs, so that the check's commands are answered from the
    // recording of this name.
    Testing::StandInMac mac(s("macpro-intel-four-disks"));
    // The failing disk leads, then the others in disk order. The indents show what was trimmed
    // together: disks 0 and 1 come as one output, so only the first loses its indent, while each
    // further disk is trimmed on its own and starts without one.
    EXPECT_EQ(Checks::performAutomatic(QLatin1String(RowIds::storageHealth)),
        (AutomaticCheckResult { review,
            s("Device / Media Name:       ST3000DM001-1CH166 •    SMART Status:              Failing •    "
              "Solid State:               No • Device / Media Name:       Samsung SSD 860 EVO 500GB •    "
              "SMART Status:              Verified •    Solid State:               Yes •    Device / Media Name:"
              "       WDC WD20EZRZ-00Z5HB0 •    SMART Status:              Verified •    Solid State:"
              "               No • Device / Media Name:       WDC WD10EZEX-08WN4A0 •    SMART Status:"
              "              Verified •    Solid State:               No") }));
    // Disks 0 and 1 are read before the listing is asked for, and only the disks it adds are read
    // after it.
    EXPECT_EQ(mac.calls(),
        (QStringList { s("diskutil info /dev/disk0"), s("diskutil info /dev/disk1"),
            s("diskutil list internal physical"), s("diskutil info /dev/disk2"), s("diskutil info /dev/disk3") }));
}

// A tower whose listing names 10,000 internal disks: a few dozen are read, one command
// each, and the row names the rest.
TEST(AutomaticChecks, StorageHealthReadsAFewDozenFurtherDisksAndNamesTheRest)
{
    // Serves here as a copy of the recording that can be written to: the test extends the listing
    // in its directory, and the StandInMac below then answers from there.
    Testing::SlowRecordedMac copy(s("macpro-intel-four-disks"), [](const QString&) { return 0.0; });
    // A recording is named after its command line, with underscores for the spaces.
    QFile listing(copy.path() + s("/diskutil_list_internal_physical.out"));
    ASSERT_TRUE(listing.open(QIODevice::Append));
    // The recording already lists disks 0 to 3, so 9996 more make 10,000.
    for (int disk = 4; disk < 10000; ++disk) {
        listing.write(QByteArray("\n/dev/disk") + QByteArray::number(disk)
            + " (internal, physical):\n   #:                       TYPE NAME                    SIZE       "
              "IDENTIFIER\n   0:      GUID_partition_scheme                        *1.0 TB     disk"
            + QByteArray::number(disk) + "\n");
    }
    listing.close();
    Testing::StandInMac mac(copy.path());

    const AutomaticCheckResult result = Checks::performAutomatic(QLatin1String(RowIds::storageHealth));
    EXPECT_EQ(result.status, review);
    // The failing disk 2 is among those read and still comes first.
    EXPECT_TRUE(result.detail.startsWith(s("Device / Media Name:       ST3000DM001-1CH166 •    SMART Status:")))
        << result.detail.toStdString();
    // Of the 10,000 disks, two are read by the first commands and furtherDisksRead more after the
    // listing; with a limit of 30, for instance, 9968 would be left. The text before the count is
    // the end of disk 3, because the test records no details for the disks it adds.
    EXPECT_TRUE(result.detail.endsWith(s("Solid State:               No • ")
        + QString::number(10000 - 2 - Checks::furtherDisksRead) + s(" further internal disks were not read.")))
        << result.detail.toStdString();
    const QStringList calls = mac.calls();
    // The three fixed calls are the details of disk 0, those of disk 1, and the listing.
    ASSERT_EQ(calls.size(), 3 + Checks::furtherDisksRead);
    EXPECT_EQ(calls.at(2), s("diskutil list internal physical"));
    // Further disks start at number 2, so the last of n is disk n + 1: three of them would be
    // disks 2, 3 and 4.
    EXPECT_EQ(calls.last(), s("diskutil info /dev/disk") + QString::number(Checks::furtherDisksRead + 1));
}

TEST(AutomaticChecks, SystemHealthReviewsOnlyARecordedWarning)
{
    // Holds the word "warning" twice, so the word alone must not lead to a review; the lines say
    // that none was recorded.
    const QString quiet = s("Note: No thermal warning level has been recorded\n"
                            "Note: No performance warning level has been recorded\n"
                            "Note: No CPU power status has been recorded");
    // Silence passes here with a sentence of its own, unlike in the storage checks, where no
    // output means review. Text without the word passes as it stands, with its tab kept in the
    // detail.
    expectCases({
        { "no warning recorded", [&] { return Checks::systemHealth(quiet); }, pass, Checks::joined(quiet) },
        { "nothing", [] { return Checks::systemHealth({}); }, pass, s("No thermal warning was reported.") },
        { "warning level", [] { return Checks::systemHealth(s("Thermal Warning Level: 70")); }, review,
            s("Thermal Warning Level: 70") },
        { "no word warning", [] { return Checks::systemHealth(s("CPU_Speed_Limit \t= 100")); }, pass,
            s("CPU_Speed_Limit \t= 100") },
    });
}

TEST(AutomaticChecks, BatteryHealthFromTheSnapshot)
{
    const QString summary = s("Overall: 91% • Apple maximum: 93% • Cycles: 212 • Condition: Normal");
    const QString cannot = s(" • Overall health cannot be calculated from available telemetry.");
    // Builds the judge for one case. The inner lambda captures by value because it is called long
    // after the arguments of the outer one are gone. A null overall becomes a null QString, which
    // leaves the entry out of the snapshot.
    const auto battery = [](const char* overall, const char* condition, const char* model = "MacBook Pro MKGR3LL/A") {
        return [=] {
            return Checks::batteryHealth(
                snapshotOf(s(model), batteryValues(overall ? s(overall) : QString(), s(condition))));
        };
    };
    // Without battery values the model decides: a MacBook, in any letter case, is reviewed, since
    // a missing reading does not prove a missing battery, while a desktop gets N/A. With values, a
    // pass needs an overall health of at least 80 and a condition of Normal or Good in any case.
    // So 80% and 80.0% pass, while 79% is reviewed, and so is 95% with a service condition. An
    // overall that is no finite number is reviewed with an added sentence; infinity would
    // otherwise clear the mark of 80.
    expectCases({
        { "no snapshot", [] { return Checks::batteryHealth(std::nullopt); }, review,
            s("Hardware inventory has not completed.") },
        { "laptop without section", [] { return Checks::batteryHealth(snapshotOf(s("MacBook Air"), std::nullopt)); },
            review, s("Battery metrics unavailable in this environment; do not certify as absent.") },
        { "lower-case laptop, empty section",
            [] { return Checks::batteryHealth(snapshotOf(s("macbook air"), QList<InventoryValue> {})); }, review,
            s("Battery metrics unavailable in this environment; do not certify as absent.") },
        { "desktop", [] { return Checks::batteryHealth(snapshotOf(s("Mac mini"), QList<InventoryValue> {})); }, na,
            s("Desktop Mac: no internal battery.") },
        { "healthy", battery("91%", "Normal"), pass, summary },
        { "80 passes", battery("80%", "Good"), pass,
            s("Overall: 80% • Apple maximum: 93% • Cycles: 212 • Condition: Good") },
        { "decimal", battery("80.0%", "normal"), pass,
            s("Overall: 80.0% • Apple maximum: 93% • Cycles: 212 • Condition: normal") },
        { "79 does not", battery("79%", "Normal"), review,
            s("Overall: 79% • Apple maximum: 93% • Cycles: 212 • Condition: Normal") },
        { "condition", battery("95%", "Service Recommended"), review,
            s("Overall: 95% • Apple maximum: 93% • Cycles: 212 • Condition: Service Recommended") },
        { "condition missing", battery("95%", ""), review,
            s("Overall: 95% • Apple maximum: 93% • Cycles: 212 • Condition: unavailable") },
        { "no overall", battery(nullptr, "Normal"), review,
            s("Overall: unavailable • Apple maximum: 93% • Cycles: 212 • Condition: Normal") + cannot },
        { "not a number", battery("Not reported", "Normal"), review,
            s("Overall: Not reported • Apple maximum: 93% • Cycles: 212 • Condition: Normal") + cannot },
        { "infinite", battery("inf%", "Normal"), review,
            s("Overall: inf% • Apple maximum: 93% • Cycles: 212 • Condition: Normal") + cannot },
        { "nan", battery("nan", "Normal"), review,
            s("Overall: nan • Apple maximum: 93% • Cycles: 212 • Condition: Normal") + cannot },
    });
}

TEST(AutomaticChecks, ActivationLockAndEnrollment)
{
    const QString enrolled = s("Enrolled via DEP: Yes\nMDM enrollment: Yes (User Approved)\n"
                               "MDM server: https://MDMSERVER:8443/mdm/ServerURL");
    const QString notEnrolled = s("Enrolled via DEP: No\nMDM enrollment: No");
    // The two checks treat silence differently: an unknown Activation Lock state is reviewed,
    // while an enrollment tool that says nothing passes if no volume holds profiles. A Yes on the
    // DEP line alone is enough for a review, in any letter case.
    expectCases({
        { "lock disabled", [] { return Checks::activationLock(s("Activation Lock Status: Disabled")); }, pass,
            s("Activation Lock Status: Disabled") },
        { "lock enabled", [] { return Checks::activationLock(s("Activation Lock Status: Enabled")); }, review,
            s("Activation Lock Status: Enabled • Verify owner removal before resale/redeployment.") },
        { "lock unknown", [] { return Checks::activationLock({}); }, review,
            s("Activation Lock state was not exposed in this environment.") },

        { "enrolled", [&] { return Checks::mdmEnrollment(enrolled, {}); }, review, Checks::joined(enrolled) },
        { "DEP only, any case", [] { return Checks::mdmEnrollment(s("enrolled via dep: yes"), {}); }, review,
            s("enrolled via dep: yes") },
        { "not enrolled", [&] { return Checks::mdmEnrollment(notEnrolled, {}); }, pass,
            s("Enrolled via DEP: No • MDM enrollment: No") },
        { "silent tool", [] { return Checks::mdmEnrollment({}, {}); }, pass, s("No MDM/ADE evidence was found.") },
        { "profiles on volumes",
            [&] {
                // Profile data on a volume outweighs a tool that answers No, and the detail then
                // names the volumes instead of quoting the tool.
                return Checks::mdmEnrollment(notEnrolled, { s("Macintosh HD"), s("Old Disk") });
            },
            review, s("Configuration profile data exists on mounted macOS volume(s): Macintosh HD, Old Disk.") },
    });
}

TEST(AutomaticChecks, VolumesWithConfigurationProfiles)
{
    QTemporaryDir volumes;
    ASSERT_TRUE(volumes.isValid());
    const QDir root(volumes.path());
    // The profiles are looked for under var/db as well as private/var/db; this volume has the
    // first layout and the next one the second.
    ASSERT_TRUE(root.mkpath(QStringLiteral("Macintosh HD/var/db/ConfigurationProfiles/Settings")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("Old Disk/private/var/db")));
    // A plain file, not a folder: it is enough that the name exists.
    QFile file(volumes.path() + QStringLiteral("/Old Disk/private/var/db/ConfigurationProfiles"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Has var/db but no profiles in it, so it must be missing from the result.
    ASSERT_TRUE(root.mkpath(QStringLiteral("Untitled/var/db")));
    // A hidden link to the first volume: neither the leading dot nor the link keeps it out of the
    // result.
    ASSERT_TRUE(
        QFile::link(volumes.path() + QStringLiteral("/Macintosh HD"), volumes.path() + QStringLiteral("/.link")));

    EXPECT_EQ(Checks::volumesWithConfigurationProfiles(volumes.path()),
        (QStringList { s(".link"), s("Macintosh HD"), s("Old Disk") }));
    // A folder that does not exist gives an empty list, the same as no volume with profiles.
    EXPECT_TRUE(Checks::volumesWithConfigurationProfiles(volumes.path() + QStringLiteral("/missing")).isEmpty());
}

TEST(AutomaticChecks, RadiosNetworkFingerprintAndSecurity)
{
    const QString customSip = s("System Integrity Protection status: unknown (Custom Configuration).\n\n"
                                "Configuration:\n\tKext Signing: enabled\n\tFilesystem Protections: disabled");
    // Bluetooth is confirmed by either of its two words in any letter case, but the network check
    // wants exactly "OK", so "ok" and "OK OK" are reviewed. Missing biometrics give N/A, because a
    // Mac may simply not have them, while missing Wi-Fi or Bluetooth is reviewed.
    expectCases({
        { "wi-fi", [] { return Checks::wirelessHardware(s("Hardware Port: Wi-Fi\nDevice: en0")); }, pass,
            s("Hardware Port: Wi-Fi • Device: en0") },
        { "no wi-fi", [] { return Checks::wirelessHardware({}); }, review, s("Wi-Fi hardware was not reported.") },
        { "bluetooth", [] { return Checks::bluetooth(s("Bluetooth:\n\n      Bluetooth Controller:")); }, pass,
            s("Bluetooth controller detected.") },
        { "controller only", [] { return Checks::bluetooth(s("CONTROLLER")); }, pass,
            s("Bluetooth controller detected.") },
        { "no bluetooth", [] { return Checks::bluetooth(s("garbage")); }, review,
            s("Bluetooth controller was not confirmed.") },
        { "online", [] { return Checks::network(s("OK")); }, pass, s("HTTPS connectivity verified.") },
        { "lower case", [] { return Checks::network(s("ok")); }, review, s("Internet connectivity check failed.") },
        { "more than OK", [] { return Checks::network(s("OK OK")); }, review,
            s("Internet connectivity check failed.") },
        { "offline", [] { return Checks::network({}); }, review, s("Internet connectivity check failed.") },
        { "biometrics", [] { return Checks::fingerprint(s("+-o AppleBiometricServices")); }, pass,
            s("Apple biometric hardware/service detected.") },
        { "no biometrics", [] { return Checks::fingerprint({}); }, na, s("No Apple biometric service was detected.") },

        { "both on",
            [] {
                // The short sentence appears only when both are on. In the other cases the detail
                // quotes both outputs, with "unknown" for one that is empty.
                return Checks::macSecurity(s("System Integrity Protection status: enabled."), s("assessments enabled"));
            },
            pass, s("SIP and Gatekeeper are enabled.") },
        { "SIP off",
            [] {
                return Checks::macSecurity(
                    s("System Integrity Protection status: disabled."), s("assessments enabled"));
            },
            review, s("System Integrity Protection status: disabled. • assessments enabled") },
        { "Gatekeeper off",
            [] {
                return Checks::macSecurity(
                    s("System Integrity Protection status: enabled."), s("assessments disabled"));
            },
            review, s("System Integrity Protection status: enabled. • assessments disabled") },
        // Lists sub-settings as "enabled" while protection is partly off.
        { "custom configuration", [&] { return Checks::macSecurity(customSip, s("assessments enabled")); }, review,
            Checks::joined(customSip) + s(" • assessments enabled") },
        { "enabled custom configuration",
            [] {
                // The status begins with "enabled", yet the words after it say that the protection
                // was customised, so the full stop right after "enabled" makes the difference to
                // the passing case.
                return Checks::macSecurity(
                    s("System Integrity Protection status: enabled (Custom Configuration)."), s("assessments enabled"));
            },
            review, s("System Integrity Protection status: enabled (Custom Configuration). • assessments enabled") },
        { "both silent", [] { return Checks::macSecurity({}, {}); }, review, s("SIP: unknown • Gatekeeper: unknown") },
        { "unknown id", [] { return Checks::performAutomatic(s(RowIds::keyboard)); }, review,
            s("No automatic test implementation.") },
    });
}

TEST(AutomaticChecks, GarbageNeverFailsOrCrashes)
{
    // 65,536 blank lines before the text, so that joining and searching also meet a large input.
    QString huge(1 << 16, QLatin1Char('\n'));
    huge += s("warning ∞ %%% enabled");
    // Includes control characters, a byte that is not valid UTF-8, half of a surrogate pair, a
    // negative zero and 1e309, which is beyond the range of a double.
    const QStringList garbage { s("\n\n\n"), s("%"), s("\x01\x02\xff"), QString(1, QChar(0xD800)), huge, s("-0"),
        s("1e309"), s("Overall health"), s("SMART Status:"), s(":::") };
    for (const QString& g : garbage) {
        // The same text goes in everywhere, even as a volume name, a model and a battery value.
        const QList<AutomaticCheckResult> results {
            Checks::cpu(g, g),
            Checks::memory(g),
            Checks::storage(g),
            Checks::storageHealth(g),
            Checks::systemHealth(g),
            Checks::activationLock(g),
            Checks::mdmEnrollment(g, { g }),
            Checks::wirelessHardware(g),
            Checks::bluetooth(g),
            Checks::network(g),
            Checks::fingerprint(g),
            Checks::macSecurity(g, g),
            Checks::batteryHealth(snapshotOf(g, batteryValues(g, g))),
        };
        // Only the status is checked, since the texts differ: unreadable output may pass, be
        // reviewed or be N/A, but it must not be reported as a failed part.
        for (const AutomaticCheckResult& r : results)
            EXPECT_NE(r.status, TestStatus::fail);
    }
}

// The fallbacks of the command lines themselves, through the real shell.
TEST(AutomaticChecks, CommandLinesFallBackThroughTheShell)
{
    QTemporaryDir recordings;
    ASSERT_TRUE(recordings.isValid());
    const auto record = [&](const char* call, const QByteArray& out, const char* status = nullptr) {
        const QString base = recordings.path() + QLatin1Char('/') + Testing::StandInMac::sanitizedName(s(call));
        QFile f(base + QStringLiteral(".out"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(out);
        if (status) {
            QFile st(base + QStringLiteral(".status"));
            ASSERT_TRUE(st.open(QIODevice::WriteOnly));
            st.write(status);
        }
    };
    // The first command fails, so the brand is taken from the Chip line of the hardware report.
    // Only the first Chip line counts, without the space and tab before its value.
    record("sysctl -n machdep.cpu.brand_string", "", "1");
    record("system_profiler SPHardwareDataType",
        "Hardware:\n\n    Hardware Overview:\n\n      Model Name: MacBook Air\n"
        "      Chip: \t Apple M1\n      Memory: 8 GB\n      Chip: second\n");
    // The filtered listing fails, so the plain one is asked for.
    record("diskutil list internal", "", "1");
    record("diskutil list", "/dev/disk2 (external, physical):\n   2:  Apple_APFS Container disk3   1.0 TB   disk2s2\n");
    // This command answers but names no Wi-Fi port, which must lead to the second command just as
    // a failure would.
    record("networksetup -listallhardwareports", "\nHardware Port: Ethernet\nDevice: en0\n");
    record("system_profiler SPAirPortDataType", "Wi-Fi:\n\n      Software Versions:\n          CoreWLAN: 16.0\n");
    // The tool denies enrollment, so the review below can only come from the profile folder on the
    // volume.
    record("profiles status -type enrollment", "Enrolled via DEP: No\nMDM enrollment: No\n");

    QTemporaryDir volumes;
    ASSERT_TRUE(QDir(volumes.path()).mkpath(QStringLiteral("Data/private/var/db/ConfigurationProfiles")));

    Testing::StandInMac mac(recordings.path());
    // No count is recorded for hw.logicalcpu, so the detail ends after the brand.
    EXPECT_EQ(Checks::performAutomatic(s(RowIds::cpu)), (AutomaticCheckResult { pass, s("Apple M1") }));
    EXPECT_EQ(Checks::performAutomatic(s(RowIds::storage)),
        (AutomaticCheckResult { pass, s("/dev/disk2 (external, physical):") }));
    // The blank line of the report stays as an empty entry between two bullets.
    EXPECT_EQ(Checks::performAutomatic(s(RowIds::wirelessHardware)),
        (AutomaticCheckResult { pass, s("Wi-Fi: •  •       Software Versions: •           CoreWLAN: 16.0") }));
    // The folder replaces the place where volumes are mounted, so the result does not depend on
    // the machine that runs the test.
    EXPECT_EQ(Checks::performAutomatic(s(RowIds::mdmEnrollment), std::nullopt, volumes.path()),
        (AutomaticCheckResult { review, s("Configuration profile data exists on mounted macOS volume(s): Data.") }));
    // The calls of all four checks in one list: each fallback comes straight after the command it
    // replaces, and the processor count is still asked for after the brand's fallback.
    EXPECT_EQ(mac.calls(),
        (QStringList { s("sysctl -n machdep.cpu.brand_string"), s("system_profiler SPHardwareDataType"),
            s("sysctl -n hw.logicalcpu"), s("diskutil list internal"), s("diskutil list"),
            s("networksetup -listallhardwareports"), s("system_profiler SPAirPortDataType"),
            s("profiles status -type enrollment") }));
}

// The rows of the tests table, the run and the runner all read the table.
TEST(AutomaticChecks, TheTableNamesEachCheckOnceAndOnlyBatteryHealthReadsTheSnapshot)
{
    QStringList ids;
    for (const Checks::Check& check : Checks::table()) {
        const QString id = QLatin1String(check.id);
        SCOPED_TRACE(check.id);
        EXPECT_FALSE(ids.contains(id));
        ids << id;
        // Compares addresses, not contents: find() must return the table's own entry, and table()
        // must give the same entries at every call.
        EXPECT_EQ(Checks::find(id), &check);
        EXPECT_FALSE(QLatin1String(check.title).isEmpty());
        EXPECT_EQ(Checks::readsSnapshot(id), id == QLatin1String(RowIds::batteryHealth));
    }
    // The keyboard row is interactive and has no entry, so a lookup gives null and must be tested
    // before use.
    EXPECT_EQ(Checks::find(s(RowIds::keyboard)), nullptr);
    EXPECT_FALSE(Checks::readsSnapshot(s(RowIds::keyboard)));

    // The snapshot's check runs no command: judged from what it is given.
    Testing::StandInMac mac(s("macbook-pro-m1pro"));
    EXPECT_EQ(Checks::performAutomatic(QLatin1String(RowIds::batteryHealth)),
        (AutomaticCheckResult { review, s("Hardware inventory has not completed.") }));
    EXPECT_TRUE(mac.calls().isEmpty());
}
