#pragma once

#include "app/OrvekSignInController.h"
#include "app/Theme.h"
#include "records/RecoveryOutcomePolicy.h"
#include "records/TestRecord.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLayout;
class QLineEdit;
class QPushButton;

namespace VarneloRecovery {

class BarcodeView;
class RoundedPanel;
class Spinner;
class TestsTableModel;
class TestsTableView;
class TextLabel;
struct GatheredInfo;
struct HeaderIdentity;

// The main window: the header, the Kelvane sign-in panel, the gathered information,
// the buttons, the tests table and the overall result. It shows what it is given and
// reports the technician's presses as signals; the application keeps the state.
// Main thread only.
class RecoveryMainWindow final : public QWidget {
    Q_OBJECT
public:
    // The table reads the rows, which must outlive the window.
    explicit RecoveryMainWindow(const QList<TestRecordPtr>& tests);

    static TextLabel* makeLabel(
        const QString& text, int size, QFont::Weight weight, Theme::Color color = Theme::Color::label);

    // The sign-in panel's controls, for the controller that drives them.
    OrvekSignInController::Controls signInControls() const;
    // The identifier typed in the sign-in panel.
    QString orvekUser() const;

    void showHeader(const HeaderIdentity& identity);
    void showGatheredInfo(const GatheredInfo& info);
    void showOverallResult(const RecoveryOutcomePolicy::Summary& summary);
    void rowChanged(int row);
    void reloadTable();
    void setAutomaticRunning(bool running);
    void setManualStartEnabled(bool enabled);
    void setAppearance(Theme::Appearance appearance);

signals:
    void runAutomaticRequested();
    void startManualRequested();
    void exportRequested();
    void fullInventoryRequested();
    void resetRequested();
    void themeToggleRequested();
    // The technician asked for the interactive test of this row.
    void runTestRequested(int row);

private:
    QWidget* buildHeader();
    QWidget* buildSignInPanel();
    QWidget* buildInfoPanel();
    QLayout* buildButtonRow();
    void applyPanelColors(Theme::Appearance appearance);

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
};

} // namespace VarneloRecovery
