#pragma once

#include "export/LotHierarchy.h"
#include "export/PreflightDecision.h"
#include "export/ui/SheetsRoutingPanel.h"
#include "gateway/OrvekRecords.h"
#include "records/InventoryRecords.h"
#include "sheets/MacSheetsClient.h"

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace VarneloRecovery {

class MacOrvekApiClient;
class OrvekLotPickerController;

// The export and routing window: Kelvane lot and category, preflight (resolve) and
// commit, the local diagnostic report, and the Sheets block (SheetsRoutingPanel).
// Gateway requests run on the given pool and are applied on the main thread; a reply
// that arrives after the controller is gone is dropped. One Kelvane or Sheets action at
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

    // Actions of the window's controls.
    void openLotPicker();
    void selectionChanged();
    void resolve();
    void commit();
    void loadProjects() { m_sheets.loadProjects(); }
    void hiddenSheetsChanged() { m_sheets.hiddenSheetsChanged(); }
    void checkDuplicate() { m_sheets.checkDuplicate(); }
    void uploadSheets() { m_sheets.uploadSheets(); }
    void saveLocal();
    void close();

    void updateOptionsUI();
    void refreshLotButton();
    // While busy the window's actions are off and it cannot be closed.
    void setBusy(bool busy);
    // The technician signed in or out on the main window: the actions follow the new
    // state, and stay off while a request runs.
    void signInChanged();
    // Ends the Kelvane and Sheets requests under way, for a quit: none is sent again.
    void cancelRequests();
    std::optional<qint64> selectedLotId() const;
    std::optional<qint64> selectedCategoryId() const;
    QString preflightKey(const InventorySnapshot& snapshot, qint64 lotId, std::optional<qint64> categoryId) const;

    void setSavePathChooser(SavePathChooser chooser) { m_chooseSavePath = std::move(chooser); }

    // State, for the owner and for tests.
    QWidget* window() const { return m_window; }
    OrvekLotPickerController* lotPicker() const { return m_lotPicker.get(); }
    const std::optional<OrvekCreationOptions>& options() const { return m_options; }
    std::optional<qint64> selectedOrvekLotId() const { return m_selectedOrvekLotId; }
    const std::optional<QString>& lastPreflightKey() const { return m_lastPreflightKey; }
    std::optional<qint64> matchedUnitId() const { return m_matchedUnitId; }
    bool inFlight() const { return m_inFlight; }
    const QStringList& loadedProjectNames() const { return m_sheets.loadedProjectNames(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow(QWidget* over);
    void startOpeningTask();
    void applyResolveReply(
        const nlohmann::json& reply, const InventorySnapshot& snapshot, const PreflightSelection& sent);
    void confirmedCommit(const InventorySnapshot& snapshot, const CommitPlan& plan);
    void windowWillClose();
    // `requestStatus` is the status line that says why the window cannot be closed meanwhile.
    void setBusy(bool busy, QLabel* requestStatus);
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
    QPointer<QPushButton> m_closeButton;
    bool m_inFlight = false;
    QPointer<QLabel> m_requestStatus;
    std::optional<QString> m_lastPreflightKey;
    std::optional<qint64> m_matchedUnitId;
    // Shared with the requests on the pool, which may outlive the controller.
    const std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
    SheetsRoutingPanel m_sheets;
};

} // namespace VarneloRecovery
