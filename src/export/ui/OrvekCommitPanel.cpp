#include "export/ui/OrvekCommitPanel.h"

#include "export/ui/ExportWidgets.h"
#include "gateway/MacCanonicalInventoryBuilder.h"
#include "gateway/MacOrvekApiClient.h"
#include "gateway/RecoveryMessages.h"
#include "records/RecoveryOutcomePolicy.h"

#include <QMessageBox>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace VarneloRecovery {

using nlohmann::json;
using namespace ExportWidgets;

namespace {

    const QString defaultCommitTitle = QStringLiteral("Commit to Kelvane");
    const QString stalePreflight = QStringLiteral("Preflight is missing or stale. Resolve again.");

} // namespace

QString OrvekCommitPanel::signInFirst()
{
    return QStringLiteral("Sign in to Kelvane on the main window, then select a lot and category.");
}

OrvekCommitPanel::OrvekCommitPanel(
    MacOrvekApiClient& api, const ServedSignIn& signIn, QThreadPool* pool, Host host, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_signIn(signIn)
    , m_pool(pool)
    , m_host(std::move(host))
    , m_status(signIn)
{
}

void OrvekCommitPanel::build(QVBoxLayout* column, const QPalette& palette)
{
    m_resolveButton = pushButton(QStringLiteral("Resolve This Mac (Preflight)"), QStringLiteral("resolveButton"));
    connect(m_resolveButton, &QPushButton::clicked, this, [this] { resolve(); });
    m_commitButton = pushButton(defaultCommitTitle, QStringLiteral("commitButton"));
    connect(m_commitButton, &QPushButton::clicked, this, [this] { commit(); });
    m_commitButton->setEnabled(false);
    column->addLayout(row({ m_resolveButton, m_commitButton }));

    m_status.attach(ExportWidgets::statusLine(signInFirst(), QStringLiteral("orvekStatus"), palette));
    column->addWidget(m_status.label());
}

void OrvekCommitPanel::dropResolve() { m_resolveRequest.drop(); }

void OrvekCommitPanel::disarm()
{
    m_resolveRequest.drop();
    m_lastPreflightKey.reset();
    m_matchedUnitId.reset();
    if (m_commitButton)
        m_commitButton->setEnabled(false);
}

void OrvekCommitPanel::signInChanged()
{
    // A resolve of the sign-in that ended answers nobody now (ServedSignIn drops it), and what
    // its preflight armed never goes out under another sign-in. A commit it sent is seen
    // through to its outcome, which arms nothing.
    disarm();
    if (m_commitButton)
        m_commitButton->setText(defaultCommitTitle);
    m_status.signInChanged();
}

void OrvekCommitPanel::applyBusy(bool busy)
{
    if (m_resolveButton)
        m_resolveButton->setEnabled(!busy && m_signIn.signedIn() && m_host.hasOptions());
    if (m_commitButton)
        m_commitButton->setEnabled(!busy && m_lastPreflightKey.has_value());
}

void OrvekCommitPanel::resolve()
{
    if (!m_signIn.signedIn()) {
        m_status.action(signInFirst());
        return;
    }
    const std::optional<InventorySnapshot> snapshot = m_host.inFlight() ? std::nullopt : m_host.snapshot();
    const std::optional<PreflightSelection> sent = m_host.selection();
    if (m_host.inFlight() || !snapshot || !sent) {
        m_status.action(QStringLiteral("Hardware scan and a selected Kelvane lot are required."));
        return;
    }
    if (snapshot->serial.isEmpty() || snapshot->serial == QLatin1String("Not reported")) {
        m_status.action(QStringLiteral("A verified serial number is required before Kelvane resolution."));
        return;
    }
    m_lastPreflightKey.reset();
    if (m_commitButton)
        m_commitButton->setEnabled(false);
    m_host.setBusy(ExportBusy::reading);
    m_status.action(QStringLiteral("Resolving serial and checking for duplicate matches\u2026"));

    // The key and "can create" are decided from these values, not from the window when
    // the reply arrives: a change made meanwhile leaves the commit stale.
    const LatestRequest::Ticket ticket = m_resolveRequest.start();
    const json body
        = MacCanonicalInventoryBuilder::buildResolveBody(*snapshot, sent->lotId, sent->categoryId, sent->assetTag);
    // A reply that answers an ended sign-in arms nothing, even after the same technician's
    // next sign-in: the commit would go out under a token the resolve was not made with.
    const ServedSignIn::Ticket signIn = m_signIn.ticket();
    MacOrvekApiClient* api = &m_api;
    const auto request = [api, body, cancel = signIn.cancel] { return api->resolve(body, cancel.get()); };
    // A lot, category or asset tag changed while the request ran: the reply answers a
    // question the window no longer asks, so it arms nothing.
    const auto answered = [this, snapshot = *snapshot, sent = *sent](const QFuture<json>& future, bool selectionKept) {
        json reply;
        try {
            reply = future.result();
        } catch (...) {
            m_lastPreflightKey.reset();
            m_host.setBusy(ExportBusy::idle);
            m_status.action(QStringLiteral("Unit lookup failed: ")
                + RecoveryMessages::from(std::current_exception(), QStringLiteral("resolving the unit")));
            return;
        }
        applyResolveReply(reply, snapshot, sent, selectionKept);
    };
    m_signIn.deliver(
        QtConcurrent::run(m_pool, request), this, signIn, [this] { m_host.setBusy(ExportBusy::idle); },
        m_resolveRequest.whileLatest(
            ticket, [answered](const QFuture<json>& future) { answered(future, true); },
            [answered](const QFuture<json>& future) { answered(future, false); }));
}

void OrvekCommitPanel::applyResolveReply(
    const json& reply, const InventorySnapshot& snapshot, const PreflightSelection& sent, bool selectionKept)
{
    const PreflightDecision decision = decidePreflight(snapshot, sent, reply);
    m_matchedUnitId = decision.reply.unitId;
    m_lastPreflightKey = selectionKept ? decision.key : std::nullopt;
    m_host.setBusy(ExportBusy::idle);
    if (m_commitButton) {
        m_commitButton->setEnabled(m_lastPreflightKey.has_value());
        m_commitButton->setText(selectionKept ? decision.commitTitle() : defaultCommitTitle);
    }
    m_status.action(selectionKept ? decision.statusText() : stalePreflight);
}

void OrvekCommitPanel::commit()
{
    QWidget* window = m_host.window();
    const std::optional<InventorySnapshot> snapshot = m_host.inFlight() || !window ? std::nullopt : m_host.snapshot();
    const std::optional<PreflightSelection> now = m_host.selection();
    const std::optional<CommitPlan> plan
        = snapshot && now ? planCommit(m_lastPreflightKey, m_matchedUnitId, *snapshot, *now) : std::nullopt;
    if (!plan) {
        if (m_commitButton)
            m_commitButton->setEnabled(false);
        m_status.action(stalePreflight);
        return;
    }
    if (!RecoveryOutcomePolicy::summarize(snapshot->diagnostics).complete()) {
        m_status.action(QStringLiteral("Finish applicable tests before committing. N/A items are excluded and "
                                       "do not count as failures."));
        return;
    }

    const std::optional<qint64> categoryId = plan->selection.categoryId;
    const Confirmation confirm = confirmation(window, QStringLiteral("commitConfirmation"),
        plan->isUpdate() ? QStringLiteral("Confirm Existing Unit Update") : QStringLiteral("Confirm New Kelvane Unit"),
        { QStringLiteral("Serial: ") + snapshot->serial,
            QStringLiteral("Lot ID: ") + QString::number(plan->selection.lotId),
            QStringLiteral("Category ID: ") + (categoryId ? QString::number(*categoryId) : QStringLiteral("unchanged")),
            QStringLiteral("This action can create or update a real unit. Continue?") },
        plan->isUpdate() ? QStringLiteral("Update Existing Unit") : QStringLiteral("Create New Unit"));

    QPointer<OrvekCommitPanel> self(this);
    QPointer<QPushButton> confirmButton(confirm.confirm);
    QMessageBox* alert = confirm.alert;
    connect(alert, &QMessageBox::finished, alert,
        [self, alert, confirmButton, signIn = m_signIn.writeTicket(), snapshot = *snapshot, plan = *plan] {
            if (!self || !confirmButton || alert->clickedButton() != confirmButton)
                return;
            // Confirmed after the sign-in ended: its sign-out has disarmed the commit.
            if (!self->m_signIn.serves(signIn))
                return;
            self->confirmedCommit(signIn, snapshot, plan);
        });
    alert->open();
}

void OrvekCommitPanel::confirmedCommit(
    const ServedSignIn::Ticket& signIn, const InventorySnapshot& snapshot, const CommitPlan& plan)
{
    // One fresh submission id per confirmed commit; the client resends these same bytes on
    // retries, and only under the sign-in the commit began with.
    const json body = plan.body(snapshot);
    MacOrvekApiClient* api = &m_api;
    sendWrite<json>(
        m_pool, this, m_host, m_status, QStringLiteral("Submitting canonical inventory to Kelvane\u2026"),
        [api, body, cancel = signIn.cancel] { return api->commit(body, cancel.get()); },
        [this](const QFuture<json>& future) {
            // Used up whatever the outcome: the commit stays off until the next resolve.
            m_lastPreflightKey.reset();
            try {
                return RecoveryMessages::commitResponse(future.result())
                    + QStringLiteral(" Resolve again for another submission.");
            } catch (...) {
                return RecoveryMessages::from(std::current_exception(), QStringLiteral("submitting the unit"))
                    + QStringLiteral(" Check the unit record before retrying.");
            }
        });
}

} // namespace VarneloRecovery
