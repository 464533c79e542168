#include "app/Spinner.h"
#include "app/VarneloRecoveryApp.h"
#include "app/core/AutomaticChecks.h"
#include "records/RowIds.h"

#include "AppTestSupport.h"
#include "Patience.h"
#include "StandInMac.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace VarneloRecovery;
namespace Checks = VarneloRecovery::AutomaticChecks;

namespace {

// Decodes as UTF-8 because the expected details hold the bullet "•", which takes three bytes. Read
// as Latin-1 it would become three characters and no joined detail would match.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// What a row must show after the run. The tables fill it for the rows judged from commands, and
// the test fills it itself for battery health.
struct Row {
    TestStatus status;
    QString detail;
};

// One recorded Mac with its expected outcome. The rows must stand in the app's order, leaving out
// battery health and the interactive rows, because the test walks them with a single index that
// only moves forward.
struct Recorded {
    const char* model;
    // The twelve rows judged from commands; battery health is judged from the snapshot.
    QList<std::pair<const char*, Row>> rows;
    // The commands in the order the run must make them. The list need not be complete, since
    // inOrder passes over calls it does not expect.
    QStringList calls;
};

// The three outcomes the recordings expect. None expects a fail: even a disk whose SMART status
// reads "Failing" is put up for review.
const TestStatus pass = TestStatus::pass;
const TestStatus review = TestStatus::review;
const TestStatus na = TestStatus::na;

// furtherDisks: the disks beyond disk0 and disk1 that the internal physical listing names.
QStringList callsWith(const QStringList& cpu, const QStringList& storage, const QStringList& wireless,
    const QStringList& furtherDisks = {})
{
    // The first two disks are asked about before the internal physical listing, so their calls
    // stand ahead of it whatever the listing names.
    QStringList storageHealth { s("diskutil info /dev/disk0"), s("diskutil info /dev/disk1"),
        s("diskutil list internal physical") };
    // Disks known from the listing follow it. With disk2 and disk3 the order is info disk0, info
    // disk1, the listing, info disk2, info disk3.
    for (const QString& disk : furtherDisks)
        storageHealth << s("diskutil info /dev/") + disk;
    // The order here follows the order of the rows, from processor to security. With one command
    // each for cpu, storage and wireless the list has 16 calls; two further disks make it 18.
    // Those three are parameters because a recording may need a second command there, as
    // brokenTools does.
    return cpu + QStringList { s("sysctl -n hw.logicalcpu"), s("sysctl -n hw.memsize") } + storage + storageHealth
        + QStringList { s("pmset -g therm"), s("system_profiler SPHardwareDataType"),
              s("profiles status -type enrollment") }
    + wireless
        + QStringList { s("system_profiler SPBluetoothDataType"),
              s("curl -fsSI --connect-timeout 5 --max-time 10 https://www.apple.com/library/test/success.html"),
              s("ioreg -r -c AppleBiometricServices -l"), s("csrutil status"), s("spctl --status") };
}

// Must stay above the recordings that copy it: objects at namespace scope in one file are
// initialised from top to bottom, so a table placed earlier would copy a string not yet
// constructed.
const QString notEnrolled = s("Enrolled via DEP: No • MDM enrollment: No");

// The one recording where the fingerprint row passes. Its storage health detail joins three lines
// for each of two disks, and the runs of spaces inside them are part of the comparison.
const Recorded macBookPro {
    "macbook-pro-m1pro",
    { { RowIds::cpu, { pass, s("Apple M1 Pro • 8 logical CPUs") } },
        { RowIds::memory, { pass, s("16.0 GB installed") } },
        { RowIds::storage, { pass, s("/dev/disk0 (internal, physical):") } },
        { RowIds::storageHealth,
            { pass,
                s("Device / Media Name:       APPLE SSD AP0512R •    SMART Status:              Verified •    "
                  "Solid State:               Yes •    Device / Media Name:       AppleAPFSMedia •    SMART Status:"
                  "              Verified •    Solid State:               Yes") } },
        { RowIds::systemHealth,
            { pass,
                s("Note: No thermal warning level has been recorded • Note: No performance warning level has been "
                  "recorded • Note: No CPU power status has been recorded") } },
        { RowIds::activationLock, { pass, s("Activation Lock Status: Disabled") } },
        { RowIds::mdmEnrollment, { pass, notEnrolled } },
        { RowIds::wirelessHardware,
            { pass, s("Hardware Port: Wi-Fi • Device: en0 • Ethernet Address: a4:83:e7:5c:21:9f") } },
        { RowIds::bluetooth, { pass, s("Bluetooth controller detected.") } },
        { RowIds::network, { pass, s("HTTPS connectivity verified.") } },
        { RowIds::fingerprint, { pass, s("Apple biometric hardware/service detected.") } },
        { RowIds::macSecurity, { pass, s("SIP and Gatekeeper are enabled.") } } },
    callsWith({ s("sysctl -n machdep.cpu.brand_string") }, { s("diskutil list internal") },
        { s("networksetup -listallhardwareports") }),
};

// Here the connection check fails while the rows after it are still judged, so one failed command
// must not end the run. The tabs inside the thermal detail are expected as they stand.
const Recorded macMini {
    "macmini-intel",
    { { RowIds::cpu, { pass, s("Intel(R) Core(TM) i7-8700B CPU @ 3.20GHz • 12 logical CPUs") } },
        { RowIds::memory, { pass, s("32.0 GB installed") } },
        { RowIds::storage, { pass, s("/dev/disk0 (internal, physical):") } },
        { RowIds::storageHealth,
            { pass,
                s("Device / Media Name:       APPLE SSD AP0512M •    SMART Status:              Verified •    "
                  "Solid State:               Yes •    Device / Media Name:       APPLE SSD AP0512M •    SMART Status:"
                  "              Verified •    Solid State:               Yes") } },
        { RowIds::systemHealth,
            { pass,
                s("Note: No thermal warning level has been recorded • Note: No performance warning level has been "
                  "recorded • 2024-12-16 10:00:00 +0000 CPU Power notify • \tCPU_Scheduler_Limit \t= 100 • "
                  "\tCPU_Available_CPUs \t= 12 • \tCPU_Speed_Limit \t= 100") } },
        { RowIds::activationLock, { pass, s("Activation Lock Status: Disabled") } },
        { RowIds::mdmEnrollment, { pass, notEnrolled } },
        { RowIds::wirelessHardware,
            { pass, s("Hardware Port: Wi-Fi • Device: en1 • Ethernet Address: aa:aa:aa:aa:aa:01") } },
        { RowIds::bluetooth, { pass, s("Bluetooth controller detected.") } },
        { RowIds::network, { review, s("Internet connectivity check failed.") } },
        { RowIds::fingerprint, { na, s("No Apple biometric service was detected.") } },
        { RowIds::macSecurity, { pass, s("SIP and Gatekeeper are enabled.") } } },
    callsWith({ s("sysctl -n machdep.cpu.brand_string") }, { s("diskutil list internal") },
        { s("networksetup -listallhardwareports") }),
};

// A Fusion Drive iMac whose hard disk, the second disk, reports SMART "Failing".
const Recorded iMacFailingDisk {
    "imac-intel-failing-disk",
    { { RowIds::cpu, { pass, s("Intel(R) Core(TM) i5-9600K CPU @ 3.70GHz • 6 logical CPUs") } },
        { RowIds::memory, { pass, s("16.0 GB installed") } },
        { RowIds::storage, { pass, s("/dev/disk0 (internal, physical):") } },
        { RowIds::storageHealth,
            { review,
                s("Device / Media Name:       APPLE HDD ST2000DM001 •    SMART Status:              Failing •    "
                  "Solid State:               No • Device / Media Name:       APPLE SSD AP0128M •    SMART Status:"
                  "              Verified •    Solid State:               Yes") } },
        { RowIds::systemHealth,
            { pass,
                s("Note: No thermal warning level has been recorded • Note: No performance warning level has been "
                  "recorded • 2024-12-16 09:41:12 +0000 CPU Power notify • \tCPU_Scheduler_Limit \t= 100 • "
                  "\tCPU_Available_CPUs \t= 6 • \tCPU_Speed_Limit \t= 100") } },
        // Without a T2 chip the hardware overview has no Activation Lock line.
        { RowIds::activationLock, { review, s("Activation Lock state was not exposed in this environment.") } },
        { RowIds::mdmEnrollment, { pass, notEnrolled } },
        { RowIds::wirelessHardware,
            { pass, s("Hardware Port: Wi-Fi • Device: en1 • Ethernet Address: aa:aa:aa:aa:aa:01") } },
        { RowIds::bluetooth, { pass, s("Bluetooth controller detected.") } },
        { RowIds::network, { pass, s("HTTPS connectivity verified.") } },
        { RowIds::fingerprint, { na, s("No Apple biometric service was detected.") } },
        { RowIds::macSecurity, { pass, s("SIP and Gatekeeper are enabled.") } } },
    callsWith({ s("sysctl -n machdep.cpu.brand_string") }, { s("diskutil list internal") },
        { s("networksetup -listallhardwareports") }),
};

// A tower with four drive bays whose third disk, a hard disk, reports SMART "Failing".
const Recorded macProFourDisks {
    "macpro-intel-four-disks",
    { { RowIds::cpu, { pass, s("Intel(R) Xeon(R) CPU           X5675  @ 3.07GHz • 24 logical CPUs") } },
        { RowIds::memory, { pass, s("32.0 GB installed") } },
        { RowIds::storage, { pass, s("/dev/disk0 (internal, physical):") } },
        { RowIds::storageHealth,
            { review,
                s("Device / Media Name:       ST3000DM001-1CH166 •    SMART Status:              Failing •    "
                  "Solid State:               No • Device / Media Name:       Samsung SSD 860 EVO 500GB •    "
                  "SMART Status:              Verified •    Solid State:               Yes •    Device / Media "
                  "Name:       WDC WD20EZRZ-00Z5HB0 •    SMART Status:              Verified •    Solid State:"
                  "               No • Device / Media Name:       WDC WD10EZEX-08WN4A0 •    SMART Status:"
                  "              Verified •    Solid State:               No") } },
        { RowIds::systemHealth,
            { pass,
                s("Note: No thermal warning level has been recorded • Note: No performance warning level has been "
                  "recorded • 2024-12-16 08:12:40 +0000 CPU Power notify • \tCPU_Scheduler_Limit \t= 100 • "
                  "\tCPU_Available_CPUs \t= 24 • \tCPU_Speed_Limit \t= 100") } },
        { RowIds::activationLock, { review, s("Activation Lock state was not exposed in this environment.") } },
        { RowIds::mdmEnrollment, { pass, notEnrolled } },
        { RowIds::wirelessHardware,
            { pass, s("Hardware Port: Wi-Fi • Device: en2 • Ethernet Address: aa:aa:aa:aa:bb:02") } },
        { RowIds::bluetooth, { pass, s("Bluetooth controller detected.") } },
        { RowIds::network, { pass, s("HTTPS connectivity verified.") } },
        { RowIds::fingerprint, { na, s("No Apple biometric service was detected.") } },
        { RowIds::macSecurity, { pass, s("SIP and Gatekeeper are enabled.") } } },
    callsWith({ s("sysctl -n machdep.cpu.brand_string") }, { s("diskutil list internal") },
        { s("networksetup -listallhardwareports") }, { s("disk2"), s("disk3") }),
};

// Tools that give little usable output. The cpu, storage and wireless checks each expect a second
// command, which brings the list to 19 calls, with the hardware overview in it twice. Missing
// evidence does not always mean review: system health and MDM enrollment pass when nothing was
// reported, and fingerprint is not applicable. "Not verified" must be judged review although it
// contains the word "verified".
const Recorded brokenTools {
    "broken-tools",
    { { RowIds::cpu, { review, s("Processor identity could not be read.") } },
        { RowIds::memory, { review, s("Installed memory could not be read.") } },
        { RowIds::storage, { review, s("Internal storage was not clearly identified.") } },
        { RowIds::storageHealth,
            { review,
                s("Device / Media Name:       APPLE SSD AP0512Q •    SMART Status:              Not verified •    "
                  "Solid State:               Yes") } },
        { RowIds::systemHealth, { pass, s("No thermal warning was reported.") } },
        // Its hardware overview (also read by the header) does report the lock state.
        { RowIds::activationLock, { pass, s("Activation Lock Status: Disabled") } },
        { RowIds::mdmEnrollment, { pass, s("No MDM/ADE evidence was found.") } },
        { RowIds::wirelessHardware, { review, s("Wi-Fi hardware was not reported.") } },
        { RowIds::bluetooth, { review, s("Bluetooth controller was not confirmed.") } },
        { RowIds::network, { review, s("Internet connectivity check failed.") } },
        { RowIds::fingerprint, { na, s("No Apple biometric service was detected.") } },
        { RowIds::macSecurity, { review, s("SIP: unknown • spctl: internal error") } } },
    callsWith({ s("sysctl -n machdep.cpu.brand_string"), s("system_profiler SPHardwareDataType") },
        { s("diskutil list internal"), s("diskutil list") },
        { s("networksetup -listallhardwareports"), s("system_profiler SPAirPortDataType") }),
};

// Whether the calls hold these, in this order (other launch work may call tools in between).
bool inOrder(const QStringList& calls, const QStringList& expected)
{
    // Index of the next expected call, and so also the number matched so far.
    qsizetype at = 0;
    for (const QString& call : calls) {
        // Each call can match one expected entry at most, so a command listed twice must be called
        // twice. Calls a, x, b against a, b move the index 0, 1, 1, 2. The size is tested first
        // because calls may go on after the last match, when there is no entry left to read.
        if (at < expected.size() && call == expected.at(at))
            ++at;
    }
    // A missing or swapped call leaves the index short: b, a against a, b ends at 1 of 2. An empty
    // expectation matches any calls.
    return at == expected.size();
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Recorded. Without it a failing case would show its parameter as raw bytes.
void PrintTo(const Recorded& recorded, std::ostream* out) { *out << recorded.model; }

class AutomaticRun : public ::testing::TestWithParam<Recorded> { };

} // namespace

// Three sources supply the expectations: interactive rows are held to copies taken before the
// press, battery health to the check called directly, and the other rows to the recording.
TEST_P(AutomaticRun, JudgesEveryAutomaticRowThroughTheRecordedTools)
{
    const Recorded& mac = GetParam();
    if (!Checks::volumesWithConfigurationProfiles().isEmpty())
        GTEST_SKIP() << "this computer has configuration profiles under /Volumes";
    // Declared before the app so that it is in place for the launch and, as locals are destroyed
    // in reverse order, outlives the app. The same holds for the gateway.
    Testing::StandInMac standIn(QString::fromLatin1(mac.model));
    Testing::FakeGateway gateway; // answers the launch connection check on loopback
    VarneloRecoveryApp app { Testing::gatewayConfigFor(gateway) };
    app.applicationDidFinishLaunching();
    QWidget* window = app.window();
    auto* button = window->findChild<QPushButton*>(QStringLiteral("runAutomaticButton"));
    auto* spinner = window->findChild<Spinner*>(QStringLiteral("progress"));
    // Both are looked up by object name and type, and either is null if one of these changes.
    // Stopping here keeps the lines below from using a null pointer.
    ASSERT_TRUE(button && spinner);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(spinner->isAnimating());

    // The run the launch starts once the scan has its snapshot ends first: the calls below
    // are then the button's run alone.
    ASSERT_TRUE(Testing::waitForLaunch(app));
    // Holds copies of the values, not the record pointers: a kept pointer would show the row as it
    // is after the run, and comparing it with itself would prove nothing.
    QList<std::pair<TestStatus, QString>> interactive;
    for (const TestRecordPtr& row : app.tests()) {
        if (row->kind == TestKind::interactive)
            interactive << std::pair(row->status, row->detail);
    }

    // The launch run may have made the same commands, and left in the list they could satisfy the
    // order check even if the button's run made none.
    standIn.clearCalls();
    button->click();
    // Checked before the event loop turns again, so the click itself must switch the controls. It
    // also gives the wait below its meaning: a button that was never disabled would end that wait
    // at once.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(spinner->isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, Testing::patienceMs));
    EXPECT_FALSE(spinner->isAnimating());

    // Index of the next row in the recording. It and interactiveAt advance separately, as the
    // app's list mixes both kinds of row.
    int expected = 0;
    qsizetype interactiveAt = 0;
    for (const TestRecordPtr& test : app.tests()) {
        if (test->kind == TestKind::interactive) {
            // The interactive rows keep what they had.
            ASSERT_LT(interactiveAt, interactive.size());
            EXPECT_EQ(test->status, interactive.at(interactiveAt).first) << test->id.toStdString();
            // The index moves on here and not in the status comparison above, so both read the
            // same copy.
            EXPECT_EQ(test->detail, interactive.at(interactiveAt++).second) << test->id.toStdString();
            continue;
        }
        Row want;
        if (test->id == QLatin1String(RowIds::batteryHealth)) {
            // The expectation comes from the same check the app has, so this shows that its result
            // reached the row, not that the judgement is right.
            const AutomaticCheckResult battery = Checks::batteryHealth(app.hardwareSnapshot());
            want = { battery.status, battery.detail };
        } else {
            // Stops at a judged row beyond the end of the recording, before it is read out of
            // range.
            ASSERT_LT(expected, mac.rows.size());
            // A row added or moved in the app stops the test here by its id, instead of failing
            // each later comparison against the wrong entry.
            ASSERT_EQ(test->id, QString::fromLatin1(mac.rows.at(expected).first));
            want = mac.rows.at(expected++).second;
        }
        EXPECT_EQ(rawValue(test->status), rawValue(want.status)) << test->id.toStdString();
        EXPECT_EQ(test->detail.toStdString(), want.detail.toStdString()) << test->id.toStdString();
    }
    // The loop catches surplus rows; this catches recorded rows the app never showed.
    EXPECT_EQ(expected, mac.rows.size()) << "every judged row of the recording was reached";
    EXPECT_TRUE(inOrder(standIn.calls(), mac.calls)) << standIn.calls().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(StandInMacs, AutomaticRun,
    ::testing::Values(macBookPro, macMini, iMacFailingDisk, macProFourDisks, brokenTools), [](const auto& info) {
        // GoogleTest allows no hyphens in a case name, so "macbook-pro-m1pro" becomes
        // "macbookprom1pro".
        std::string name = info.param.model;
        std::erase(name, '-');
        return name;
    });
