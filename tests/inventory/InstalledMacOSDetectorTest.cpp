/*
 * Checks how an installed macOS is found, validated and named, with a temporary directory standing
 * for the root of the disk. detect(false) has to read the root's own version file and turn to
 * sw_vers when that file is unusable, while detect(true) searches the mounted volumes and accepts
 * a single system. The helpers write version files below the temporary root, and tool answers go
 * into a second directory that StandInMac serves. StandInMac also logs the calls, so the tests can
 * tell which source was used and not just what came out.
 */
#include "inventory/InstalledMacOSDetector.h"

#include "StandInMac.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using Testing::StandInMac;

namespace {

// ASSERT_TRUE leaves just this helper, so a test goes on after a failed open, though it is marked
// as failed. The file is closed when f goes out of scope, so the content is on disk before a
// detector reads it.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// The version goes into the XML unescaped and untrimmed, which lets a test plant a value such as
// "15.1\n". Passing std::nullopt leaves out the build key altogether instead of writing an empty
// one.
QByteArray versionFile(const QByteArray& version, const std::optional<QByteArray>& build = "24B83")
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                      "\t<key>ProductName</key>\n\t<string>macOS</string>\n"
                      "\t<key>ProductVersion</key>\n\t<string>"
        + version + "</string>\n";
    if (build)
        body += "\t<key>ProductBuildVersion</key>\n\t<string>" + *build + "</string>\n";
    return body + "</dict>\n</plist>\n";
}

void installSystem(const QString& volume, const QByteArray& version, const std::optional<QByteArray>& build = "24B83")
{
    writeFile(volume + "/System/Library/CoreServices/SystemVersion.plist", versionFile(version, build));
}

// A stand-in Mac whose sw_vers and diskutil answer as given.
struct Tools {
    // Removed with its content when Tools is destroyed. The tests declare Tools before StandInMac,
    // so the answers outlive the object that serves them.
    QTemporaryDir dir;
    // The answer is found by file name, so the call must be spelled exactly as the tool will be
    // invoked, arguments included. Recording the same call again replaces the earlier answer.
    void record(const QString& call, const QByteArray& out)
    {
        writeFile(dir.path() + "/" + StandInMac::sanitizedName(call) + ".out", out);
    }
};

} // namespace

TEST(InstalledMacOSDetector, BootedReadsTheRootVersionFile)
{
    QTemporaryDir root;
    installSystem(root.path(), "15.1");
    Tools tools;
    StandInMac mac(tools.dir.path());
    const auto os = InstalledMacOSDetector(root.path()).detect(false);
    EXPECT_TRUE(os.detected);
    EXPECT_EQ(os.name, "Sequoia");
    EXPECT_EQ(os.version, "15.1");
    EXPECT_EQ(os.build, "24B83");
    EXPECT_EQ(os.source, "Booted installed macOS");
    EXPECT_EQ(os.displayName(), "macOS Sequoia 15.1");
    EXPECT_EQ(os.fullVersion(), "macOS Sequoia 15.1 (24B83)");
    // A readable version file settles the matter, so no tool may be started.
    EXPECT_TRUE(mac.calls().isEmpty());

    // Opening with WriteOnly truncates the file, so the build number written above is gone. A
    // missing build leaves the system detected and drops the parentheses from the full version.
    installSystem(root.path(), "15.1", std::nullopt);
    const auto noBuild = InstalledMacOSDetector(root.path()).detect(false);
    EXPECT_TRUE(noBuild.detected);
    EXPECT_EQ(noBuild.build, "");
    EXPECT_EQ(noBuild.fullVersion(), "macOS Sequoia 15.1");
}

TEST(InstalledMacOSDetector, BootedFallsBackToSwVersForAnUnusableVersionFile)
{
    Tools tools;
    tools.record("sw_vers -productVersion", "14.6.1\n");
    tools.record("sw_vers -buildVersion", "23G93\n");
    StandInMac mac(tools.dir.path());

    // Each value makes the whole file unusable: four parts, a trailing newline, a letter and an
    // empty text. The version and the build must then both come from sw_vers, so 24B83 from the
    // file may not appear beside 14.6.1.
    for (const QByteArray& bad : { QByteArray("15.1.1.2"), QByteArray("15.1\n"), QByteArray("15a"), QByteArray("") }) {
        QTemporaryDir root;
        installSystem(root.path(), bad);
        // The log runs on across rounds, so without this the second round would see four calls
        // instead of two.
        mac.clearCalls();
        const auto os = InstalledMacOSDetector(root.path()).detect(false);
        EXPECT_EQ(os.source, "Booted installed macOS (sw_vers)") << bad.constData();
        EXPECT_EQ(os.fullVersion(), "macOS Sonoma 14.6.1 (23G93)");
        EXPECT_EQ(mac.calls(), (QStringList { "sw_vers -productVersion", "sw_vers -buildVersion" }));
    }

    // XML that breaks off in the middle must lead to the same fallback as a bad value.
    QTemporaryDir garbled;
    writeFile(garbled.path() + "/System/Library/CoreServices/SystemVersion.plist", "<plist><dict><key>Product");
    EXPECT_EQ(InstalledMacOSDetector(garbled.path()).detect(false).version, "14.6.1");
}

TEST(InstalledMacOSDetector, BootedWithNothingReadable)
{
    QTemporaryDir root;
    Tools tools;
    // An empty answer from sw_vers counts as no version, which leaves the detector without a
    // source.
    tools.record("sw_vers -productVersion", "");
    StandInMac mac(tools.dir.path());
    const auto os = InstalledMacOSDetector(root.path()).detect(false);
    EXPECT_FALSE(os.detected);
    EXPECT_EQ(os.source, "No readable installed macOS version");
    EXPECT_EQ(os.name, "");
    EXPECT_EQ(os.displayName(), "Installed macOS not detected");
    EXPECT_EQ(os.fullVersion(), "Installed macOS not detected");
}

TEST(InstalledMacOSDetector, VersionsAndMarketingNames)
{
    // The major number picks the name, and for 10 the second part decides. Thus 10.16 is Big Sur
    // like 11, while "10" and "10.x" have no usable second part and get no name. Empty leading
    // parts are skipped and leading zeros ignored, so "..15.1" and "015.1" both read as 15. This
    // is looser than isValidVersion, which refuses a leading dot.
    const std::pair<QString, QString> names[] = {
        { "10.16", "Big Sur" },
        { "11.2", "Big Sur" },
        { "11", "Big Sur" },
        { "10.15.7", "Catalina" },
        { "10.14.5", "Mojave" },
        { "10.13", "High Sierra" },
        { "10.12.6", "Sierra" },
        { "10.11.6", "" },
        { "10", "" },
        { "12.7", "Monterey" },
        { "13.0", "Ventura" },
        { "14.6.1", "Sonoma" },
        { "15.1", "Sequoia" },
        { "16.0", "" },
        { "25.1", "" },
        { "26.0", "Tahoe" },
        { "26", "Tahoe" },
        { "9.2", "" },
        { "x.1", "" },
        { "", "" },
        { "..15.1", "Sequoia" },
        { "015.1", "Sequoia" },
        { "10.x", "" },
    };
    for (const auto& [version, name] : names)
        EXPECT_EQ(InstalledMacOSDetector::marketingName(version), name) << version.toStdString();

    // Without a marketing name the display name falls back to the bare number, with no double
    // blank where the name would stand.
    const InstalledMacOS elCapitan(true, InstalledMacOSDetector::marketingName("10.11.6"), "10.11.6", "", "x");
    EXPECT_EQ(elCapitan.displayName(), "macOS 10.11.6");
    EXPECT_EQ(InstalledMacOS(true, "", "", "", "x").fullVersion(), "macOS");

    // One to three parts are valid, and a part may use any numeric characters, not just ASCII
    // digits. The Roman numeral and the fraction show that letter-like and other numbers pass too.
    for (const QString& valid : { QString("15"), QString("15.1"), QString("10.15.7"), QString::fromUtf8("١٥.١"),
             QString::fromUtf8("十五.一"), QString::fromUtf8("Ⅻ.½") })
        EXPECT_TRUE(InstalledMacOSDetector::isValidVersion(valid)) << valid.toStdString();
    // The newline case needs care: in many regular expression dialects a closing $ also matches
    // before a final newline, which would let "15.1\n" through.
    for (const QString& invalid : { QString(""), QString("15.1.1.2"), QString(".15"), QString("15."), QString("15..1"),
             QString(" 15.1"), QString("15.1\n"), QString("15b"), QString("15,1") })
        EXPECT_FALSE(InstalledMacOSDetector::isValidVersion(invalid)) << invalid.toStdString();
}

TEST(InstalledMacOSDetector, RecoveryFindsExactlyOneMountedSystem)
{
    QTemporaryDir root;
    const QString volumes = root.path() + "/Volumes";
    // One detector serves the whole test, while volumes are added between the calls. Its answers
    // must therefore follow the directory as it is now and not a listing kept from an earlier
    // call.
    const InstalledMacOSDetector detector(root.path());

    QDir().mkpath(volumes);
    EXPECT_EQ(detector.detect(true).source,
        "Installed macOS unavailable. Mount or unlock its startup volume in Disk Utility.");

    // Ignored names, hidden entries, files and links back to the running system.
    for (const char* ignored : { "Recovery", "UPDATE", "Image Volume", "macOS Base System", "Preboot", "VM" })
        installSystem(volumes + "/" + ignored, "15.1");
    installSystem(volumes + "/.hidden", "15.1");
    writeFile(volumes + "/notes.txt", "not a volume");
    ASSERT_TRUE(QFile::link("/", volumes + "/Link To Slash"));
    // This makes the next link a real trap: it leads to a complete, valid system that has to be
    // left out because it is the detector's own root.
    installSystem(root.path(), "15.2"); // the running system itself
    ASSERT_TRUE(QFile::link(root.path(), volumes + "/Macintosh HD Link"));
    EXPECT_FALSE(detector.detect(true).detected);

    installSystem(volumes + "/Macintosh HD", "14.6.1", "23G93");
    const auto one = detector.detect(true);
    EXPECT_TRUE(one.detected);
    EXPECT_EQ(one.source, "Mounted system volume: Macintosh HD");
    EXPECT_EQ(one.fullVersion(), "macOS Sonoma 14.6.1 (23G93)");

    // The same volume under a second name counts once.
    ASSERT_TRUE(QFile::link(volumes + "/Macintosh HD", volumes + "/Alias"));
    // Counting names instead of places would find two systems here and report multiple
    // installations.
    EXPECT_TRUE(detector.detect(true).detected);
    // A trailing slash must not turn one given root into two either.
    EXPECT_TRUE(detector.detect(true, QStringList { volumes + "/Macintosh HD", volumes + "/Macintosh HD/" }).detected);

    // Version and build equal those of the first disk on purpose. Duplicates are recognised by
    // location, so two equal systems on two disks stay ambiguous.
    installSystem(volumes + "/Other Disk", "14.6.1", "23G93");
    const auto several = detector.detect(true);
    EXPECT_FALSE(several.detected);
    EXPECT_EQ(several.source, "Multiple mounted macOS installations; choose the correct startup volume");

    // Given roots replace the listing, even when empty.
    EXPECT_EQ(
        detector.detect(true, QStringList { volumes + "/Other Disk" }).source, "Mounted system volume: Other Disk");
    // Two systems are still mounted at this point, so an empty list has to mean "search nowhere"
    // and not "no list given".
    EXPECT_EQ(detector.detect(true, QStringList {}).source,
        "Installed macOS unavailable. Mount or unlock its startup volume in Disk Utility.");
}

TEST(InstalledMacOSDetector, RecoveryEnvironmentTest)
{
    Tools tools;
    StandInMac mac(tools.dir.path());

    // A fresh root in each round shows that any one of the three directories is enough by itself.
    for (const char* marker :
        { "System/Installation", "System/Library/CoreServices/Restore", "Volumes/Image Volume" }) {
        QTemporaryDir root;
        QDir().mkpath(root.path() + "/" + marker);
        mac.clearCalls();
        EXPECT_TRUE(InstalledMacOSDetector(root.path()).isRecoveryEnvironment()) << marker;
        EXPECT_TRUE(mac.calls().isEmpty()) << "diskutil runs only without a marker";
    }

    QTemporaryDir plain;
    const InstalledMacOSDetector detector(plain.path());
    // The volume name is compared without regard to case, and both the macOS and the OS X spelling
    // count. An ordinary volume name or an empty reply means a normal system.
    const std::pair<QByteArray, bool> replies[] = {
        { "   Device Identifier:         disk1s1\n   Volume Name:               macOS Base System\n"
          "   Mounted:                   Yes\n",
            true },
        { "   Volume Name:               MACOS BASE SYSTEM\n", true },
        { "   Volume Name:               OS X Base System\n", true },
        { "   Volume Name:               Macintosh HD\n   Mount Point:               /\n", false },
        { "", false },
    };
    for (const auto& [reply, recovery] : replies) {
        // The same detector gets a new reply each round, so it has to ask diskutil again every
        // time.
        tools.record("diskutil info /", reply);
        mac.clearCalls();
        EXPECT_EQ(detector.isRecoveryEnvironment(), recovery) << reply.constData();
        EXPECT_EQ(mac.calls(), QStringList { "diskutil info /" });
    }
}
