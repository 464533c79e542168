/*
 * Lets a technician pick a lot, category and asset tag, looks this Mac's serial up in Kelvane, and
 * submits the unit once that lookup has armed the commit. Loaded options become lot rows and
 * category items; `selection()` reads the choice back, `resolve()` sends it with the hardware
 * snapshot, and `applyResolveReply()` keeps the resulting preflight key. `commit()` checks that
 * key against the current snapshot and selection, asks for confirmation, and `confirmedCommit()`
 * sends the body. The key is the state that ties these steps together: the commit button is
 * enabled only while there is one, and `disarm()` clears it. `build()` comes first, since it
 * creates the controls and the status label.
 */
#include "export/ui/OrvekInventoryPanel.h"

#include "export/OrvekLotPickerEntries.h"
#include "export/ui/ExportWidgets.h"
#include "export/ui/OrvekLotPickerController.h"
#include "gateway/GatewayErrors.h"
#include "gateway/MacCanonicalInventoryBuilder.h"
#include "gateway/MacOrvekApiClient.h"
#include "gateway/RecoveryMessages.h"
#include "records/RecoveryOutcomePolicy.h"

#include <QThreadPool>
#include <QVBoxLayout>

namespace VarneloRecovery {

using nlohmann::json;
using namespace ExportWidgets;

namespace {

    // The button's wording while no resolve holds; a resolve that still fits the selection
    // replaces it with the decision's own title.
    const QString defaultCommitTitle = QStringLiteral("Commit to Kelvane");
    // Said in two places: when a reply comes back to a changed selection, and when `commit()` gets
    // no plan.
    const QString stalePreflight = QStringLiteral("Preflight is missing or stale. Resolve again.");
    const QString loadingLots = QStringLiteral("Loading lots and categories from Kelvane\u2026");
    // Shared by both failure branches of `confirmedCommit()`, so the operation is named alike in
    // each.
    const QString submittingTheUnit = QStringLiteral("submitting the unit");

} // namespace

QString OrvekInventoryPanel::signInFirst()
{
    return QStringLiteral("Sign in to Kelvane on the main window, then select a lot and category.");
}

// Options handed in here spare the fetch in `windowOpened()`. The controls do not exist until
// `build()`, which is why later methods test them for null.
OrvekInventoryPanel::OrvekInventoryPanel(MacOrvekApiClient& api, std::optional<OrvekCreationOptions> options,
    const ServedSignIn& signIn, QThreadPool* pool, ExportPanelHost host, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_signIn(signIn)
    , m_pool(pool)
    , m_host(std::move(host))
    , m_options(std::move(options))
    , m_status(signIn)
{
}

// Defined here, where the included controller header gives the complete type that deleting
// `m_lotPicker` needs.
OrvekInventoryPanel::~OrvekInventoryPanel() = default;

void OrvekInventoryPanel::build(QVBoxLayout* column, const QPalette& palette)
{
    m_lot = new QPushButton(QStringLiteral("Choose Kelvane Lot\u2026"));
    m_lot->setObjectName(QStringLiteral("lotButton"));
    m_lot->setAutoDefault(false);
    m_lot->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 10px; }"));
    connect(m_lot, &QPushButton::clicked, this, [this] { openLotPicker(); });
    m_category = new QComboBox;
    m_category->setObjectName(QStringLiteral("categoryPopUp"));
    // `activated` comes only from the user's own pick, even of the item already shown, so picking
    // the same category again also disarms the commit.
    connect(m_category, &QComboBox::activated, this, [this] { selectionChanged(); });
    // Any change, a rebuilt list's too, leaves a running resolve answering another selection.
    connect(m_category, &QComboBox::currentIndexChanged, this, [this] { dropResolve(); });
    m_assetTag = textField(QStringLiteral("Asset tag (optional)"), QStringLiteral("assetTagField"));
    // Typing only drops a resolve under way. A key already held stays, and `commit()` hands the
    // tag as it then reads to `planCommit()`.
    connect(m_assetTag, &QLineEdit::textChanged, this, [this] { dropResolve(); });
    column->addLayout(row({ controlGroup(QStringLiteral("LOT (FROM KELVANE)"), m_lot, 360),
        controlGroup(QStringLiteral("UNIT CATEGORY"), m_category, 250),
        controlGroup(QStringLiteral("ASSET TAG"), m_assetTag, 200) }));

    m_resolveButton = pushButton(QStringLiteral("Resolve This Mac (Preflight)"), QStringLiteral("resolveButton"));
    connect(m_resolveButton, &QPushButton::clicked, this, [this] { resolve(); });
    m_commitButton = pushButton(defaultCommitTitle, QStringLiteral("commitButton"));
    connect(m_commitButton, &QPushButton::clicked, this, [this] { commit(); });
    m_commitButton->setEnabled(false);
    column->addLayout(row({ m_resolveButton, m_commitButton }));

    m_status.attach(ExportWidgets::statusLine(signInFirst(), QStringLiteral("orvekStatus"), palette));
    column->addWidget(m_status.label());
    // Last, because it fills the controls made above and writes to the status line, which must be
    // attached by then.
    updateOptionsUI();
}

// Does nothing when the options came with the constructor or nobody is signed in; a later sign-in
// fetches them through `signInChanged()`.
void OrvekInventoryPanel::windowOpened()
{
    if (!m_options && m_signIn.signedIn())
        fetchOptions();
}

// Loads the options on the pool and applies them through `updateOptionsUI()`. A failure is kept in
// `m_optionsFailure`, so that `stateSentence()` can repeat it instead of claiming that the lots
// are still loading.
void OrvekInventoryPanel::fetchOptions()
{
    // Not an action of the window: it leaves the busy state alone.
    m_optionsFailure.reset();
    // The request captures the client's address rather than `this`, so the pool thread never
    // touches the panel.
    MacOrvekApiClient* api = &m_api;
    m_signIn.read(
        m_pool, this, [api](const std::atomic_bool* cancel) { return api->creationOptions(cancel); }, {},
        [this](const QFuture<OrvekCreationOptions>& future) {
            try {
                // `result()` rethrows what the request threw, so a failed load leaves `m_options`
                // as it was.
                m_options = future.result();
                m_optionsFailure.reset();
                updateOptionsUI();
            } catch (...) {
                m_optionsFailure = QStringLiteral("Could not load lots and categories: ")
                    + RecoveryMessages::from(std::current_exception(), QStringLiteral("loading inventory choices"));
                m_status.state(*m_optionsFailure);
            }
        });
}

// Rebuilds everything derived from `m_options`; without options the lists are empty. The row index
// has to be refilled first, because the lot button, the enabling and the status sentences below
// all look lots up in it.
void OrvekInventoryPanel::updateOptionsUI()
{
    const QList<OrvekLot> lots = m_options ? m_options->lots : QList<OrvekLot>();
    const QList<LotHierarchy::Row> rows = LotHierarchy::arrange(lots).allRows();
    m_lotRowsById.clear();
    // Keyed by lot ID, so rows that repeat an ID leave one entry, the last.
    for (const auto& lotRow : rows)
        m_lotRowsById.insert(lotRow.lot.lotId, lotRow);

    // A chosen lot that the new list lacks can be neither shown nor sent, so the choice goes and
    // any preflight made for it goes too. A lot still listed stays chosen.
    if (m_selectedOrvekLotId && !m_lotRowsById.contains(*m_selectedOrvekLotId)) {
        m_selectedOrvekLotId.reset();
        disarm();
    }
    refreshLotButton();

    if (m_category) {
        // The placeholder takes index 0, so each category sits one place after its position in the
        // options; `selectedCategoryId()` takes that one off again.
        QStringList items { QStringLiteral("Select category") };
        if (m_options)
            for (const auto& category : m_options->unitCategories)
                items.append(category.label);
        setItems(m_category, items);
        // A rebuilt list starts at the placeholder, so a category picked before must be picked
        // again.
        m_category->setCurrentIndex(0);
    }

    // Options can arrive while an action is under way, so the host is asked rather than idle being
    // assumed.
    enableControls(m_host.inFlight());
    // Signed out, the line keeps what it says.
    if (m_signIn.signedIn() && m_options && !rows.isEmpty())
        m_status.state(QStringLiteral(
            "Choose Lot opens a full-size hierarchy list with explicit relationship and lot ID columns."));
    else if (m_signIn.signedIn() || m_signIn.signingIn())
        m_status.state(stateSentence());
}

// A stored lot ID counts only while its row exists. Callers rely on this to look the row up
// without a further check.
std::optional<qint64> OrvekInventoryPanel::selectedLotId() const
{
    if (m_selectedOrvekLotId && m_lotRowsById.contains(*m_selectedOrvekLotId))
        return m_selectedOrvekLotId;
    return std::nullopt;
}

// None means that no category was chosen, which a resolve and a commit both accept; the
// confirmation then reads "unchanged".
std::optional<qint64> OrvekInventoryPanel::selectedCategoryId() const
{
    if (!m_category || !m_options)
        return std::nullopt;
    const int index = m_category->currentIndex();
    // With three categories, index 1 gives the first and 3 the third. Index 0 is the placeholder,
    // -1 an empty box and 4 is past the end (4 - 1 >= 3), so all of these give none.
    if (index < 1 || index - 1 >= m_options->unitCategories.size())
        return std::nullopt;
    return m_options->unitCategories[index - 1].configValueId;
}

// Only the lot is required: without one there is no selection, while a missing category is passed
// on as none.
std::optional<PreflightSelection> OrvekInventoryPanel::selection() const
{
    const std::optional<qint64> lotId = selectedLotId();
    if (!lotId)
        return std::nullopt;
    return PreflightSelection { *lotId, selectedCategoryId(), assetTag() };
}

// Lot and category stay usable while busy, so the selection can change under a running resolve;
// `dropResolve()` and `disarm()` exist for that case. Commit does not look at the sign-in, because
// `signInChanged()` has already cleared the key.
void OrvekInventoryPanel::enableControls(bool busy)
{
    const bool signedIn = m_signIn.signedIn();
    if (m_lot)
        m_lot->setEnabled(signedIn && !m_lotRowsById.isEmpty());
    if (m_category)
        m_category->setEnabled(signedIn && m_options.has_value());
    if (m_resolveButton)
        m_resolveButton->setEnabled(!busy && signedIn && m_options.has_value());
    if (m_commitButton)
        m_commitButton->setEnabled(!busy && m_lastPreflightKey.has_value());
}

// The checks run from the outermost condition inwards: sign-in, options, lots, then the choice.
// Each sentence presumes that the ones before it hold.
QString OrvekInventoryPanel::stateSentence() const
{
    if (!m_signIn.signedIn())
        return m_signIn.signingIn() ? loadingLots : signInFirst();
    // Lots not loaded yet are on their way, unless their fetch failed: the opening task or the
    // sign-in fetches them.
    if (!m_options)
        return m_optionsFailure.value_or(loadingLots);
    // Options that loaded with no lots are told apart from options not loaded, since waiting would
    // not help here.
    if (m_lotRowsById.isEmpty())
        return QStringLiteral("No lots were returned for this account. Check Kelvane access.");
    return selectionSentence(m_host.inFlight());
}

// Words the same selection for an idle or a busy window. `busy` is a parameter, not read from the
// host, so that `applyBusy()` can ask for both wordings.
QString OrvekInventoryPanel::selectionSentence(bool busy) const
{
    const std::optional<qint64> lotId = selectedLotId();
    const std::optional<LotHierarchy::Row> row
        = lotId ? std::optional<LotHierarchy::Row>(m_lotRowsById[*lotId]) : std::nullopt;
    if (!busy)
        return OrvekLotPickerEntries::lotSelectionStatus(row);
    const QString later = QStringLiteral("This Mac can be resolved once the request under way has finished.");
    if (!row)
        return QStringLiteral("Select a Kelvane lot. ") + later;
    // One `arg()` call fills both places together, so a lot path that itself contains "%2" is left
    // as it is.
    return QStringLiteral("Selected: %1  \u2022  Lot #%2. ").arg(row->path(), QString::number(row->lot.lotId)) + later;
}

// Going busy passes the idle sentence first and the busy one second; going idle passes them the
// other way round. Both come from the same selection, so they match what the line said of it
// before.
void OrvekInventoryPanel::applyBusy(bool busy)
{
    enableControls(busy);
    m_status.reword(selectionSentence(!busy), selectionSentence(busy));
}

void OrvekInventoryPanel::showSignInState()
{
    enableControls(m_host.inFlight());
    m_status.state(stateSentence());
}

// The same technician signing in again keeps the lots and the chosen lot but has to resolve again.
// Another technician starts from `options`, or from empty lists and a fetch when there are none.
void OrvekInventoryPanel::signInChanged(bool anotherTechnician, const std::optional<OrvekCreationOptions>& options)
{
    // A resolve of the sign-in that ended answers nobody now (ServedSignIn drops it), and what
    // its preflight armed never goes out under another sign-in. A commit it sent is seen
    // through to its outcome, which arms nothing.
    disarm();
    if (m_commitButton)
        m_commitButton->setText(defaultCommitTitle);
    m_status.signInChanged();
    // An open picker lists the lots it was made with, so it is closed before `m_options` may be
    // replaced below.
    if (m_lotPicker)
        m_lotPicker->closePicker();

    const bool served = m_signIn.session() != nullptr;
    if (anotherTechnician) {
        // The lots and categories of the account before, and the choice among them, are
        // not this one's.
        m_options = options;
        // Cleared even if the new account has a lot with the same ID, which the check in
        // `updateOptionsUI()` would let stand.
        m_selectedOrvekLotId.reset();
        updateOptionsUI();
    } else if (served && !m_options && options) {
        // Options handed in only fill a gap here: a list already loaded is kept, and with it the
        // category choice that a rebuild would reset.
        m_options = options;
        updateOptionsUI();
    }
    // Needed on every path, since the lists may not have been rebuilt while the enabling still
    // depends on the new sign-in.
    showSignInState();
    if (served && !m_options)
        fetchOptions();
}

void OrvekInventoryPanel::openLotPicker()
{
    QWidget* window = m_host.window();
    if (!m_signIn.signedIn() || !m_options || !window) {
        m_status.action(QStringLiteral("Sign in to Kelvane to load the available lots."));
        return;
    }
    // One picker at a time: another click shows the existing one again. Its closing callback
    // empties `m_lotPicker`, so the next click makes a new one from the options and choice of that
    // moment.
    if (!m_lotPicker) {
        QPointer<OrvekInventoryPanel> self(this);
        m_lotPicker = std::make_unique<OrvekLotPickerController>(
            m_options->lots, m_selectedOrvekLotId,
            [self](const OrvekLot& lot) {
                if (!self)
                    return;
                // The ID is stored first, because the button title and the status sentence are
                // both read back from it. Choosing the same lot again still disarms the commit.
                self->m_selectedOrvekLotId = lot.lotId;
                self->refreshLotButton();
                self->selectionChanged();
            },
            [self] {
                // The picker calls this last; it is deleted once the call has returned.
                if (self && self->m_lotPicker)
                    self->m_lotPicker.release()->deleteLater();
            });
    }
    m_lotPicker->show(window);
}

void OrvekInventoryPanel::refreshLotButton()
{
    if (!m_lot)
        return;
    const std::optional<qint64> lotId = selectedLotId();
    if (lotId) {
        // `selectedLotId()` has confirmed the row, so `[]` finds it and inserts nothing.
        const LotHierarchy::Row& selected = m_lotRowsById[*lotId];
        m_lot->setText(OrvekLotPickerEntries::lotButtonTitle(selected));
        m_lot->setToolTip(OrvekLotPickerEntries::lotButtonToolTip(selected));
    } else {
        m_lot->setText(OrvekLotPickerEntries::lotButtonTitle(std::nullopt));
    }
}

// Reached from the user's lot and category picks. It leaves the busy state alone: a resolve it
// drops still reports back and ends its own.
void OrvekInventoryPanel::selectionChanged()
{
    disarm();
    m_status.action(selectionSentence(m_host.inFlight()));
}

// Withdraws a finished preflight and one still running. The dropped request is not waited for; its
// reply arrives with `selectionKept` false and so stores no key.
void OrvekInventoryPanel::disarm()
{
    m_resolveRequest.drop();
    m_lastPreflightKey.reset();
    m_matchedUnitId.reset();
    if (m_commitButton)
        m_commitButton->setEnabled(false);
}

void OrvekInventoryPanel::resolve()
{
    if (!m_signIn.signedIn()) {
        m_status.action(signInFirst());
        return;
    }
    // Read once: the request body and the later decision use this same snapshot, even if the host
    // has a newer one by then.
    const std::optional<InventorySnapshot> snapshot = m_host.inFlight() ? std::nullopt : m_host.snapshot();
    const std::optional<PreflightSelection> sent = selection();
    if (m_host.inFlight() || !snapshot || !sent) {
        m_status.action(QStringLiteral("Hardware scan and a selected Kelvane lot are required."));
        return;
    }
    // "Not reported" stands in the field in place of a serial; sent as one, it would look up every
    // such Mac under the same words.
    if (snapshot->serial.isEmpty() || snapshot->serial == QLatin1String("Not reported")) {
        m_status.action(QStringLiteral("A verified serial number is required before Kelvane resolution."));
        return;
    }
    // Forgotten before the request goes out, so a resolve that fails or is abandoned cannot leave
    // an earlier key armed.
    m_lastPreflightKey.reset();
    if (m_commitButton)
        m_commitButton->setEnabled(false);
    // Three paths lead back to idle: the failure branch below, `applyResolveReply()`, and the
    // callback given to `m_signIn.read()`. A new way out needs the same call, or Resolve stays
    // off.
    m_host.setBusy(ExportBusy::reading);
    m_status.action(QStringLiteral("Resolving serial and checking for duplicate matches\u2026"));

    // The key and "can create" are decided from these values, not from the window when
    // the reply arrives: a change made meanwhile leaves the commit stale.
    const LatestRequest::Ticket ticket = m_resolveRequest.start();
    // Built on the main thread; the request works on its own copy and reads nothing from the
    // window.
    const json body
        = MacCanonicalInventoryBuilder::buildResolveBody(*snapshot, sent->lotId, sent->categoryId, sent->assetTag);
    MacOrvekApiClient* api = &m_api;
    // A lot, category or asset tag changed while the request ran: the reply answers a
    // question the window no longer asks, so it arms nothing.
    const auto answered = [this, snapshot = *snapshot, sent = *sent](const QFuture<json>& future, bool selectionKept) {
        json reply;
        try {
            reply = future.result();
        } catch (...) {
            // A failed lookup is reported whether or not the selection changed meanwhile, since it
            // arms nothing either way.
            m_lastPreflightKey.reset();
            m_host.setBusy(ExportBusy::idle);
            m_status.action(QStringLiteral("Unit lookup failed: ")
                + RecoveryMessages::from(std::current_exception(), QStringLiteral("resolving the unit")));
            return;
        }
        applyResolveReply(reply, snapshot, sent, selectionKept);
    };
    // A reply that answers an ended sign-in arms nothing, even after the same technician's
    // next sign-in: the commit would go out under a token the resolve was not made with.
    m_signIn.read(
        m_pool, this, [api, body](const std::atomic_bool* cancel) { return api->resolve(body, cancel); },
        [this] { m_host.setBusy(ExportBusy::idle); },
        m_resolveRequest.whileLatest(
            ticket, [answered](const QFuture<json>& future) { answered(future, true); },
            [answered](const QFuture<json>& future) { answered(future, false); }));
}

// Turns a reply into the armed or unarmed state. The decision uses the snapshot and selection that
// were sent; `selectionKept` then says whether its key may be used.
void OrvekInventoryPanel::applyResolveReply(
    const json& reply, const InventorySnapshot& snapshot, const PreflightSelection& sent, bool selectionKept)
{
    const PreflightDecision decision = decidePreflight(snapshot, sent, reply);
    m_matchedUnitId = decision.reply.unitId;
    // Settled before `setBusy()`, because `applyBusy()` enables Commit from this key.
    m_lastPreflightKey = selectionKept ? decision.key : std::nullopt;
    m_host.setBusy(ExportBusy::idle);
    if (m_commitButton) {
        m_commitButton->setEnabled(m_lastPreflightKey.has_value());
        m_commitButton->setText(selectionKept ? decision.commitTitle() : defaultCommitTitle);
    }
    m_status.action(selectionKept ? decision.statusText() : stalePreflight);
}

// Sends nothing itself: it checks, then asks. The key alone is not enough, because the asset tag
// may have been edited since the resolve without disarming the button.
void OrvekInventoryPanel::commit()
{
    QWidget* window = m_host.window();
    // With an action under way or no window there is no snapshot, hence no plan, and the press
    // ends in the stale message.
    const std::optional<InventorySnapshot> snapshot = m_host.inFlight() || !window ? std::nullopt : m_host.snapshot();
    const std::optional<PreflightSelection> now = selection();
    const std::optional<CommitPlan> plan
        = snapshot && now ? planCommit(m_lastPreflightKey, m_matchedUnitId, *snapshot, *now) : std::nullopt;
    if (!plan) {
        if (m_commitButton)
            m_commitButton->setEnabled(false);
        m_status.action(stalePreflight);
        return;
    }
    // This refusal leaves the preflight key in place, unlike a change of lot or category.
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

    // Declined, nothing changes; confirmed after the sign-in ended, nothing goes out: its
    // sign-out has disarmed the commit.
    const ServedSignIn::Ticket signIn = m_signIn.writeTicket();
    // The callback holds copies of the snapshot and plan, so what is sent is what the alert
    // showed, whatever the window holds by the time it is answered.
    m_signIn.confirm(confirm.alert, confirm.confirm, this, signIn,
        { [this, signIn, snapshot = *snapshot, plan = *plan] { confirmedCommit(signIn, snapshot, plan); }, {}, {} });
}

// `plan.body()` is called once, before the request starts, and the worker gets a copy. Building it
// inside the request would risk a different body for the same confirmation.
void OrvekInventoryPanel::confirmedCommit(
    const ServedSignIn::Ticket& signIn, const InventorySnapshot& snapshot, const CommitPlan& plan)
{
    // One fresh submission id per confirmed commit; the client resends these same bytes on
    // retries, and only under the sign-in the commit began with.
    const json body = plan.body(snapshot);
    MacOrvekApiClient* api = &m_api;
    // The worker keeps its own copy of the ticket's cancel handle, so the flag it watches lives as
    // long as the request does.
    sendWrite<json>(
        m_pool, this, m_host, m_status, QStringLiteral("Submitting canonical inventory to Kelvane\u2026"),
        [api, body, cancel = signIn.cancel] { return api->commit(body, cancel.get()); },
        [this](const QFuture<json>& future) -> ExportStatusLine::Outcome {
            // Used up whatever the outcome: the commit stays off until the next resolve.
            m_lastPreflightKey.reset();
            // Added to every failure: an error here does not prove that the unit was not written,
            // and a blind repeat could submit it twice.
            const QString checkFirst = QStringLiteral(" Check the unit record before retrying.");
            try {
                const QString answer = RecoveryMessages::commitResponse(future.result());
                // Once its sign-in has ended, Resolve is off until the next one.
                return { answer + QStringLiteral(" Resolve again for another submission."), answer };
            } catch (const OrvekApiError& error) {
                const QString text = RecoveryMessages::from(std::current_exception(), submittingTheUnit) + checkFirst;
                // The sign-out's logout reached the gateway before the commit: its session ended there.
                if (error.statusCode() == 401)
                    return { text,
                        QStringLiteral("Kelvane refused the submission because the sign-in it was sent under had "
                                       "ended.")
                            + checkFirst };
                // One text for both cases: with any other status, the advice is the same whether
                // or not the sign-in has ended.
                return text;
            } catch (...) {
                // Other exceptions carry no gateway status to tell apart, so they too get a single
                // text.
                return RecoveryMessages::from(std::current_exception(), submittingTheUnit) + checkFirst;
            }
        });
}

} // namespace VarneloRecovery
