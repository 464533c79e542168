#pragma once

#include "app/RecoveryMainWindow.h"
#include "app/core/HeaderIdentity.h"
#include "app/core/InteractiveApplicability.h"
#include "gateway/MacOrvekApiClient.h"
#include "inventory/MacInventoryService.h"
#include "records/InventoryRecords.h"
#include "records/TestRecord.h"
#include "utils/LatestRequest.h"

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
class ManualTestSequence;
class OrvekSignInController;
class RecoveryExportController;

// The application object: owns the main window, the test rows, the scan's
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
    // cancels gateway and Sheets transfers and retry waits, drops queued work, ends the
    // interactive test under way (its recording file goes at once), and waits
    // at most `budget` for the work still running. Returns whether all of it has ended;
    // when it has not, the caller ends the process without waiting for it.
    bool applicationWillTerminate(std::chrono::milliseconds budget = std::chrono::milliseconds(500));

    // The rows, all pending, in table order: the automatic checks, then the interactive tests.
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
    // Ends the interactive test under way, its window and its sound work with it.
    void endInteractiveTests();

    // Launch steps and the technician's actions.
    void refreshHeader();
    void refreshGatheredInfo();
    void prepareInteractiveApplicability();
    void runAutomaticTests();
    void exportReport();
    void showFullInventory();

    void applyHeader(const HeaderIdentity& identity);
    void applyGatheredInfo(const InventorySnapshot& snapshot);
    void applyApplicability(const InteractiveApplicability::Probes& probes);

    // Before the window, whose table reads them until it is gone.
    const QList<TestRecordPtr> m_tests;
    std::unique_ptr<RecoveryMainWindow> m_window;
    bool m_isDark = false;
    // Made with the window, over which it presents the interactive tests.
    std::unique_ptr<ManualTestSequence> m_manualTests;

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
    LatestRequest m_applicability;
    bool m_checkingApplicability = false;
    bool m_quitting = false;
    // Takes the application's Quit (Cmd-Q) before Qt asks the windows to close.
    std::unique_ptr<QObject> m_quitFilter;
    // Last, so that it is destroyed first: queued work is dropped and running work
    // ends while the window still exists. What hands it work as it ends (the interactive
    // tests) is ended before, by the destructor.
    QThreadPool m_threadPool;
};

// Runs the program's event loop until the program quits, then ends the work still under
// way and returns the loop's exit status. Work that has not ended within its budget does
// not hold the process open: the process then ends at once, with that status.
int runUntilQuit(VarneloRecoveryApp& delegate);

} // namespace VarneloRecovery
