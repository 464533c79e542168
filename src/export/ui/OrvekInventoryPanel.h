#pragma once

#include "export/LotHierarchy.h"
#include "export/PreflightDecision.h"
#include "export/ui/ExportPanelHost.h"
#include "export/ui/ExportStatusLine.h"
#include "export/ui/ServedSignIn.h"
#include "gateway/OrvekRecords.h"
#include "records/InventoryRecords.h"
#include "utils/LatestRequest.h"

#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

class QPalette;
class QThreadPool;
class QVBoxLayout;

namespace VarneloRecovery {

class MacOrvekApiClient;
class OrvekLotPickerController;

// The Kelvane block of the export window, whole: the lot row (the lot button and its picker,
// the unit category, the asset tag), Resolve and Commit, and the Kelvane status line they all
// report on; with them the lots and categories, the preflight key and the unit the last resolve
// matched. Each control has one rule for its enabled state (enableControls), and the status
// line one sentence for each state of the sign-in and the lots (stateSentence). The lots and
// the resolve are reads of the sign-in served; a commit that has gone out is shown whatever
// happens to the sign-in. Requests run on the given pool and are applied on the main thread;
// a reply that arrives after the panel is gone is dropped. Main thread only.
class OrvekInventoryPanel final : public QObject {
    Q_OBJECT
public:
    // The Kelvane status line while no sign-in is served.
    static QString signInFirst();

    // Makes no control and no request. `api` and `pool` must outlive the panel and the
    // requests it starts, `signIn` the panel. `options`: the lots and categories the main
    // window holds, if any.
    OrvekInventoryPanel(MacOrvekApiClient& api, std::optional<OrvekCreationOptions> options, const ServedSignIn& signIn,
        QThreadPool* pool, ExportPanelHost host, QObject* parent = nullptr);
    ~OrvekInventoryPanel() override;

    // Adds the lot row, Resolve and Commit and the status line to the window's column, with
    // the lots and categories held now.
    void build(QVBoxLayout* column, const QPalette& palette);
    // The window has opened: fetches the lots and categories when signed in without them.
    void windowOpened();
    // The window serves another sign-in, or none (`signIn` has followed it): what the one
    // before armed never goes out, and its picker closes. `options` are those the main window
    // holds now: another technician's replace the lots and the choice among them; the same
    // technician's fill lots the window lacks. Lots still missing are fetched.
    void signInChanged(bool anotherTechnician, const std::optional<OrvekCreationOptions>& options);
    // The enabled states and the status of the sign-in and the busy state of now.
    void showSignInState();
    // The busy rule of the block's controls, and of the sentence that sends the technician to Resolve.
    void applyBusy(bool busy);

    std::optional<qint64> selectedLotId() const;
    std::optional<qint64> selectedCategoryId() const;
    QString assetTag() const { return m_assetTag ? m_assetTag->text() : QString(); }

    ExportStatusLine& statusLine() { return m_status; }
    OrvekLotPickerController* lotPicker() const { return m_lotPicker.get(); }
    const std::optional<OrvekCreationOptions>& options() const { return m_options; }
    std::optional<qint64> selectedOrvekLotId() const { return m_selectedOrvekLotId; }
    const std::optional<QString>& lastPreflightKey() const { return m_lastPreflightKey; }
    std::optional<qint64> matchedUnitId() const { return m_matchedUnitId; }

private:
    // The lots and categories.
    void fetchOptions();
    void updateOptionsUI();
    void refreshLotButton();
    void openLotPicker();
    void selectionChanged();
    // The one rule of each control: the lot button while signed in with lots, the category
    // while signed in with the options, Resolve as well while nothing is under way, Commit
    // while a preflight holds and nothing is under way.
    void enableControls(bool busy);
    // What the status line says of the sign-in and the lots of now.
    QString stateSentence() const;
    // What the status line says of the lot chosen, or of none, while the window is busy or not:
    // Resolve is off while a request is under way.
    QString selectionSentence(bool busy) const;
    // The lot, category and asset tag chosen now; none while no lot is.
    std::optional<PreflightSelection> selection() const;

    // The preflight and the commit.
    void resolve();
    void commit();
    // What a resolve under way was sent no longer holds: its reply arms nothing.
    void dropResolve() { m_resolveRequest.drop(); }
    // A change of lot or category: no preflight holds; the commit is off until the next resolve.
    void disarm();
    void applyResolveReply(const nlohmann::json& reply, const InventorySnapshot& snapshot,
        const PreflightSelection& sent, bool selectionKept);
    void confirmedCommit(const ServedSignIn::Ticket& signIn, const InventorySnapshot& snapshot, const CommitPlan& plan);

    MacOrvekApiClient& m_api;
    const ServedSignIn& m_signIn;
    QThreadPool* const m_pool;
    const ExportPanelHost m_host;

    std::optional<OrvekCreationOptions> m_options;
    std::optional<QString> m_optionsFailure; // why the last fetch of the options failed
    std::optional<qint64> m_selectedOrvekLotId;
    QHash<qint64, LotHierarchy::Row> m_lotRowsById;
    std::unique_ptr<OrvekLotPickerController> m_lotPicker;
    QPointer<QPushButton> m_lot;
    QPointer<QComboBox> m_category;
    QPointer<QLineEdit> m_assetTag;
    QPointer<QPushButton> m_resolveButton;
    QPointer<QPushButton> m_commitButton;
    ExportStatusLine m_status;
    std::optional<QString> m_lastPreflightKey;
    std::optional<qint64> m_matchedUnitId;
    // A resolve arms the commit only while the lot, category and asset tag it was sent are
    // still the window's.
    LatestRequest m_resolveRequest;
};

} // namespace VarneloRecovery
