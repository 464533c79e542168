// Ending the program while the export window waits on a request: the program is a process
// of its own (varnelo-quit-driver), started against the stand-in Mac and a loopback gateway
// that counts what it receives.
#include "DemoKelvane.h"
#include "FakeGateway.h"
#include "Patience.h"
#include "StandInMac.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace VarneloRecovery;

namespace {

struct QuitCase {
    const char* name;
    const char* scenario; // what the driver leaves under way
    const char* command; // how the technician ends the program
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class ProgramQuit : public ::testing::TestWithParam<QuitCase> { };

TEST_P(ProgramQuit, EndsTheProcessAndNothingIsSentAfterwards)
{
    const QuitCase& c = GetParam();
    Testing::StandInMac mac(QStringLiteral("macbook-pro-m1pro"));
    Demo::DemoKelvane kelvane; // outlives the gateway that answers with it
    Testing::FakeGateway gateway;
    gateway.setResponder([&](const Testing::RecordedRequest& request) { return kelvane.respond(request); });
    if (std::string(c.scenario) == "commit") {
        // The commit's first attempt draws a retry in five seconds.
        gateway.script(
            "POST", "/api/v1/units/commit", { Testing::FakeReply::bare(503).withHeader("Retry-After", "5") });
    } else {
        // The upload is accepted and never answered.
        Testing::FakeReply silent = Testing::FakeReply::json(200, "{}");
        silent.stallUntilStopped = true;
        gateway.script("POST", "/sheets", { silent });
    }

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VARNELO_QUIT_DRIVER),
        { QString::fromStdString(gateway.rootUrl()), QString::fromStdString(gateway.caFile()),
            mac.fixtureDir() + QStringLiteral("/root"), QString::fromLatin1(c.scenario) });
    ASSERT_TRUE(program.waitForStarted());
    QByteArray output;
    const auto ready = [&] {
        output += program.readAllStandardOutput();
        return output.contains("ready\n") || program.state() == QProcess::NotRunning;
    };
    // Launch, scan and sign-in take their time on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor(ready, 2 * Testing::patienceMs));
    ASSERT_TRUE(output.contains("ready\n")) << "the driver ended with " << program.exitCode();
    const std::string route = std::string(c.scenario) == "commit" ? "/api/v1/units/commit" : "/sheets";
    const auto posts = [&] {
        std::size_t count = 0;
        for (const auto& request : gateway.requests(route))
            count += request.method == "POST";
        return count;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts() == 1; }, Testing::patienceMs));

    const std::size_t sentBeforeTheEnd = gateway.requests().size();
    QElapsedTimer clock;
    clock.start();
    program.write(c.command);
    program.write("\n");
    const bool ended = program.waitForFinished(Testing::patienceMs);
    const qint64 endedAfterMs = clock.elapsed();
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the program was still running after " << c.command;
    std::cout << "[ measured ] ended " << endedAfterMs << " ms after " << c.command << std::endl;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Nothing was sent again, the commit's retry included.
    EXPECT_EQ(gateway.requests().size(), sentBeforeTheEnd);
    EXPECT_EQ(posts(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramQuit,
    ::testing::Values(QuitCase { "closeDuringACommitRetryWait", "commit", "close" },
        QuitCase { "closeDuringAnUpload", "upload", "close" }, QuitCase { "quitDuringAnUpload", "upload", "quit" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
