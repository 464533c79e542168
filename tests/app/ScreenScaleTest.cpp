// The program refuses, before any window opens, a screen scale at which Qt cannot draw it.
#include "Patience.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

TEST(ScreenScale, TheProgramRefusesAScaleBelowOneAtStartSayingWhy)
{
    // Both factors are exactly representable and below one, so the refusal does not hang on
    // rounding.
    for (const char* scale : { "0.75", "0.5" }) {
        SCOPED_TRACE(scale);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
        // Per-screen factors inherited from the caller would act together with the factor set
        // above, so they are removed to leave one known scale.
        environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VARNELO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(VarneloRecovery::Testing::patienceMs));
        ASSERT_TRUE(program.waitForFinished(VarneloRecovery::Testing::patienceMs)) << "the program did not refuse";
        // A normal exit with code 2 tells a deliberate refusal from a crash.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 2);
        const QString said = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(said.contains(QStringLiteral("cannot be used at a screen scale below 1"))) << said.toStdString();
        // The comma closes the number: for 0.5 the message must hold " is 0.5,", so a longer
        // number beginning the same way would not match.
        EXPECT_TRUE(said.contains(QStringLiteral(" is %1,").arg(QLatin1String(scale)))) << said.toStdString();
    }
}
