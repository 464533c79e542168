#include "app/VarneloRecoveryApp.h"

#include "app/FullInventoryWindow.h"
#include "app/ManualTestSequence.h"
#include "app/OrvekSignInController.h"
#include "app/core/AutomaticCheckRunner.h"
#include "app/core/AutomaticChecks.h"
#include "app/core/ExportHandOff.h"
#include "app/core/GatheredInfo.h"
#include "export/ui/RecoveryExportController.h"
#include "inventory/ProcessRun.h"
#include "records/LaptopRule.h"
#include "records/RecoveryOutcomePolicy.h"
#include "testwindows/AudioTester.h"
#include "utils/BlockingWorkPool.h"
#include "utils/MainThreadDelivery.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStyleFactory>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>
#include <functional>
#include <utility>

namespace VarneloRecovery {

namespace {

    // Qt answers the application's Quit by asking every window to close, and gives up when
    // one refuses (the export window does while its request runs); the program's own
    // ending runs instead.
    class ApplicationQuitFilter final : public QObject {
    public:
        explicit ApplicationQuitFilter(std::function<void()> quit)
            : m_quit(std::move(quit))
        {
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit)
                return false;
            event->accept();
            m_quit();
            return true;
        }

    private:
        const std::function<void()> m_quit;
    };

} // namespace

int runUntilQuit(VarneloRecoveryApp& delegate)
{
    const int status = QApplication::exec();
    // Work that outlives its ended commands, cancelled transfers and stopped tones (a
    // transfer that has not yet noticed its cancel) must not hold the program open: it
    // ends with the process.
    if (!delegate.applicationWillTerminate())
        std::_Exit(status);
    return status;
}

VarneloRecoveryApp::VarneloRecoveryApp(GatewayConfig gateway)
    : m_tests(makeTestRows())
    , m_orvekClient(std::move(gateway))
{
    // The light and dark themes are palettes of this style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Only closing the main window ends the program (windowWillClose), not closing the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    sizeForBlockingWork(m_threadPool);
    m_quitFilter = std::make_unique<ApplicationQuitFilter>([this] { terminate(); });
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(m_quitFilter.get());
}

VarneloRecoveryApp::~VarneloRecoveryApp()
{
    // Work not yet started is dropped; running work ends within its own time limits.
    m_threadPool.clear();
    // Gateway transfers under way end now; their results are dropped.
    cancelRequests();
    endInteractiveTests();
}

void VarneloRecoveryApp::endInteractiveTests()
{
    // An open test window's sound work (a recording, a playback) is ended on the pool, so it
    // goes while the pool is still there: the pool is destroyed first of all members.
    m_manualTests.reset();
}

void VarneloRecoveryApp::cancelRequests()
{
    if (m_orvekSignIn)
        m_orvekSignIn->cancelCalls();
    if (m_exportController)
        m_exportController->cancelRequests();
}

void VarneloRecoveryApp::quitProgram()
{
    m_quitting = true;
    cancelRequests();
    // Not from inside the close event: the window finishes closing first.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void VarneloRecoveryApp::terminate()
{
    m_quitting = true;
    cancelRequests();
    // Qt sends the Quit only while the application's event loop runs.
    QCoreApplication::exit(0);
}

QList<TestRecordPtr> VarneloRecoveryApp::makeTestRows()
{
    QList<TestRecordPtr> rows;
    for (const AutomaticChecks::Check& check : AutomaticChecks::table())
        rows << makeTestRecord(QLatin1String(check.id), QLatin1String(check.title), TestKind::automatic);
    for (const ManualTestSequence::Test& test : ManualTestSequence::table())
        rows << makeTestRecord(QLatin1String(test.id), QLatin1String(test.title), TestKind::interactive);
    return rows;
}

void VarneloRecoveryApp::applicationDidFinishLaunching()
{
    buildWindow();
    refreshHeader();
    refreshGatheredInfo();
    prepareInteractiveApplicability();
    m_orvekSignIn->checkConnectivity();
}

bool VarneloRecoveryApp::applicationWillTerminate(std::chrono::milliseconds budget)
{
    // The scan, a check, a probe or a USB capture waiting on a command returns at once,
    // and what follows it in the same task finds every later command refused.
    ProcessRun::endAll();
    // A tone sequence still playing out after its test ended.
    AudioTester::stopAll();
    cancelRequests();
    m_threadPool.clear();
    // After the clear, so that the ends it hands the pool run; its recording file goes now, even
    // when the pool's work then outlasts the budget.
    endInteractiveTests();
    return m_threadPool.waitForDone(int(budget.count()));
}

bool VarneloRecoveryApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched->isWidgetType())
        windowWillClose(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

void VarneloRecoveryApp::windowWillClose(QWidget* closing)
{
    if (closing && m_inventoryWindow && closing == m_inventoryWindow.get()) {
        // Dropped after the close event has returned; the next press builds a new window.
        QMetaObject::invokeMethod(
            this,
            [this, closing] {
                if (m_inventoryWindow.get() == closing)
                    m_inventoryWindow.reset();
            },
            Qt::QueuedConnection);
        return;
    }
    if (!closing || closing != m_window.get())
        return;
    quitProgram();
}

void VarneloRecoveryApp::buildWindow()
{
    m_window = std::make_unique<RecoveryMainWindow>(m_tests);
    RecoveryMainWindow* window = m_window.get();
    window->installEventFilter(this);
    ManualTestSequence::Hooks manualHooks;
    manualHooks.setTest = [this](int row, TestStatus status, const QString& detail) { setTest(row, status, detail); };
    manualHooks.ended = [this] { updateOverallResult(); };
    manualHooks.checkingApplicability = [this] { return m_checkingApplicability; };
    // Until the scan has stored its snapshot the Mac counts as no laptop.
    manualHooks.isLaptop = [this] { return m_hardwareSnapshot && isLaptopModel(m_hardwareSnapshot->model); };
    m_manualTests = std::make_unique<ManualTestSequence>(m_tests, *window, m_threadPool, std::move(manualHooks));
    connect(window, &RecoveryMainWindow::runTestRequested, m_manualTests.get(), &ManualTestSequence::runSingle);
    connect(window, &RecoveryMainWindow::runAutomaticRequested, this, &VarneloRecoveryApp::runAutomaticTests);
    connect(window, &RecoveryMainWindow::startManualRequested, m_manualTests.get(), &ManualTestSequence::start);
    connect(window, &RecoveryMainWindow::exportRequested, this, &VarneloRecoveryApp::exportReport);
    connect(window, &RecoveryMainWindow::fullInventoryRequested, this, &VarneloRecoveryApp::showFullInventory);
    connect(window, &RecoveryMainWindow::resetRequested, this, &VarneloRecoveryApp::resetTests);
    connect(window, &RecoveryMainWindow::themeToggleRequested, this, &VarneloRecoveryApp::toggleTheme);

    m_orvekSignIn = std::make_unique<OrvekSignInController>(m_orvekClient, m_threadPool, window->signInControls());
    // An open export window follows the sign-in of the moment, with what it fetched and
    // the identifier it was made with.
    connect(m_orvekSignIn.get(), &OrvekSignInController::signInStarted, this, [this] {
        if (m_exportController)
            m_exportController->signInStarted();
    });
    connect(m_orvekSignIn.get(), &OrvekSignInController::sessionChanged, this, [this] {
        if (m_exportController)
            m_exportController->signInChanged(m_window->orvekUser(), orvekOptions());
    });

    window->show();
    window->raise();
    window->activateWindow();
}

void VarneloRecoveryApp::toggleTheme()
{
    m_isDark = !m_isDark;
    m_window->setAppearance(m_isDark ? Theme::Appearance::dark : Theme::Appearance::light);
}

std::optional<int> VarneloRecoveryApp::indexFor(const QString& id) const
{
    for (int row = 0; row < m_tests.size(); ++row) {
        if (m_tests.at(row)->id == id)
            return row;
    }
    return std::nullopt;
}

void VarneloRecoveryApp::setTest(int row, TestStatus status, const QString& detail)
{
    if (row < 0 || row >= m_tests.size())
        return;
    m_tests.at(row)->status = status;
    m_tests.at(row)->detail = detail;
    m_window->rowChanged(row);
    updateOverallResult();
}

void VarneloRecoveryApp::reloadTable() { m_window->reloadTable(); }

void VarneloRecoveryApp::updateOverallResult()
{
    QList<DiagnosticItem> items;
    items.reserve(m_tests.size());
    for (const TestRecordPtr& row : m_tests) {
        items << DiagnosticItem(
            row->id, row->title, diagnosticState(row->status), row->detail, QStringLiteral("checkmark.circle"));
    }
    m_window->showOverallResult(RecoveryOutcomePolicy::summarize(items));
}

void VarneloRecoveryApp::resetTests()
{
    for (const TestRecordPtr& row : m_tests) {
        row->status = TestStatus::pending;
        row->detail.clear();
    }
    if (m_manualTests)
        m_manualTests->reset();
    prepareInteractiveApplicability();
    reloadTable();
    updateOverallResult();
}

void VarneloRecoveryApp::runAutomaticTests()
{
    if (!m_automaticChecks) {
        AutomaticCheckRunner::Hooks hooks;
        hooks.setTest = [this](int row, TestStatus status, const QString& detail) { setTest(row, status, detail); };
        hooks.rowsQueued = [this] {
            reloadTable();
            updateOverallResult();
        };
        hooks.snapshot = [this] { return m_hardwareSnapshot; };
        hooks.runningChanged = [this](bool running) { m_window->setAutomaticRunning(running); };
        m_automaticChecks = new AutomaticCheckRunner(m_tests, m_threadPool, std::move(hooks), {}, this);
    }
    m_automaticChecks->start();
}

const std::optional<OrvekCreationOptions>& VarneloRecoveryApp::orvekOptions() const
{
    static const std::optional<OrvekCreationOptions> none;
    return m_orvekSignIn ? m_orvekSignIn->options() : none;
}

void VarneloRecoveryApp::showFullInventory()
{
    if (m_inventoryWindow) {
        m_inventoryWindow->show();
        m_inventoryWindow->raise();
        m_inventoryWindow->activateWindow();
        return;
    }
    if (!m_hardwareSnapshot) {
        QMessageBox alert(m_window.get());
        alert.setPalette(m_window->palette());
        alert.setWindowModality(Qt::ApplicationModal);
        alert.setText(QStringLiteral("Hardware inventory is still loading"));
        alert.setInformativeText(QStringLiteral("Wait for the gathered information panel to finish scanning."));
        alert.setStandardButtons(QMessageBox::Ok);
        alert.exec();
        return;
    }
    // A child of the main window, so that it stays above it; it opens in the main window's theme.
    m_inventoryWindow = std::make_unique<FullInventoryWindow>(*m_hardwareSnapshot, m_window->palette(), m_window.get());
    m_inventoryWindow->installEventFilter(this);
    m_inventoryWindow->show();
    m_inventoryWindow->raise();
    m_inventoryWindow->activateWindow();
}

std::optional<InventorySnapshot> VarneloRecoveryApp::snapshotForExport() const
{
    return ExportHandOff::snapshotForExport(m_hardwareSnapshot, m_tests);
}

void VarneloRecoveryApp::exportReport()
{
    // Runs on a later turn of the main loop, in one piece: two quick presses make one
    // controller, and the second brings its window forward.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A press just before the program's end opens nothing that could send a request.
            if (m_quitting)
                return;
            if (m_exportController) {
                m_exportController->show(m_window.get());
                return;
            }
            const QPointer<VarneloRecoveryApp> self(this);
            // Options and identifier are taken now; the snapshot on every call.
            m_exportController = std::make_unique<RecoveryExportController>(
                m_orvekClient, orvekOptions(), m_window->orvekUser(),
                [self]() -> std::optional<InventorySnapshot> {
                    return self ? self->snapshotForExport() : std::nullopt;
                },
                [self] {
                    if (self)
                        self->m_exportController.reset();
                },
                // The Sheets block sends the sign-in's token: only to the gateway that issued it.
                &m_threadPool, nullptr, MacSheetsClient::withSheetsLimits(m_orvekClient.config()));
            // The client may already hold a sign-in the main window has not finished: the window
            // serves it only once the main window has.
            if (m_orvekSignIn->signingIn())
                m_exportController->signInStarted();
            m_exportController->show(m_window.get());
        },
        Qt::QueuedConnection);
}

void VarneloRecoveryApp::setSystemRoot(const QString& systemRoot)
{
    m_systemRoot = systemRoot.isEmpty() ? QStringLiteral("/") : systemRoot;
    m_inventoryService = MacInventoryService(m_systemRoot);
}

void VarneloRecoveryApp::refreshHeader()
{
    deliverOnMainThread(QtConcurrent::run(&m_threadPool, &HeaderIdentity::fetch, m_systemRoot), this,
        [this](const HeaderIdentity& identity) { applyHeader(identity); });
}

void VarneloRecoveryApp::applyHeader(const HeaderIdentity& identity) { m_window->showHeader(identity); }

void VarneloRecoveryApp::refreshGatheredInfo()
{
    deliverOnMainThread(m_inventoryService.scan(m_threadPool), this,
        [this](const InventorySnapshot& snapshot) { applyGatheredInfo(snapshot); });
}

void VarneloRecoveryApp::applyGatheredInfo(const InventorySnapshot& snapshot)
{
    // The scan runs once; its snapshot is kept for the rest of the run.
    if (m_hardwareSnapshot)
        return;
    m_hardwareSnapshot = snapshot;

    m_window->showGatheredInfo(GatheredInfo::fromSnapshot(snapshot));

    runAutomaticTests();
}

void VarneloRecoveryApp::prepareInteractiveApplicability()
{
    const std::optional<QString> knownModel
        = m_hardwareSnapshot ? std::optional<QString>(m_hardwareSnapshot->model) : std::nullopt;
    const LatestRequest::Ticket round = m_applicability.start();
    m_checkingApplicability = true;
    for (const QString& id : InteractiveApplicability::rowIds) {
        if (const std::optional<int> row = indexFor(id))
            setTest(*row, TestStatus::pending, InteractiveApplicability::checkingDetail);
    }
    // A reset since then asks again; its own answers will set the rows.
    m_applicability.deliver(QtConcurrent::run(&m_threadPool, &InteractiveApplicability::fetch, knownModel), this, round,
        [this](const InteractiveApplicability::Probes& probes) { applyApplicability(probes); });
}

void VarneloRecoveryApp::applyApplicability(const InteractiveApplicability::Probes& probes)
{
    m_checkingApplicability = false;
    for (const InteractiveApplicability::RowSetting& setting : InteractiveApplicability::settings(probes)) {
        if (const std::optional<int> row = indexFor(setting.id))
            setTest(*row, setting.status, setting.detail);
    }
    if (m_manualTests)
        m_manualTests->applicabilityArrived();
}

} // namespace VarneloRecovery
