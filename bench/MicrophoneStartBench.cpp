// Click on Record → first sample in the microphone test, against a private sound server: in a
// process of its own each time, on a first launch (GStreamer's plugin registry not yet built)
// and on a later one (the registry built by the first). The technician presses Record a few
// seconds after the window opens, as one who reads it would. Run by hand:
//   bench_microphone_start [RUNS] [SECONDS_BEFORE_RECORD]
// The time is the window's: from the click to its first count of seconds remaining, which it
// shows at its first tick (every 0.15 s) after sound has reached the recording.
// Beside it, the main thread's longest stall from the window's opening to that first count: a
// heartbeat on the event loop ticks every 2 ms, and a stall is the longest gap between two ticks
// beyond that interval. With SECONDS_BEFORE_RECORD 0 Record is clicked the moment it is offered,
// while the window still readies the recording on its pool. The target is 50 ms.
#include "PrivateSoundServer.h"
#include "testwindows/ManualTestModal.h"
#include "testwindows/MicrophoneTestController.h"
#include "testwindows/TechnicianDecisionWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace VarneloRecovery;

namespace {

constexpr int patienceMs = 120000;

// The longest gap between two turns of the main thread's event loop, beyond the 2 ms it is
// asked to turn at, since start().
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(heartbeatMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            m_longestSinceMarkNs = std::max(m_longestSinceMarkNs, now - m_lastNs);
            m_lastNs = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // The longest gap from here on; the one before stays in stallMs().
    void mark() { m_longestSinceMarkNs = 0; }
    double stallSinceMarkMs() const { return std::max(0.0, double(m_longestSinceMarkNs) / 1e6 - heartbeatMs); }
    double stallMs() const { return std::max(0.0, double(m_longestNs) / 1e6 - heartbeatMs); }

private:
    static constexpr int heartbeatMs = 2;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestSinceMarkNs = 0;
};

// One launch: opens the window, presses Record after `delayMs` and prints the milliseconds to
// the first sample, or -1, and the main thread's longest stall from the opening to then.
int measureOnce(int delayMs)
{
    QThreadPool pool;
    MicrophoneTestController controller(false, pool);
    QWidget parent;
    parent.show();
    qint64 firstSampleMs = -1;
    double stallMs = -1;
    double clickStallMs = -1;
    bool ended = false;
    Heartbeat heartbeat;
    ManualTestModal::schedule([&] {
        QWidget* window = controller.testWindow();
        auto* record = window->findChild<QPushButton*>(QStringLiteral("recordButton"));
        auto* status = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
        if (QTest::qWaitFor([&] { return record->isEnabled(); }, patienceMs)) {
            QElapsedTimer reading;
            reading.start();
            (void)QTest::qWaitFor([&] { return reading.elapsed() >= delayMs; }, delayMs + 1000);
            QElapsedTimer clock;
            clock.start();
            heartbeat.mark();
            record->click();
            if (QTest::qWaitFor(
                    [&] { return status->text().contains(QLatin1String(" seconds remaining")); }, patienceMs))
                firstSampleMs = clock.elapsed();
        }
        heartbeat.stop();
        stallMs = heartbeat.stallMs();
        clickStallMs = heartbeat.stallSinceMarkMs();
        controller.review();
    });
    heartbeat.start();
    controller.present(&parent, [&](TestStatus, const QString&) { ended = true; });
    (void)QTest::qWaitFor([&] { return ended; }, patienceMs);
    pool.waitForDone();
    std::printf("%lld %.1f %.1f\n", static_cast<long long>(firstSampleMs), stallMs, clickStallMs);
    return firstSampleMs >= 0 ? 0 : 1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--launch") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        return measureOnce(QByteArray(argv[2]).toInt());
    }
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int delayMs = argc > 2 ? int(1000 * atof(argv[2])) : 3000;
    Testing::PrivateSoundServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<double> first;
    std::vector<double> later;
    std::vector<double> firstStalls;
    std::vector<double> laterStalls;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        for (const bool firstLaunch : { true, false }) {
            QProcess launch;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // A registry of this run's own: missing on the first launch, built by it for the next.
            environment.insert(QStringLiteral("GST_REGISTRY"), home.filePath(QStringLiteral("registry.bin")));
            environment.insert(QStringLiteral("TMPDIR"), home.path());
            launch.setProcessEnvironment(environment);
            launch.start(
                QCoreApplication::applicationFilePath(), { QStringLiteral("--launch"), QString::number(delayMs) });
            if (!launch.waitForFinished(4 * patienceMs) || launch.exitCode() != 0) {
                std::fprintf(stderr, "a launch failed: %s\n", launch.readAllStandardError().constData());
                return 1;
            }
            const QList<QByteArray> printed = launch.readAllStandardOutput().trimmed().split(' ');
            const double ms = printed.value(0).toDouble();
            const double stall = printed.value(1).toDouble();
            const double clickStall = printed.value(2).toDouble();
            (firstLaunch ? first : later).push_back(ms);
            (firstLaunch ? firstStalls : laterStalls).push_back(stall);
            std::printf("run %d %s launch: click -> first sample %.0f ms, longest main-thread stall %.1f ms (from "
                        "the click on: %.1f ms)\n",
                run + 1, firstLaunch ? "first" : "later", ms, stall, clickStall);
        }
    }
    std::printf("median click -> first sample: first launch %.0f ms, later launch %.0f ms (%d runs, Record %.1f s "
                "after the window opens)\n",
        median(first), median(later), runs, delayMs / 1000.0);
    const auto longest = [](const std::vector<double>& values) {
        return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
    };
    std::printf("main-thread stall from the window's opening to the first sample: median %.1f / longest %.1f ms "
                "(first launch), median %.1f / longest %.1f ms (later launch)\n",
        median(firstStalls), longest(firstStalls), median(laterStalls), longest(laterStalls));
    return 0;
}
