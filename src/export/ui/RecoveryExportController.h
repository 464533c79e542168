#pragma once

#include "export/LotHierarchy.h"
#include "gateway/OrvekRecords.h"
#include "records/InventoryRecords.h"
#include "sheets/MacSheetsClient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFuture>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QObject>
#include <QPointer>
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
// commit, the Sheets block, and the local diagnostic report. Gateway requests run on
// the given pool and are applied on the main thread; a reply that arrives after the
// controller is gone is dropped. One action at a time (inFlight). Main thread only.
class RecoveryExportController final : public QObject {
    Q_OBJECT
public:
    using SnapshotProvider = std::function<std::optional<InventorySnapshot>()>;
    // Asks where to save a file; returns the chosen path, or an empty text when cancelled.
    using SavePathChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& proposedName)>;

    // Makes no window and no request. `api` and `pool` must outlive the controller.
    // The controller's own Sheets client is made from `sheetsConfig`.
    RecoveryExportController(MacOrvekApiClient& api, std::optional<OrvekCreationOptions> options,
                             QString loginIdentifier, SnapshotProvider snapshot, std::function<void()> onClose,
                             QThreadPool* pool, QObject* parent = nullptr,
                             GatewayConfig sheetsConfig = MacSheetsClient::defaultConfig());
    ~RecoveryExportController() override;

    // Builds and shows the window above `over` once; later calls only bring it forward.
    void show(QWidget* over);
    // Ends the transfers and retry waits under way early, for shutting down; a cancelled
    // commit or upload is not sent again. Later calls of this controller are cancelled too.
    void cancelCalls();

    // Actions of the window's controls.
    void openLotPicker();
    void selectionChanged();
    void resolve();
    void commit();
    void loadProjects();
    void hiddenSheetsChanged();
    void checkDuplicate();
    void uploadSheets();
    void saveLocal();
    void close();

    void updateOptionsUI();
    void refreshLotButton();
    void setBusy(bool busy);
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
    const QStringList& loadedProjectNames() const { return m_loadedProjectNames; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow(QWidget* over);
    void startOpeningTask();
    void empIdEdited();
    void resetProjects();
    void applyResolveReply(const nlohmann::json& reply, const InventorySnapshot& snapshot, qint64 lotId);
    void confirmedCommit(const InventorySnapshot& snapshot, qint64 lotId);
    void windowWillClose();
    // Sheets
    QString enteredEmpId() const;
    QString selectedSheet() const;
    bool isAuthorisedSheet(const QString& empId, const QString& sheet) const;
    QFuture<SheetsDuplicateResult> startDuplicateCheck(const QString& empId, const QString& sheet, const QString& serial);
    void applyProjects(QFuture<SheetsProjectList> future, const QString& empId, bool includeHidden,
                       const std::optional<QString>& previousSelection);
    void confirmUpload(const InventorySnapshot& snapshot, const QString& empId, const QString& sheet,
                       const QString& action);
    void confirmedUpload(const InventorySnapshot& snapshot, const QString& empId, const QString& sheet,
                         const QString& action);
    QPushButton* button(const QString& title, const QString& objectName, void (RecoveryExportController::*action)());

    MacOrvekApiClient& m_api;
    const SnapshotProvider m_snapshotProvider;
    const std::function<void()> m_onClose;
    const QString m_loginIdentifier;
    QThreadPool* const m_pool;
    // Shared with the calls under way, which may end after this controller.
    const std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
    SavePathChooser m_chooseSavePath;

    std::optional<OrvekCreationOptions> m_options;
    std::optional<qint64> m_selectedOrvekLotId;
    QHash<qint64, LotHierarchy::Row> m_lotRowsById;
    std::unique_ptr<OrvekLotPickerController> m_lotPicker;
    QPointer<QWidget> m_window;
    QPointer<QPushButton> m_lot;
    QPointer<QComboBox> m_category;
    QPointer<QLineEdit> m_assetTag;
    QPointer<QLineEdit> m_empId;
    QPointer<QComboBox> m_project;
    QPointer<QLineEdit> m_technician;
    QPointer<QLineEdit> m_comments;
    QPointer<QComboBox> m_duplicateAction;
    QPointer<QLabel> m_orvekStatus;
    QPointer<QLabel> m_sheetsStatus;
    QPointer<QPushButton> m_resolveButton;
    QPointer<QPushButton> m_commitButton;
    QPointer<QPushButton> m_projectsButton;
    QPointer<QCheckBox> m_showHiddenSheets;
    QStringList m_loadedProjectNames;
    QPointer<QPushButton> m_duplicateButton;
    QPointer<QPushButton> m_uploadButton;
    bool m_inFlight = false;
    std::optional<QString> m_lastPreflightKey;
    std::optional<qint64> m_matchedUnitId;

    // Shared with the requests on the pool, so that one still running when the
    // controller goes never uses a deleted client.
    const std::shared_ptr<MacSheetsClient> m_sheets;
};

} // namespace VarneloRecovery
