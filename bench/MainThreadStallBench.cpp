// The longest main-thread stall while the program launches against a stand-in Mac
// whose tools take realistic times (the system profile 3 s, the plain system_profiler
// listings 0.3 s, every other tool 0.05 to 0.3 s), at Reset Tests, and while test
// windows open. A heartbeat timer on the event loop ticks every 2 ms; a stall is the
// longest gap between two ticks beyond that interval. The target is 50 ms.
// Then Record in the microphone test, against a private sound server whose microphone
// hears a tone: from the press to the judged recording; and Play: from the press to the
// end of the playback.
// Each stall also reports the main thread's own CPU time during that gap: a gap far
// longer than its CPU time was spent waiting, on a command or lock (a fault) or for a
// core on a busy machine (compare the load average printed above the results).
// Last, as ending the program ends every command for the rest of the process: the time
// from closing the main window, while the scan waits on the system profile, to the end
// of the program's background work. The target is 1 s.
// Apart (usbReply/N): the USB test window over a broken system_profiler whose USB reply is
// N bytes nested deep: the first capture, two more with Capture Again, then Fail. It
// reports the longest stall while the window opens, while it captures again and while it
// closes, and the heap that the window holds with its captures (glibc's bytes in use).
// usbReply/0 is the recorded reply, for comparison; it also runs first, so that what a
// process does only once falls to it.
#include "app/VarneloRecoveryApp.h"
#include "records/RowIds.h"

#include "FakeGateway.h"
#include "PrivateSoundServer.h"
#include "StandInMac.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include <time.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace VarneloRecovery;

namespace {

constexpr int heartbeatMs = 2;

// Seconds a recorded tool takes before it answers.
double toolTime(const QString& name)
{
    if (name.startsWith(QLatin1String("system_profiler_SPHardwareDataType_SPPowerDataType")))
        return 3.0;
    if (name.startsWith(QLatin1String("system_profiler_")))
        return 0.3;
    // The rest spread over 0.05 to 0.3 s, the same for a name on every run.
    return 0.05 + double(qHash(name, 0) % 6) * 0.05;
}

qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A stall: the longest gap between two heartbeats and the main thread's CPU time in it.
struct Stall {
    double ms = 0;
    double cpuMs = 0;
};

Stall longer(const Stall& a, const Stall& b) { return a.ms >= b.ms ? a : b; }

class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(heartbeatMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            if (now - m_lastNs > m_longestGapNs) {
                m_longestGapNs = now - m_lastNs;
                m_longestGapCpuNs = cpu - m_lastCpuNs;
            }
            m_lastNs = now;
            m_lastCpuNs = cpu;
        });
    }
    // Starts a new phase: the longest gap counts from here. Main thread only.
    void restart()
    {
        m_clock.start();
        m_lastNs = 0;
        m_lastCpuNs = threadCpuNs();
        m_longestGapNs = 0;
        m_longestGapCpuNs = 0;
        m_timer.start();
    }
    Stall stall() const
    {
        return { std::max<double>(0, double(m_longestGapNs) / 1e6 - heartbeatMs), double(m_longestGapCpuNs) / 1e6 };
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_longestGapNs = 0;
    qint64 m_longestGapCpuNs = 0;
};

bool waitFor(const std::function<bool()>& done, int timeoutMs = 120000) { return QTest::qWaitFor(done, timeoutMs); }

bool launchSettled(VarneloRecoveryApp& app)
{
    QWidget* window = app.window();
    if (!window || !app.hardwareSnapshot() || app.isCheckingApplicability())
        return false;
    if (!window->findChild<QPushButton*>(QStringLiteral("runAutomaticButton"))->isEnabled()
        || !window->findChild<QPushButton*>(QStringLiteral("orvekConnectivityButton"))->isEnabled())
        return false;
    return std::none_of(app.tests().cbegin(), app.tests().cend(), [](const TestRecordPtr& row) {
        return row->kind == TestKind::automatic
            && (row->status == TestStatus::pending || row->status == TestStatus::running);
    });
}

QPushButton* rowButton(VarneloRecoveryApp& app, int row)
{
    auto* table = app.window()->findChild<QTableView*>(QStringLiteral("tableView"));
    QWidget* holder = table->indexWidget(table->model()->index(row, 4));
    return holder ? holder->findChild<QPushButton*>(QStringLiteral("runTestButton")) : nullptr;
}

// Calls back, on a later turn, at the end of every capture of an open USB window: the window
// enables its Capture Again at the end of each capture and disables it while one runs. Told by
// the button itself, not by a poll, which can miss a capture shorter than its interval.
class CaptureEnds final : public QObject {
public:
    explicit CaptureEnds(std::function<void(QPushButton* again)> ended)
        : m_ended(std::move(ended))
    {
        qApp->installEventFilter(this);
    }
    ~CaptureEnds() override { qApp->removeEventFilter(this); }
    CaptureEnds(const CaptureEnds&) = delete;
    CaptureEnds& operator=(const CaptureEnds&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && watched->objectName() == QLatin1String("captureAgainButton")) {
            auto* again = qobject_cast<QPushButton*>(watched);
            if (again && again->isEnabled())
                QTimer::singleShot(0, again, [this, again] { m_ended(again); });
        }
        return false;
    }

private:
    std::function<void(QPushButton*)> m_ended;
};

// The product's client settings for a fake gateway that answers its health check.
GatewayConfig healthyGateway(Testing::FakeGateway& gateway)
{
    gateway.setReply("GET", "/health", Testing::FakeReply::json(200, R"({"ok":true})"));
    GatewayConfig config;
    config.rootUrl = QString::fromStdString(gateway.rootUrl());
    config.caFile = QString::fromStdString(gateway.caFile());
    return config;
}

void mainThreadStalls(benchmark::State& state)
{
    Testing::SlowRecordedMac slow(QStringLiteral("macbook-pro-m1pro"), &toolTime);
    Testing::StandInMac mac(slow.path());
    Testing::FakeGateway gateway;
    const GatewayConfig config = healthyGateway(gateway);

    // The first launch of the process also loads the fonts and the plugins; later ones show
    // the launch alone.
    Stall firstLaunch;
    Stall launch;
    Stall reset;
    Stall testWindows;
    Stall record;
    Stall play;
    bool first = true;
    for (auto _ : state) {
        Heartbeat heartbeat;
        VarneloRecoveryApp app(config);
        app.setSystemRoot(mac.fixtureDir() + QStringLiteral("/root"));

        heartbeat.restart();
        QTimer::singleShot(0, &app, &VarneloRecoveryApp::applicationDidFinishLaunching);
        if (!waitFor([&] { return launchSettled(app); }))
            state.SkipWithError("the launch did not settle");
        (first ? firstLaunch : launch) = longer(first ? firstLaunch : launch, heartbeat.stall());
        first = false;

        heartbeat.restart();
        QTimer::singleShot(0, [&] { app.window()->findChild<QPushButton*>(QStringLiteral("resetButton"))->click(); });
        waitFor([&] { return app.isCheckingApplicability(); }, 5000);
        if (!waitFor([&] { return !app.isCheckingApplicability(); }))
            state.SkipWithError("the reset's probes did not answer");
        reset = longer(reset, heartbeat.stall());

        // Keyboard, pointer, display and USB, each from its row's own Run Test. The test
        // window runs its own event loop; the technician, a timer in that loop, lets it
        // open and settle for 300 ms, then presses Fail.
        QTimer technician;
        QElapsedTimer shownFor;
        QWidget* seen = nullptr;
        QObject::connect(&technician, &QTimer::timeout, [&] {
            QWidget* shown = QApplication::activeModalWidget();
            if (!shown || !shown->isVisible())
                return;
            if (shown != seen) {
                seen = shown;
                shownFor.start();
                return;
            }
            if (shownFor.elapsed() < 300)
                return;
            testWindows = longer(testWindows, heartbeat.stall());
            for (QPushButton* button : shown->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("Fail") && button->isVisible()) {
                    button->click();
                    break;
                }
            }
        });
        technician.start(10);
        for (int row : { 13, 14, 15, 19 }) {
            heartbeat.restart();
            QTimer::singleShot(0, [&app, row] { rowButton(app, row)->click(); });
            const auto ended = [&] { return app.tests().at(row)->status == TestStatus::fail; };
            if (!waitFor(ended, 20000)) {
                state.SkipWithError("a test window did not open or end");
                break;
            }
        }
        technician.stop();

        // The microphone test: its opening counts with the other windows'; the technician
        // presses Record once it is offered, Play once the recording has been judged, and Fail
        // once the playback has ended.
        constexpr int microphoneRow = 17;
        bool pressed = false;
        bool judged = false;
        bool played = false;
        QTimer recordingTechnician;
        QObject::connect(&recordingTechnician, &QTimer::timeout, [&] {
            QWidget* shown = QApplication::activeModalWidget();
            auto* recordButton = shown ? shown->findChild<QPushButton*>(QStringLiteral("recordButton")) : nullptr;
            auto* status = shown ? shown->findChild<QLabel*>(QStringLiteral("statusLabel")) : nullptr;
            if (!recordButton || !status || !shown->isVisible())
                return;
            if (!pressed) {
                if (recordButton->isEnabled()) {
                    testWindows = longer(testWindows, heartbeat.stall());
                    pressed = true;
                    heartbeat.restart();
                    recordButton->click();
                }
                return;
            }
            if (!judged) {
                if (status->text().startsWith(QStringLiteral("Recording\u2026"))
                    || status->text().startsWith(QStringLiteral("Starting the microphone\u2026")))
                    return;
                judged = true;
                record = longer(record, heartbeat.stall());
                if (!status->text().startsWith(QStringLiteral("Recording captured successfully."))) {
                    state.SkipWithError("the recording did not capture");
                    shown->findChild<QPushButton*>(QStringLiteral("failButton"))->click();
                    return;
                }
                heartbeat.restart();
                shown->findChild<QPushButton*>(QStringLiteral("replayButton"))->click();
                return;
            }
            if (played || !status->text().startsWith(QStringLiteral("Playback ")))
                return;
            played = true;
            play = longer(play, heartbeat.stall());
            if (!status->text().startsWith(QStringLiteral("Playback finished.")))
                state.SkipWithError("the recording was not played to its end");
            shown->findChild<QPushButton*>(QStringLiteral("failButton"))->click();
        });
        recordingTechnician.start(10);
        heartbeat.restart();
        QTimer::singleShot(0, [&app] { rowButton(app, microphoneRow)->click(); });
        if (!waitFor([&] { return app.tests().at(microphoneRow)->status == TestStatus::fail; }, 60000))
            state.SkipWithError("the microphone test did not open or end");
    }
    // Closing the main window while the scan waits on its system profile.
    double quitMs = 0;
    {
        VarneloRecoveryApp app(config);
        app.setSystemRoot(mac.fixtureDir() + QStringLiteral("/root"));
        app.applicationDidFinishLaunching();
        waitFor([&] { return !app.isCheckingApplicability(); }, 10000);
        QElapsedTimer quitting;
        QTimer::singleShot(0, app.window(), [&] {
            quitting.start();
            app.window()->close();
        });
        QCoreApplication::exec();
        const bool ended = app.applicationWillTerminate();
        quitMs = double(quitting.nsecsElapsed()) / 1e6;
        if (!ended || app.hardwareSnapshot())
            state.SkipWithError("the scan was not under way, or its work did not end");
    }
    state.counters["quit_ms"] = quitMs;
    state.counters["first_launch_stall_ms"] = firstLaunch.ms;
    state.counters["first_launch_stall_cpu_ms"] = firstLaunch.cpuMs;
    state.counters["launch_stall_ms"] = launch.ms;
    state.counters["launch_stall_cpu_ms"] = launch.cpuMs;
    state.counters["reset_stall_ms"] = reset.ms;
    state.counters["reset_stall_cpu_ms"] = reset.cpuMs;
    state.counters["test_window_stall_ms"] = testWindows.ms;
    state.counters["test_window_stall_cpu_ms"] = testWindows.cpuMs;
    state.counters["record_stall_ms"] = record.ms;
    state.counters["record_stall_cpu_ms"] = record.cpuMs;
    state.counters["play_stall_ms"] = play.ms;
    state.counters["play_stall_cpu_ms"] = play.cpuMs;
    state.counters["longest_stall_ms"]
        = std::max({ firstLaunch.ms, launch.ms, reset.ms, testWindows.ms, record.ms, play.ms });
}

// Bytes the program has allocated and not freed, or 0 where the C library does not say.
double heapInUseMB()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1e6;
#else
    return 0;
#endif
}

// What a broken system_profiler might print: the recorded reply with one more member, which
// the tree walk does not read, of towers of lists nested 250 deep (JSON's tiniest nodes),
// to `bytes` in all. The recording as it stands when that is no more than it.
QByteArray deepUsbReply(const QByteArray& recorded, std::int64_t bytes)
{
    if (bytes <= recorded.size())
        return recorded;
    constexpr int levels = 250;
    const QByteArray tower = QByteArray(levels, '[') + QByteArray(levels, ']');
    QByteArray text = recorded.left(recorded.lastIndexOf('}')) + ",\"deep\":[" + tower;
    while (text.size() + tower.size() + 3 < bytes)
        text += ',' + tower;
    return text + "]}";
}

void usbReplyStalls(benchmark::State& state)
{
    Testing::SlowRecordedMac slow(QStringLiteral("macbook-pro-m1pro"), &toolTime);
    QFile reply(slow.path() + QStringLiteral("/system_profiler_SPUSBDataType_-json.out"));
    QByteArray recorded;
    if (reply.open(QIODevice::ReadOnly))
        recorded = reply.readAll();
    reply.close();
    if (!reply.open(QIODevice::WriteOnly | QIODevice::Truncate) || recorded.isEmpty()
        || reply.write(deepUsbReply(recorded, state.range(0))) < state.range(0) - 1024) {
        state.SkipWithError("the USB reply could not be written");
        return;
    }
    reply.close();
    Testing::StandInMac mac(slow.path());
    Testing::FakeGateway gateway;
    const GatewayConfig config = healthyGateway(gateway);

    Stall opening;
    Stall capturing;
    Stall closing;
    double heldMB = 0;
    for (auto _ : state) {
        Heartbeat heartbeat;
        VarneloRecoveryApp app(config);
        app.setSystemRoot(mac.fixtureDir() + QStringLiteral("/root"));
        QTimer::singleShot(0, &app, &VarneloRecoveryApp::applicationDidFinishLaunching);
        if (!waitFor([&] { return launchSettled(app); })) {
            state.SkipWithError("the launch did not settle");
            break;
        }
        const std::optional<int> found = app.indexFor(QLatin1String(RowIds::usb));
        if (!found) {
            state.SkipWithError("no row has the USB test's id");
            break;
        }
        const int usbRow = *found;

        // The technician presses Capture Again whenever it is offered (a failed capture sets no
        // timer), and Fail after the third capture. The window offers it at the end of every
        // capture, however short, and takes it back while one runs.
        const double heapBefore = heapInUseMB();
        int results = 0;
        bool ended = false;
        const auto captureEnded = [&](QPushButton* again) {
            if (ended)
                return;
            if (++results == 1) {
                opening = longer(opening, heartbeat.stall());
                heartbeat.restart();
            }
            if (results < 3) {
                again->click();
                return;
            }
            ended = true;
            capturing = longer(capturing, heartbeat.stall());
            heldMB = std::max(heldMB, heapInUseMB() - heapBefore);
            heartbeat.restart();
            again->window()->findChild<QPushButton*>(QStringLiteral("failButton"))->click();
        };
        CaptureEnds ends(captureEnded);
        // The window runs an event loop of its own, so a wait of this loop cannot end it: a
        // window that never captures three times is ended here.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [&] {
            if (QWidget* shown = QApplication::activeModalWidget()) {
                if (auto* fail = shown->findChild<QPushButton*>(QStringLiteral("failButton"))) {
                    ended = true;
                    fail->click();
                }
            }
        });
        deadline.start(120000);
        heartbeat.restart();
        QTimer::singleShot(0, [&app, usbRow] { rowButton(app, usbRow)->click(); });
        if (!waitFor([&] { return app.tests().at(usbRow)->status == TestStatus::fail; }, 60000) || results < 3) {
            state.SkipWithError("the USB window did not capture three times or end");
            break;
        }
        deadline.stop();
        QTest::qWait(1000); // the window and its test are released on later turns
        closing = longer(closing, heartbeat.stall());
    }
    state.counters["opening_stall_ms"] = opening.ms;
    state.counters["opening_stall_cpu_ms"] = opening.cpuMs;
    state.counters["capturing_stall_ms"] = capturing.ms;
    state.counters["capturing_stall_cpu_ms"] = capturing.cpuMs;
    state.counters["closing_stall_ms"] = closing.ms;
    state.counters["closing_stall_cpu_ms"] = closing.cpuMs;
    state.counters["held_MB"] = heldMB;
}

} // namespace

BENCHMARK(mainThreadStalls)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(usbReplyStalls)
    ->Name("usbReply")
    ->Arg(0)
    ->Arg(2'000'000)
    ->Arg(8'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Up before anything in the process uses audio.
    Testing::PrivateSoundServer soundServer;
    QString soundServerError;
    if (!soundServer.start(&soundServerError)) {
        std::fprintf(stderr, "bench_main_thread_stalls: %s\n", qPrintable(soundServerError));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
