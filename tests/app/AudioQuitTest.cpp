// Ending the program while its microphone test starts a recording, records or plays one: the
// program is a process of its own (varnelo-quit-driver), against the tests' private sound
// server and with a temporary folder of the test's own.
#include "FakeGateway.h"
#include "Patience.h"
#include "SoundServerSupport.h"
#include "StandInMac.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;

namespace {

[[maybe_unused]] ::testing::Environment* const soundServer
    = ::testing::AddGlobalTestEnvironment(new SoundServerEnvironment);

struct QuitCase {
    const char* name;
    const char* scenario; // what the driver leaves under way
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class AudioQuit : public ::testing::TestWithParam<QuitCase> { };

// What the program printed that tells of work on something gone: a sanitizer's report, or
// a thread that a destroyed pool could not start.
bool reportsAFault(const QByteArray& errors)
{
    for (const char* sign : { "runtime error", "AddressSanitizer", "LeakSanitizer", "QThread::start" }) {
        if (errors.contains(sign))
            return true;
    }
    return false;
}

TEST_P(AudioQuit, EndsWithoutAFaultAndLeavesNoRecording)
{
    const QuitCase& c = GetParam();
    ASSERT_TRUE(soundServerUp());
    ASSERT_TRUE(useDefaultInput(PrivateSoundServer::sineSourceName));
    PrivateSoundServer* server = sharedSoundServer();
    RecordingFolder temporary;
    ASSERT_TRUE(temporary.isValid());
    StandInMac mac(QStringLiteral("macbook-pro-m1pro"));
    FakeGateway gateway;

    QProcess program;
    // The folder and the sound server through the variables it inherits.
    program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    program.start(QStringLiteral(VARNELO_QUIT_DRIVER),
        { QString::fromStdString(gateway.rootUrl()), QString::fromStdString(gateway.caFile()),
            mac.fixtureDir() + QStringLiteral("/root"), QString::fromLatin1(c.scenario) });
    ASSERT_TRUE(program.waitForStarted());
    QByteArray output;
    QByteArray errors;
    bool frozen = false;
    const auto reached = [&](const char* line) {
        output += program.readAllStandardOutput();
        errors += program.readAllStandardError();
        return output.contains(line) || program.state() == QProcess::NotRunning;
    };
    if (std::string(c.scenario) == "recordStarting") {
        // Record is pressed with the sound server too busy to answer: the start waits on it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reached("window\n"); }, 2 * patienceMs)) << "no window";
        ASSERT_TRUE(output.contains("window\n"))
            << "the driver ended with " << program.exitCode() << ": " << errors.toStdString();
        ASSERT_TRUE(frozen = server->freeze());
        program.write("record\n");
    }
    const bool ready = QTest::qWaitFor([&] { return reached("ready\n"); }, 2 * patienceMs);
    if (ready && output.contains("ready\n"))
        program.write("quit\n");
    const bool ended = QTest::qWaitFor(
        [&] {
            reached("");
            return program.state() == QProcess::NotRunning;
        },
        patienceMs);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    errors += program.readAllStandardError();
    // What the process left is looked at before the server goes on: nothing of it runs now.
    const QStringList left = recordingsIn(temporary.path());
    if (frozen)
        server->thaw();

    ASSERT_TRUE(output.contains("ready\n"))
        << "the driver ended with " << program.exitCode() << ": " << errors.toStdString();
    ASSERT_TRUE(ended) << "the program was still running after quit";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(reportsAFault(errors)) << errors.toStdString();
    EXPECT_EQ(left, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Program, AudioQuit,
    ::testing::Values(QuitCase { "quitWhileRecordStarts", "recordStarting" },
        QuitCase { "quitWhileRecording", "recording" }, QuitCase { "quitWhilePlaying", "playing" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
