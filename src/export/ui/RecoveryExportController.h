#pragma once

#include "export/ui/ExportPanelHost.h"
#include "export/ui/LocalReportSave.h"
#include "export/ui/OrvekInventoryPanel.h"
#include "export/ui/ServedSignIn.h"
#include "export/ui/SheetsRoutingPanel.h"
#include "gateway/OrvekRecords.h"
#include "records/InventoryRecords.h"
#include "sheets/MacSheetsClient.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace VarneloRecovery {

class MacOrvekApiClient;
class OrvekLotPickerController;

// The export and routing window as a whole: it builds the window and keeps its busy state,
// the local report and Close, and the main window's sign-in, which it follows (ServedSignIn)
// and hands to its two blocks, the Kelvane block (OrvekInventoryPanel: lot row, preflight
// and commit) and the Sheets block (SheetsRoutingPanel). Requests run on the given pool and
// are applied on the main thread. One Kelvane or Sheets action at a time (inFlight). Main
// thread only.
class RecoveryExportController final : public QObject {
    Q_OBJECT
public:
    using SnapshotProvider = std::function<std::optional<InventorySnapshot>()>;
    using SavePathChooser = VarneloRecovery::SavePathChooser;

    // Makes no window and no request. `api` and `pool` must outlive the controller.
    // The Sheets block's own client is made from `sheetsConfig`.
    RecoveryExportController(MacOrvekApiClient& api, std::optional<OrvekCreationOptions> options,
        QString loginIdentifier, SnapshotProvider snapshot, std::function<void()> onClose, QThreadPool* pool,
        QObject* parent = nullptr, GatewayConfig sheetsConfig = MacSheetsClient::defaultConfig());
    ~RecoveryExportController() override;

    // Builds and shows the window above `over` once; later calls only bring it forward.
    void show(QWidget* over);

    // The main window has started a sign-in: until it ends, the window serves none and says
    // that the lots are on their way. Before show() too, for a window opened meanwhile.
    void signInStarted();
    // The technician signed in or out on the main window, or a sign-in failed; the main window
    // now holds `options` (none when signed out) and `loginIdentifier` in its user field. What
    // the sign-in that ended armed or read is disarmed, emptied or dropped, a write it sent is
    // seen through; a sign-in brings the lots the window lacks and, for another technician,
    // their lots, EMP ID and name (unless typed while signed out).
    void signInChanged(const QString& loginIdentifier, const std::optional<OrvekCreationOptions>& options);
    // Ends the Kelvane and Sheets requests under way, for a quit: none is sent again.
    void cancelRequests();
    std::optional<qint64> selectedLotId() const { return m_kelvane.selectedLotId(); }
    std::optional<qint64> selectedCategoryId() const { return m_kelvane.selectedCategoryId(); }

    void setSavePathChooser(SavePathChooser chooser) { m_chooseSavePath = std::move(chooser); }

    // State, for the owner and for tests.
    QWidget* window() const { return m_window; }
    OrvekLotPickerController* lotPicker() const { return m_kelvane.lotPicker(); }
    const std::optional<OrvekCreationOptions>& options() const { return m_kelvane.options(); }
    std::optional<qint64> selectedOrvekLotId() const { return m_kelvane.selectedOrvekLotId(); }
    const std::optional<QString>& lastPreflightKey() const { return m_kelvane.lastPreflightKey(); }
    std::optional<qint64> matchedUnitId() const { return m_kelvane.matchedUnitId(); }
    bool inFlight() const { return m_busy != ExportBusy::idle; }
    const QStringList& loadedProjectNames() const { return m_sheets.loadedProjectNames(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Actions of the window's own controls.
    void saveLocal();
    void close();
    void windowWillClose();

    void buildWindow(QWidget* over);
    void startOpeningTask();
    // Follows what news of the main window's sign-in changed.
    void followSignIn(ServedSignIn::Change change, const QString& loginIdentifier,
        const std::optional<OrvekCreationOptions>& options);
    // The enabled states and the status lines of the sign-in of now.
    void showSignInState();
    // While busy the window's actions are off; while a write is on its way it cannot be
    // closed. `requestLine` is the status line the action reports on.
    void setBusy(ExportBusy busy, ExportStatusLine* requestLine);
    // The Kelvane status line, which the local report shares.
    ExportStatusLine& kelvaneLine() { return m_kelvane.statusLine(); }
    // What both panels take from the window; `setBusy` reports on the panel's status line.
    ExportPanelHost panelHost(std::function<void(ExportBusy)> setBusy);
    std::optional<InventorySnapshot> currentSnapshot() const;

    const SnapshotProvider m_snapshotProvider;
    const std::function<void()> m_onClose;
    const QString m_loginIdentifier;
    QThreadPool* const m_pool;
    SavePathChooser m_chooseSavePath = saveDialog();

    QPointer<QWidget> m_window;
    QPointer<QPushButton> m_saveButton; // busy while the report is written
    QPointer<QPushButton> m_closeButton;
    ExportBusy m_busy = ExportBusy::idle;
    ExportStatusLine* m_requestLine = nullptr; // the busy block's, of a panel of this controller
    // Before the panels, which use it.
    ServedSignIn m_signIn;
    // The sign-in whose technician the lots, the EMP ID and the technician name are of;
    // none while no sign-in has been served since the window was built.
    ServedSignIn::Session m_technician;
    OrvekInventoryPanel m_kelvane;
    SheetsRoutingPanel m_sheets;
};

} // namespace VarneloRecovery
