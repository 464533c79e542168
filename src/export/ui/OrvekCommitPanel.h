#pragma once

#include "export/PreflightDecision.h"
#include "export/ui/ExportPanelHost.h"
#include "export/ui/ExportStatusLine.h"
#include "export/ui/ServedSignIn.h"
#include "records/InventoryRecords.h"
#include "utils/LatestRequest.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class QPalette;
class QThreadPool;
class QVBoxLayout;

namespace VarneloRecovery {

class MacOrvekApiClient;

// The Kelvane preflight and commit of the export window: Resolve and Commit, the preflight
// key and the unit the last resolve matched, and the Kelvane status line they report on.
// The resolve is a read of the sign-in served; a commit that has gone out is shown whatever
// happens to the sign-in. Requests run on the given pool and are applied on the main thread;
// a reply that arrives after the panel is gone is dropped. Main thread only.
class OrvekCommitPanel final : public QObject {
    Q_OBJECT
public:
    struct Host : ExportPanelHost {
        // The lot, category and asset tag chosen now; none while no lot is.
        std::function<std::optional<PreflightSelection>()> selection;
        // The window holds the lots and categories of the sign-in: a resolve can be made.
        std::function<bool()> hasOptions;
    };

    // The Kelvane status line while no sign-in is served.
    static QString signInFirst();

    // Makes no control and no request. `api` and `pool` must outlive the panel and the
    // requests it starts, `signIn` the panel.
    OrvekCommitPanel(
        MacOrvekApiClient& api, const ServedSignIn& signIn, QThreadPool* pool, Host host, QObject* parent = nullptr);

    // Adds Resolve and Commit and the Kelvane status line to the window's column.
    void build(QVBoxLayout* column, const QPalette& palette);

    // What a resolve under way was sent (lot, category, asset tag) no longer holds: its reply arms nothing.
    void dropResolve();
    // A change of lot or category: no preflight holds; the commit is off until the next resolve.
    void disarm();
    // The window serves another sign-in: what the one before armed never goes out, and the
    // commit reads as it did at the start.
    void signInChanged();

    // The one rule of Resolve and Commit: Resolve while signed in with the lots and categories
    // loaded, Commit while a preflight holds, neither while an action is under way.
    void applyBusy(bool busy);

    ExportStatusLine& statusLine() { return m_status; }
    const std::optional<QString>& lastPreflightKey() const { return m_lastPreflightKey; }
    std::optional<qint64> matchedUnitId() const { return m_matchedUnitId; }

private:
    void resolve();
    void commit();
    void applyResolveReply(const nlohmann::json& reply, const InventorySnapshot& snapshot,
        const PreflightSelection& sent, bool selectionKept);
    void confirmedCommit(const ServedSignIn::Ticket& signIn, const InventorySnapshot& snapshot, const CommitPlan& plan);

    MacOrvekApiClient& m_api;
    const ServedSignIn& m_signIn;
    QThreadPool* const m_pool;
    const Host m_host;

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
