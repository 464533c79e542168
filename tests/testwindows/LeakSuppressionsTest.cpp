// The sanitizer run's leak suppressions ignore the libraries' own leaks, never ours: a
// program that leaks in a slot connected to a Qt Multimedia signal and drops a copy GLib made
// for it, beside Qt Multimedia's, GStreamer's, GLib's and libpulse's own leaks, is told of
// exactly its own two.
#include "Patience.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

TEST(LeakSuppressions, ALeakInOurSlotIsReportedAndTheLibrariesOwnAreNot)
{
#if !defined(__SANITIZE_ADDRESS__) || defined(Q_OS_MACOS)
    GTEST_SKIP() << "only the sanitizer build on Linux checks for leaks";
#else
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=1:fast_unwind_on_malloc=0"));
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("suppressions=" VARNELO_LSAN_SUPPRESSIONS ":print_suppressions=0"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VARNELO_SLOT_LEAK_EXE), {});
    ASSERT_TRUE(program.waitForFinished(VarneloRecovery::Testing::patienceMs));
    const QString report = QString::fromLocal8Bit(program.readAllStandardError());

    EXPECT_NE(program.exitCode(), 0) << "no leak was reported";
    for (const char* ours :
        { "Direct leak of 4242 byte(s) in 1 object(s)", "leakInTheSlot", "Direct leak of 2424 byte(s) in 1 object(s)",
            "dropAGLibCopy", "SUMMARY: AddressSanitizer: 6666 byte(s) leaked in 2 allocation(s)." })
        EXPECT_TRUE(report.contains(QLatin1String(ours))) << ours << "\n" << report.toStdString();
#endif
}
