// The demo gateway program itself, as scripts/run.sh starts it.
#include "FakeGateway.h"
#include "Patience.h"
#include "TestCertificates.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace VarneloRecovery::Testing;

namespace {

TEST(FakeGatewayTool, APortInUseIsNamedOnceWithTheReason)
{
    QTemporaryDir folder;
    const TestCertificates certificates = TestCertificates::make(folder.path().toStdString());
    // Declared before the tool and alive until the test ends, so the port stays taken for the
    // tool's whole run.
    FakeGateway holder; // an earlier gateway on the port
    const QString port = QString::number(holder.port());

    QProcess tool;
    tool.start(QStringLiteral(VARNELO_FAKE_GATEWAY_EXE),
        { QStringLiteral("--port"), port, QStringLiteral("--cert"), QString::fromStdString(certificates.certFile),
            QStringLiteral("--key"), QString::fromStdString(certificates.keyFile) });
    // An exit code means something only once the process has ended, so a timeout stops the test
    // here.
    ASSERT_TRUE(tool.waitForFinished(VarneloRecovery::Testing::patienceMs));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_EQ(tool.readAllStandardOutput().toStdString(), "");
    // Comparing the whole of stderr makes a second line, or the reason said twice, fail the test.
    EXPECT_EQ(tool.readAllStandardError().toStdString(),
        "fake-gateway: cannot listen on 127.0.0.1:" + port.toStdString() + ": Address already in use\n");
}

} // namespace
