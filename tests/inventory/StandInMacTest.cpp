#include "inventory/CommandRunner.h"
#include "inventory/Shell.h"

#include "StandInMac.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using Testing::StandInMac;

namespace {

void record(const QString& dir, const QString& call, const QByteArray& out, int status = 0)
{
    const QString base = dir + "/" + StandInMac::sanitizedName(call);
    QFile f(base + ".out");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(out);
    if (status != 0) {
        QFile s(base + ".status");
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(QByteArray::number(status));
    }
}

} // namespace

TEST(StandInMac, BothRunnersSeeTheRecordedToolsThroughLoginShells)
{
    QTemporaryDir fixture;
    record(fixture.path(), "uname -m", "arm64\n");
    record(fixture.path(), "system_profiler SPHardwareDataType",
        "Hardware:\n\n    Hardware Overview:\n\n      Model Name: MacBook Pro\n"
        "      Serial Number (system): C02ZX1ABCDEF\n");
    record(fixture.path(), "sysctl -n machdep.cpu.brand_string", "", 1);

    StandInMac mac(fixture.path());
    EXPECT_EQ(CommandRunner::run("uname -m").stdoutText, "arm64");
    EXPECT_EQ(Shell::run("uname -m").second, "arm64");

    // Only the first command is recorded; awk splits its line at ": " and prints the part after
    // it.
    const QString serial = "system_profiler SPHardwareDataType | awk -F': ' '/Serial Number/{print $2}' | head -n 1";
    EXPECT_EQ(CommandRunner::run(serial).stdoutText, "C02ZX1ABCDEF");
    EXPECT_EQ(Shell::run(serial).second, "C02ZX1ABCDEF");
    EXPECT_EQ(CommandRunner::run("sysctl -n machdep.cpu.brand_string 2>/dev/null").status, 1);

    const auto missing = CommandRunner::run("pmset -g therm");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.stderrText.contains("no recording"));

    // One entry per runner, without pipes or redirections. The unrecorded pmset call is listed
    // too.
    EXPECT_EQ(mac.calls(),
        (QStringList { "uname -m", "uname -m", "system_profiler SPHardwareDataType",
            "system_profiler SPHardwareDataType", "sysctl -n machdep.cpu.brand_string", "pmset -g therm" }));
}

TEST(StandInMac, EnvironmentIsRestored)
{
    const QByteArray path = qgetenv("PATH");
    const QByteArray home = qgetenv("HOME");
    {
        QTemporaryDir fixture;
        StandInMac mac(fixture.path());
        EXPECT_NE(qgetenv("PATH"), path);
    }
    EXPECT_EQ(qgetenv("PATH"), path);
    EXPECT_EQ(qgetenv("HOME"), home);
    EXPECT_FALSE(qEnvironmentVariableIsSet("VARNELO_STANDIN_FIXTURE"));
}
