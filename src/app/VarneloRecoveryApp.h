#pragma once

#include "app/HeaderIdentity.h"
#include "app/InteractiveApplicability.h"
#include "app/RecoveryMainWindow.h"
#include "gateway/MacOrvekApiClient.h"
#include "inventory/MacInventoryService.h"
#include "records/InventoryRecords.h"
#include "records/TestRecord.h"
#include "testwindows/InteractiveTestController.h"
#include "testwindows/TestCompletion.h"

#include <QList>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <memory>
#include <optional>

class QWidget;

namespace VarneloRecovery {

class AutomaticCheckRunner;
class FullInventoryWindow;
class OrvekSignInController;
class RecoveryExportController;

// The application object: owns the main window, the twenty test rows, the scan's
// snapshot, the gateway session and the pool for background work, for the whole run
// of the program.
// Everything here is touched on the main thread only.
class VarneloRecoveryApp final : public QObject {
    Q_OBJECT
public:
    // The gateway client is made from the build settings unless a configuration is given.
    explicit VarneloRecoveryApp(GatewayConfig gateway = GatewayConfig::fromBuildSettings());
    ~VarneloRecoveryApp() override;

    // Builds and shows the main window, then starts the launch steps.
    void applicationDidFinishLaunching();
    // For the end of the program, once its event loop has returned: ends the process group
    // of every running command and refuses new ones (for the whole process, for good),
    // cancels gateway and Sheets transfers and retry waits, drops queued work, and waits
    // at most `budget` for the work still running. Returns whether all of it has ended;
    // when it has not, the caller ends the process without waiting for it.
    bool applicationWillTerminate(std::chrono::milliseconds budget = std::chrono::milliseconds(500));

    // The twenty rows, all pending, in table order.
    static QList<TestRecordPtr> makeTestRows();

    // Position of the first row with exactly this id.
    std::optional<int> indexFor(const QString& id) const;
    // The one way a result reaches a row; a position outside the rows is ignored.
    void setTest(int row, TestStatus status, const QString& detail);
    void updateOverallResult();
    void resetTests();
    void toggleTheme();

    QWidget* window() const { return m_window.get(); }
    const QList<TestRecordPtr>& tests() const { return m_tests; }
    bool isDark() const { return m_isDark; }
    // Background work of the application; the global pool is not used.
    QThreadPool& threadPool() { return m_threadPool; }
    const std::optional<InventorySnapshot>& hardwareSnapshot() const { return m_hardwareSnapshot; }
    // True from the start of the applicability probes until their answers are in the rows.
    bool isCheckingApplicability() const { return m_checkingApplicability; }

    // The one gateway client, shared with the windows that use the signed-in session.
    MacOrvekApiClient& orvekClient() { return m_orvekClient; }
    // The lots and unit categories fetched at sign-in; none while signed out.
    const std::optional<OrvekCreationOptions>& orvekOptions() const;
    // Where the installed system's files are read: "/" on a Mac, a fixture tree in
    // tests. Takes effect for the launch steps that follow.
    void setSystemRoot(const QString& systemRoot);

    // The snapshot that leaves the Mac: the scan's, carrying the test rows of the moment.
    std::optional<InventorySnapshot> snapshotForExport() const;
    // The export window's controller while its window is open.
    RecoveryExportController* exportController() const { return m_exportController.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using TestMaker = std::unique_ptr<InteractiveTestController> (*)(VarneloRecoveryApp& app);
    friend struct AppTestAccess; // tests store a snapshot without a scan

    void buildWindow();
    void windowWillClose(QWidget* closing);
    void cancelRequests();
    // What closing the main window does: requests under way and their retry waits are
    // cancelled at once (none is sent again), then the application quits.
    void quitProgram();
    // The application's Quit (Cmd-Q, or the one quitProgram asks for): ends the event loop,
    // modal ones included, without asking any window, so that none can refuse it.
    void terminate();
    void reloadTable();

    // Launch steps and the technician's actions.
    void refreshHeader();
    void refreshGatheredInfo();
    void prepareInteractiveApplicability();
    void checkOrvekConnectivity();
    void runAutomaticTests();
    void startManualSequence();
    void runSingleManual(int row);
    void exportReport();
    void showFullInventory();
    void signInFromCredentialField();
    void toggleOrvekSession();
    void toggleOrvekPinMode();

    void applyHeader(const HeaderIdentity& identity);
    void applyGatheredInfo(const InventorySnapshot& snapshot);
    void applyApplicability(quint64 round, const InteractiveApplicability::Probes& probes);

    // Manual test sequence: one interactive test at a time, kept only while it is
    // under way.
    void runNextManual();
    void runManual(int row);
    TestCompletion rowCompletion(int row);
    TestCompletion releasingAfter(TestCompletion completion);
    static TestMaker testFor(const QString& id);
    bool isLaptop() const;

    // Before the window, whose table reads them until it is gone.
    const QList<TestRecordPtr> m_tests;
    std::unique_ptr<RecoveryMainWindow> m_window;
    bool m_isDark = false;
    bool m_sequentialManual = false;
    std::optional<int> m_activeManualIndex;
    // The interactive test under way, until its verdict has been delivered.
    std::unique_ptr<InteractiveTestController> m_activeTest;

    MacInventoryService m_inventoryService;
    // The one scan's result, once it has arrived.
    std::optional<InventorySnapshot> m_hardwareSnapshot;
    // Automatic checks: created with the first run, a child of this object.
    AutomaticCheckRunner* m_automaticChecks = nullptr;

    // Gateway sign-in panel and full-inventory window. The inventory window is
    // declared after the main window, its parent, so that it is destroyed first.
    MacOrvekApiClient m_orvekClient;
    std::unique_ptr<OrvekSignInController> m_orvekSignIn;
    std::unique_ptr<FullInventoryWindow> m_inventoryWindow;
    // Export hand-off: the controller lives while its window is open. Declared after
    // the main window, it is destroyed first and takes its window, a child, with it.
    std::unique_ptr<RecoveryExportController> m_exportController;

    QString m_systemRoot = QStringLiteral("/");
    // The probes run on the pool; only the answers of the latest round reach the rows.
    // Starts of interactive tests that come meanwhile wait for the answers.
    quint64 m_applicabilityRound = 0;
    bool m_checkingApplicability = false;
    std::optional<int> m_heldManualRow;
    bool m_quitting = false;
    // Takes the application's Quit (Cmd-Q) before Qt asks the windows to close.
    std::unique_ptr<QObject> m_quitFilter;
    // Last, so that it is destroyed first: queued work is dropped and running work
    // ends while the window still exists.
    QThreadPool m_threadPool;
};

// Runs the program's event loop until the program quits, then ends the work still under
// way and returns the loop's exit status. Work that has not ended within its budget does
// not hold the process open: the process then ends at once, with that status.
int runUntilQuit(VarneloRecoveryApp& delegate);

} // namespace VarneloRecovery
