#pragma once

#include "export/LotHierarchy.h"
#include "export/PreflightDecision.h"
#include "export/ui/ExportBusy.h"
#include "export/ui/ServedSignIn.h"
#include "export/ui/SheetsRoutingPanel.h"
#include "gateway/OrvekRecords.h"
#include "records/InventoryRecords.h"
#include "sheets/MacSheetsClient.h"
#include "utils/LatestRequest.h"

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace VarneloRecovery {

class MacOrvekApiClient;
class OrvekLotPickerController;

// The export and routing window: Kelvane lot and category, preflight (resolve) and
// commit, the local diagnostic report, and the Sheets block (SheetsRoutingPanel).
// Gateway requests and the report's write run on the given pool and are applied on the
// main thread; a reply that arrives after the controller is gone, or that answers a read
// of a sign-in the window no longer serves (ServedSignIn), is dropped, while a write that
// has gone out is shown whatever happened to the sign-in. One Kelvane or Sheets action at
// a time (inFlight). Main thread only.
class RecoveryExportController final : public QObject {
    Q_OBJECT
public:
    using SnapshotProvider = std::function<std::optional<InventorySnapshot>()>;
    // Asks where to save a file; returns the chosen path, or an empty text when cancelled.
    using SavePathChooser
        = std::function<QString(QWidget* parent, const QString& caption, const QString& proposedName)>;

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
    // now holds `options` (none when signed out) and `loginIdentifier` in its user field. The
    // window follows as a whole: what the sign-in that ended armed or read is disarmed,
    // emptied or dropped, while a write it sent is seen through; a sign-in brings the lots and
    // categories the window lacks and, for another technician, their lots, EMP ID and name
    // (an EMP ID or name typed while signed out stays). The actions stay off while a request runs.
    void signInChanged(const QString& loginIdentifier, const std::optional<OrvekCreationOptions>& options);
    // Ends the Kelvane and Sheets requests under way, for a quit: none is sent again.
    void cancelRequests();
    std::optional<qint64> selectedLotId() const;
    std::optional<qint64> selectedCategoryId() const;

    void setSavePathChooser(SavePathChooser chooser) { m_chooseSavePath = std::move(chooser); }

    // State, for the owner and for tests.
    QWidget* window() const { return m_window; }
    OrvekLotPickerController* lotPicker() const { return m_lotPicker.get(); }
    const std::optional<OrvekCreationOptions>& options() const { return m_options; }
    std::optional<qint64> selectedOrvekLotId() const { return m_selectedOrvekLotId; }
    const std::optional<QString>& lastPreflightKey() const { return m_lastPreflightKey; }
    std::optional<qint64> matchedUnitId() const { return m_matchedUnitId; }
    bool inFlight() const { return m_busy != ExportBusy::idle; }
    const QStringList& loadedProjectNames() const { return m_sheets.loadedProjectNames(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Actions of the window's controls.
    void openLotPicker();
    void selectionChanged();
    void resolve();
    void commit();
    void saveLocal();
    void close();

    void buildWindow(QWidget* over);
    void startOpeningTask();
    void fetchOptions();
    void updateOptionsUI();
    // Follows the sign-in served, `changed` telling whether it is another one than before.
    void followSignIn(bool changed, bool wasSigningIn, const QString& loginIdentifier,
        const std::optional<OrvekCreationOptions>& options);
    // The enabled states and the Kelvane status of the sign-in of now.
    void showSignInState();
    void refreshLotButton();
    void applyResolveReply(const nlohmann::json& reply, const InventorySnapshot& snapshot,
        const PreflightSelection& sent, bool selectionKept);
    void confirmedCommit(const ServedSignIn::Ticket& signIn, const InventorySnapshot& snapshot, const CommitPlan& plan);
    // The report's write has ended, with the system's reason when it failed.
    void saveFinished(const std::optional<QString>& failure);
    void windowWillClose();
    // While busy the window's actions are off; while a write is on its way it cannot be
    // closed. `requestStatus` is the status line the action reports on (the Kelvane one when
    // none is given); a change of sign-in leaves a write's line to its outcome.
    void setBusy(ExportBusy busy, QLabel* requestStatus = nullptr);
    bool reportsWrite(const QLabel* line) const;
    std::optional<InventorySnapshot> currentSnapshot() const;
    QString assetTagText() const;
    QPushButton* button(const QString& title, const QString& objectName, void (RecoveryExportController::*action)());

    MacOrvekApiClient& m_api;
    const SnapshotProvider m_snapshotProvider;
    const std::function<void()> m_onClose;
    const QString m_loginIdentifier;
    QThreadPool* const m_pool;
    SavePathChooser m_chooseSavePath;

    std::optional<OrvekCreationOptions> m_options;
    std::optional<qint64> m_selectedOrvekLotId;
    QHash<qint64, LotHierarchy::Row> m_lotRowsById;
    std::unique_ptr<OrvekLotPickerController> m_lotPicker;
    QPointer<QWidget> m_window;
    QPointer<QPushButton> m_lot;
    QPointer<QComboBox> m_category;
    QPointer<QLineEdit> m_assetTag;
    QPointer<QLabel> m_orvekStatus;
    QPointer<QPushButton> m_resolveButton;
    QPointer<QPushButton> m_commitButton;
    QPointer<QPushButton> m_saveButton; // busy while the report is written
    QPointer<QPushButton> m_closeButton;
    ExportBusy m_busy = ExportBusy::idle;
    QPointer<QLabel> m_requestStatus;
    std::optional<QString> m_lastPreflightKey;
    std::optional<qint64> m_matchedUnitId;
    // A resolve arms the commit only while the lot, category and asset tag it was sent are
    // still the window's.
    LatestRequest m_resolveRequest;
    // Before the Sheets block, which uses it.
    ServedSignIn m_signIn;
    // The sign-in whose technician the lots, the EMP ID and the technician name are of;
    // none while no sign-in has been served since the window was built.
    ServedSignIn::Session m_technician;
    SheetsRoutingPanel m_sheets;
};

} // namespace VarneloRecovery
