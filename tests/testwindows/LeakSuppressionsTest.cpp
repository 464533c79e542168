// The sanitizer run's leak suppressions ignore the libraries' own leaks, never ours: a
// program that leaks in a slot connected to a Qt Multimedia signal, beside Qt Multimedia's,
// GStreamer's, GLib's and libpulse's own leaks, is told of exactly its own.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

TEST(LeakSuppressions, ALeakInOurSlotIsReportedAndTheLibrariesOwnAreNot)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "only the sanitizer build checks for leaks";
#else
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=1"));
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("suppressions=" VARNELO_LSAN_SUPPRESSIONS ":print_suppressions=0"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VARNELO_SLOT_LEAK_EXE), {});
    ASSERT_TRUE(program.waitForFinished(180'000));
    const QString report = QString::fromLocal8Bit(program.readAllStandardError());

    EXPECT_NE(program.exitCode(), 0) << "no leak was reported";
    EXPECT_TRUE(report.contains(QStringLiteral("Direct leak of 4242 byte(s) in 1 object(s)"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("leakInTheSlot"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("SUMMARY: AddressSanitizer: 4242 byte(s) leaked in 1 allocation(s).")))
        << report.toStdString();
#endif
}
