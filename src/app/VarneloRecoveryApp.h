#pragma once

#include "app/HeaderIdentity.h"
#include "app/InteractiveApplicability.h"
#include "app/Theme.h"
#include "gateway/MacOrvekApiClient.h"
#include "inventory/MacInventoryService.h"
#include "records/InventoryRecords.h"
#include "records/TestRecord.h"
#include "testwindows/InteractiveTestController.h"
#include "testwindows/TestCompletion.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace VarneloRecovery {

class AutomaticCheckRunner;
class BarcodeView;
class FullInventoryWindow;
class OrvekSignInController;
class RecoveryExportController;
class RoundedPanel;
class Spinner;
class TestsTableModel;
class TestsTableView;
class TextLabel;

// The application object: owns the main window and its controls, the twenty test
// rows and the pool for background work, for the whole run of the program.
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

    static TextLabel* makeLabel(const QString& text, int size, QFont::Weight weight,
                                Theme::Color color = Theme::Color::label);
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    QWidget* buildHeader();
    QWidget* buildSignInPanel();
    QWidget* buildInfoPanel();
    QLayout* buildButtonRow();
    void applyPanelColors();
    void windowWillClose(QWidget* closing);
    void reloadTable();

    // Launch steps and actions whose work is added with their features.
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

    // Before the window, whose table reads them until it is gone.
    const QList<TestRecordPtr> m_tests;
    std::unique_ptr<QWidget> m_window;
    TestsTableView* m_tableView = nullptr;
    TestsTableModel* m_tableModel = nullptr;
    TextLabel* m_headerTitle = nullptr;
    TextLabel* m_headerDetail = nullptr;
    BarcodeView* m_serialBarcodeView = nullptr;
    TextLabel* m_serialBarcodeLabel = nullptr;
    TextLabel* m_resultLabel = nullptr;
    Spinner* m_progress = nullptr;
    QPushButton* m_runAutomaticButton = nullptr;
    QPushButton* m_runManualButton = nullptr;
    QPushButton* m_themeButton = nullptr;
    bool m_isDark = false;
    bool m_sequentialManual = false;
    QLineEdit* m_orvekUserField = nullptr;
    QLineEdit* m_orvekCredentialField = nullptr;
    QCheckBox* m_orvekUsePinCheckbox = nullptr;
    QPushButton* m_orvekSignInButton = nullptr;
    QPushButton* m_orvekConnectivityButton = nullptr;
    TextLabel* m_orvekStatusLabel = nullptr;
    RoundedPanel* m_orvekPanel = nullptr;
    RoundedPanel* m_infoPanel = nullptr;
    TextLabel* m_infoModelLabel = nullptr;
    TextLabel* m_infoModelNumberLabel = nullptr;
    TextLabel* m_infoProcessorLabel = nullptr;
    TextLabel* m_infoMemoryLabel = nullptr;
    TextLabel* m_infoMemoryPartLabel = nullptr;
    TextLabel* m_infoStorageLabel = nullptr;
    TextLabel* m_infoStorageSerialLabel = nullptr;
    TextLabel* m_infoGraphicsLabel = nullptr;
    TextLabel* m_infoFirmwareLabel = nullptr;
    TextLabel* m_infoBatteryOverallLabel = nullptr;
    TextLabel* m_infoBatteryMaxLabel = nullptr;
    TextLabel* m_infoBatteryCyclesLabel = nullptr;
    TextLabel* m_infoMacOSLabel = nullptr;
    TextLabel* m_infoOSBuildLabel = nullptr;
    TextLabel* m_infoOSSourceLabel = nullptr;
    // Manual test sequence: one interactive test at a time, kept only while it is
    // under way.
    using TestMaker = std::unique_ptr<InteractiveTestController> (*)(VarneloRecoveryApp& app);
    void runNextManual();
    void runManual(int row);
    TestCompletion rowCompletion(int row);
    TestCompletion releasingAfter(TestCompletion completion);
    static TestMaker testFor(const QString& id);
    bool isLaptop() const;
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
    friend struct AppTestAccess; // tests store a snapshot without a scan
    // Export hand-off: the controller lives while its window is open. Declared after
    // the main window, it is destroyed first and takes its window, a child, with it.
    // The snapshot that leaves the Mac carries the test rows of the moment.
public:
    std::optional<InventorySnapshot> snapshotForExport() const;
    RecoveryExportController* exportController() const { return m_exportController.get(); }
private:
    std::unique_ptr<RecoveryExportController> m_exportController;
    // Launch panels: the header's identity, the gathered information and applicability.
    QString m_systemRoot = QStringLiteral("/");
    void applyHeader(const HeaderIdentity& identity);
    void applyGatheredInfo(const InventorySnapshot& snapshot);
    void applyApplicability(quint64 round, const InteractiveApplicability::Probes& probes);
    // The probes run on the pool; only the answers of the latest round reach the rows.
    // Starts of interactive tests that come meanwhile wait for the answers.
    quint64 m_applicabilityRound = 0;
    bool m_checkingApplicability = false;
    std::optional<int> m_heldManualRow;
    // Last, so that it is destroyed first: queued work is dropped and running work
    // ends while the window still exists.
    QThreadPool m_threadPool;
};

} // namespace VarneloRecovery
