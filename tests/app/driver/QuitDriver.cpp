// The program as a technician runs it, driven to a Kelvane commit waiting on a retry or to
// a Sheets upload under way, and then ended as the technician would end it. A test starts
// it as a process of its own, so that what it checks is that the process itself ends.
//
// Usage: varnelo-quit-driver GATEWAY_ROOT CA_FILE SYSTEM_ROOT
//            commit|upload|recordStarting|recording|playing
// Signs in with the demo gateway's technician, decides every pending row, confirms the
// action and prints "ready" once nothing is left for it to do. The microphone scenarios
// open the microphone test instead and print "ready" once Record was pressed, once sound
// reaches the recording, or once a recording plays; "recordStarting" first prints "window"
// and presses Record at the line "record". Then a line on its standard input ends it:
// "close" closes the main window from its title bar, "quit" is the application's Quit
// (Cmd-Q on a Mac). Exits with 3 when the state cannot be reached.
#include "AppTestSupport.h"
#include "DemoKelvane.h"
#include "LotPickerRows.h"
#include "app/RecoveryMainWindow.h"
#include "app/VarneloRecoveryApp.h"
#include "export/ui/OrvekLotPickerController.h"
#include "export/ui/RecoveryExportController.h"
#include "records/RowIds.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

using namespace VarneloRecovery;

namespace {

constexpr int waitMs = 60000;

[[noreturn]] void giveUp(const char* what)
{
    std::cerr << "varnelo-quit-driver: " << what << std::endl;
    std::_Exit(3);
}

template <typename T = QWidget> T* child(QWidget* window, const char* name)
{
    T* found = window ? window->findChild<T*>(QString::fromUtf8(name)) : nullptr;
    if (!found)
        giveUp(name);
    return found;
}

void waitFor(const std::function<bool()>& condition, const char* what)
{
    if (!QTest::qWaitFor(condition, waitMs))
        giveUp(what);
}

// Presses the confirming button of the alert of that name once it is shown.
void confirm(RecoveryExportController& exporter, const char* alertName)
{
    QMessageBox* box = nullptr;
    waitFor(
        [&] { return (box = exporter.window()->findChild<QMessageBox*>(alertName)) && box->isVisible(); }, alertName);
    child<QPushButton>(box, "confirmButton")->click();
}

void startCommit(RecoveryExportController& exporter)
{
    child<QPushButton>(exporter.window(), "lotButton")->click();
    OrvekLotPickerController* picker = exporter.lotPicker();
    if (!picker)
        giveUp("no lot picker");
    picker->table()->selectRow(Testing::lotRow(*picker, 103));
    child<QPushButton>(picker->window(), "chooseButton")->click();
    // The first category, chosen from "Select category" with the arrow key.
    QTest::keyClick(child<QComboBox>(exporter.window(), "categoryPopUp"), Qt::Key_Down);
    child<QPushButton>(exporter.window(), "resolveButton")->click();
    waitFor([&] { return !exporter.inFlight(); }, "the resolve");
    QPushButton* commit = child<QPushButton>(exporter.window(), "commitButton");
    if (!commit->isEnabled())
        giveUp("the resolve left nothing to commit");
    commit->click();
    confirm(exporter, "commitConfirmation");
}

void startUpload(RecoveryExportController& exporter)
{
    auto* project = child<QComboBox>(exporter.window(), "projectPopUp");
    project->setCurrentIndex(project->findText(QStringLiteral("Grade A Stock")));
    child<QPushButton>(exporter.window(), "uploadButton")->click();
    confirm(exporter, "uploadConfirmation");
}

bool isMicrophoneScenario(const QString& scenario)
{
    return scenario == QLatin1String("recordStarting") || scenario == QLatin1String("recording")
        || scenario == QLatin1String("playing");
}

// The microphone test's window runs a modal loop of its own: it is driven from a timer's
// steps, each acting once the window shows what it waits for.
class MicrophoneDriver : public QObject {
public:
    MicrophoneDriver(VarneloRecoveryApp& app, QString scenario)
        : m_app(app)
        , m_scenario(std::move(scenario))
    {
        m_steps.setInterval(20);
        connect(&m_steps, &QTimer::timeout, this, &MicrophoneDriver::step);
    }

    void start()
    {
        if (!Testing::waitForLaunch(m_app, waitMs))
            giveUp("the launch");
        const std::optional<int> row = m_app.indexFor(QLatin1String(RowIds::microphone));
        if (!row)
            giveUp("no microphone row");
        QMetaObject::invokeMethod(
            m_app.window(),
            [this, row = *row] { emit static_cast<RecoveryMainWindow*>(m_app.window())->runTestRequested(row); },
            Qt::QueuedConnection);
        m_clock.start();
        m_steps.start();
    }

    // The line "record" of a "recordStarting" run.
    void record()
    {
        if (m_stage == Stage::windowShown)
            press("recordButton", Stage::recordPressed);
    }

private:
    enum class Stage { opening, windowShown, recordPressed, playPressed, ready };

    QWidget* window() const
    {
        QWidget* modal = QApplication::activeModalWidget();
        return modal && modal->windowTitle() == QLatin1String("Microphone Test") ? modal : nullptr;
    }
    QString status() const { return child<QLabel>(window(), "statusLabel")->text(); }
    void press(const char* button, Stage next)
    {
        child<QPushButton>(window(), button)->click();
        m_stage = next;
    }
    void ready()
    {
        m_stage = Stage::ready;
        m_steps.stop();
        std::cout << "ready" << std::endl;
    }

    void step()
    {
        if (m_clock.elapsed() > 4 * waitMs)
            giveUp("the microphone test");
        if (!window())
            return;
        switch (m_stage) {
        case Stage::opening:
            if (!child<QPushButton>(window(), "recordButton")->isEnabled())
                return;
            if (m_scenario == QLatin1String("recordStarting")) {
                m_stage = Stage::windowShown;
                std::cout << "window" << std::endl;
                return;
            }
            press("recordButton", Stage::recordPressed);
            return;
        case Stage::windowShown:
            return;
        case Stage::recordPressed:
            if (m_scenario == QLatin1String("recordStarting"))
                return ready();
            if (m_scenario == QLatin1String("recording"))
                return status().contains(QLatin1String(" seconds remaining")) ? ready() : void();
            if (child<QPushButton>(window(), "replayButton")->isEnabled())
                press("replayButton", Stage::playPressed);
            else if (!status().startsWith(QStringLiteral("Recording\u2026"))
                && !status().startsWith(QStringLiteral("Starting the microphone")))
                giveUp(qPrintable(status()));
            return;
        case Stage::playPressed:
            if (status().startsWith(QLatin1String("Playing ")))
                ready();
            return;
        case Stage::ready:
            return;
        }
    }

    VarneloRecoveryApp& m_app;
    const QString m_scenario;
    Stage m_stage = Stage::opening;
    QTimer m_steps;
    QElapsedTimer m_clock;
};

void reach(VarneloRecoveryApp& app, const QString& scenario)
{
    if (!Testing::waitForLaunch(app, waitMs))
        giveUp("the launch");
    for (int row = 0; row < app.tests().size(); ++row)
        if (app.tests().at(row)->status == TestStatus::pending)
            app.setTest(row, TestStatus::pass, QStringLiteral("Passed."));

    QWidget* window = app.window();
    child<QLineEdit>(window, "orvekUserField")->setText(QString::fromLatin1(Demo::DemoKelvane::identifier));
    child<QLineEdit>(window, "orvekCredentialField")->setText(QString::fromLatin1(Demo::DemoKelvane::password));
    child<QPushButton>(window, "orvekSignInButton")->click();
    waitFor([&] { return app.orvekOptions().has_value(); }, "the sign-in");

    child<QPushButton>(window, "exportButton")->click();
    waitFor([&] { return app.exportController() && app.exportController()->window(); }, "the export window");
    RecoveryExportController& exporter = *app.exportController();
    waitFor([&] { return !exporter.inFlight() && !exporter.loadedProjectNames().isEmpty(); }, "the projects");

    if (scenario == QLatin1String("commit"))
        startCommit(exporter);
    else if (scenario == QLatin1String("upload"))
        startUpload(exporter);
    else
        giveUp("unknown scenario");
    waitFor([&] { return exporter.inFlight(); }, "the request");
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        std::cerr << "usage: varnelo-quit-driver GATEWAY_ROOT CA_FILE SYSTEM_ROOT "
                     "commit|upload|recordStarting|recording|playing"
                  << std::endl;
        return 2;
    }
    GatewayConfig gateway; // the program's own time limits and retry waits
    gateway.rootUrl = arguments.at(1);
    gateway.caFile = arguments.at(2);
    VarneloRecoveryApp app(gateway);
    app.setSystemRoot(arguments.at(3));
    MicrophoneDriver microphone(app, arguments.at(4));

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char bytes[64];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) {
            commands.setEnabled(false);
            return;
        }
        pending.append(bytes, std::size_t(count));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string command = pending.substr(0, end);
            if (command == "close")
                app.window()->windowHandle()->close();
            else if (command == "quit")
                QCoreApplication::quit();
            else if (command == "record")
                microphone.record();
        }
    });

    QTimer::singleShot(0, &app, &VarneloRecoveryApp::applicationDidFinishLaunching);
    QTimer::singleShot(0, &app, [&] {
        if (isMicrophoneScenario(arguments.at(4)))
            return microphone.start();
        reach(app, arguments.at(4));
        std::cout << "ready" << std::endl;
    });
    return runUntilQuit(app);
}
