#include "app/core/HeaderIdentity.h"

#include "StandInMac.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using Testing::StandInMac;

TEST(HeaderIdentity, TitleDetailAndCaptionFallBackAsFieldsGoMissing)
{
    struct Case {
        const char* name;
        HeaderIdentity identity;
        QString title;
        QString detail;
        QString caption;
    };
    // detail() joins its parts with two spaces, a bullet and two spaces. An empty serial drops out
    // together with its separator, but an empty identifier or architecture stays as an empty part:
    // with nothing but "macOS" the text is two separators and then "macOS", hence the four spaces
    // between the bullets.
    const Case cases[] = {
        { "normal Mac", { "MacBook Pro", "MacBookPro18,3", "K9WQ7H2XJ4", "arm64", "macOS" }, "MacBook Pro",
            "MacBookPro18,3  \u2022  S/N K9WQ7H2XJ4  \u2022  arm64  \u2022  macOS", "K9WQ7H2XJ4" },
        { "Recovery environment", { "Mac mini", "Macmini8,1", "C07XK0TESTJY", "x86_64", "Recovery" }, "Mac mini",
            "Macmini8,1  \u2022  S/N C07XK0TESTJY  \u2022  x86_64  \u2022  Recovery", "C07XK0TESTJY" },
        { "no model name: the identifier titles", { "", "Macmini8,1", "C07XK0TESTJY", "x86_64", "macOS" }, "Macmini8,1",
            "Macmini8,1  \u2022  S/N C07XK0TESTJY  \u2022  x86_64  \u2022  macOS", "C07XK0TESTJY" },
        { "no name, no identifier: the empty identifier keeps its place", { "", "", "K9WQ7H2XJ4", "arm64", "macOS" },
            "Mac", "  \u2022  S/N K9WQ7H2XJ4  \u2022  arm64  \u2022  macOS", "K9WQ7H2XJ4" },
        { "no serial: no S/N part", { "MacBook Air", "MacBookAir10,1", "", "arm64", "macOS" }, "MacBook Air",
            "MacBookAir10,1  \u2022  arm64  \u2022  macOS", "Serial unavailable" },
        { "nothing but the environment", { "", "", "", "", "macOS" }, "Mac", "  \u2022    \u2022  macOS",
            "Serial unavailable" },
        { "a serial outside ASCII is still shown", { "Mac mini", "Macmini8,1", "C07\u0416K0", "x86_64", "macOS" },
            "Mac mini", "Macmini8,1  \u2022  S/N C07\u0416K0  \u2022  x86_64  \u2022  macOS", "C07\u0416K0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.identity.title(), c.title);
        EXPECT_EQ(c.identity.detail(), c.detail);
        EXPECT_EQ(c.identity.serialCaption(), c.caption);
    }
}

TEST(HeaderIdentity, RecoveryIsAnyOfTheThreeMarkersBelowTheRoot)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    EXPECT_FALSE(HeaderIdentity::isRecoveryEnvironment(root.path()));
    // A volume named like a base-system image is not one of the markers.
    ASSERT_TRUE(dir.mkpath(QStringLiteral("Volumes/macOS Base System")));
    // The parent of the Restore marker must not count by itself; what matters is the entry inside
    // it.
    ASSERT_TRUE(dir.mkpath(QStringLiteral("System/Library/CoreServices")));
    EXPECT_FALSE(HeaderIdentity::isRecoveryEnvironment(root.path()));

    for (const char* marker :
        { "System/Installation", "System/Library/CoreServices/Restore", "Volumes/Image Volume" }) {
        SCOPED_TRACE(marker);
        ASSERT_TRUE(dir.mkpath(QLatin1String(marker)));
        EXPECT_TRUE(HeaderIdentity::isRecoveryEnvironment(root.path()));
        // Takes the marker away again so that the next one is tried alone. rmdir removes just the
        // last folder of the path, so the parents stay for the plain file created at the end.
        ASSERT_TRUE(dir.rmdir(QLatin1String(marker)));
        EXPECT_FALSE(HeaderIdentity::isRecoveryEnvironment(root.path()));
    }
    // A plain file counts as well as a folder.
    QFile file(dir.filePath(QStringLiteral("System/Installation")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(HeaderIdentity::isRecoveryEnvironment(root.path()));
}

TEST(HeaderIdentity, ProbesRunTheirExactCommandLines)
{
    // In these raw strings \t stays a backslash and a t, which awk itself reads as a tab.
    // Splitting at colons turns "Model Name: MacBook Pro" into a second field " MacBook Pro", gsub
    // strips the leading blanks, and exit stops after the first match.
    EXPECT_EQ(HeaderIdentity::modelNameCommand,
        QStringLiteral(
            R"(system_profiler SPHardwareDataType 2>/dev/null | awk -F: '/Model Name/{gsub(/^[ \t]+/,"",$2); print $2; exit}')"));
    EXPECT_EQ(HeaderIdentity::modelIdentifierCommand,
        QStringLiteral(
            R"(system_profiler SPHardwareDataType 2>/dev/null | awk -F: '/Model Identifier/{gsub(/^[ \t]+/,"",$2); print $2; exit}')"));
    EXPECT_EQ(HeaderIdentity::serialCommand,
        QStringLiteral(
            R"(system_profiler SPHardwareDataType 2>/dev/null | awk -F: '/Serial Number/{gsub(/^[ \t]+/,"",$2); print $2; exit}')"));
    EXPECT_EQ(HeaderIdentity::architectureCommand, QStringLiteral("uname -m"));
}

TEST(HeaderIdentity, FetchReadsTheRecordedMacs)
{
    struct Case {
        const char* model;
        HeaderIdentity expected;
    };
    const Case cases[] = {
        { "macbook-pro-m1pro", { "MacBook Pro", "MacBookPro18,3", "K9WQ7H2XJ4", "arm64", "macOS" } },
        { "macmini-intel", { "Mac mini", "Macmini8,1", "C07XK0TESTJY", "x86_64", "macOS" } },
        // Blank model name, a serial outside ASCII and a failing uname, whose message
        // is what the architecture probe prints.
        { "broken-tools", { "", "Macmini8,1", "C07\u0416K0TESTJY", "uname: cannot get system name", "macOS" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        StandInMac mac(QLatin1String(c.model));
        EXPECT_EQ(HeaderIdentity::fetch(mac.fixtureDir() + QStringLiteral("/root")), c.expected);
        // system_profiler runs once for each of the three hardware fields instead of sharing one
        // output, so the same call is expected three times before uname.
        const QStringList expectedCalls = { "system_profiler SPHardwareDataType", "system_profiler SPHardwareDataType",
            "system_profiler SPHardwareDataType", "uname -m" };
        EXPECT_EQ(mac.calls(), expectedCalls);
    }

    // The same recorded Mac was labelled "macOS" above. Only the root differs here, so the label
    // has to come from the folders below it and not from the probes.
    StandInMac mac(QStringLiteral("macbook-pro-m1pro"));
    QTemporaryDir recovery;
    ASSERT_TRUE(QDir(recovery.path()).mkpath(QStringLiteral("Volumes/Image Volume")));
    EXPECT_EQ(HeaderIdentity::fetch(recovery.path()).environmentLabel, QStringLiteral("Recovery"));
}
