#include "export/ui/RecoveryExportController.h"

#include "export/LocalDiagnosticReport.h"
#include "export/OrvekLotPickerEntries.h"
#include "export/PreflightDecision.h"
#include "export/ui/ExportWidgets.h"
#include "export/ui/OrvekLotPickerController.h"
#include "gateway/MacCanonicalInventoryBuilder.h"
#include "gateway/MacOrvekApiClient.h"
#include "gateway/RecoveryMessages.h"
#include "records/RecoveryOutcomePolicy.h"
#include "utils/MainThreadDelivery.h"
#include "utils/SaveFolder.h"
#include "utils/SystemMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <new>

namespace VarneloRecovery {

using nlohmann::json;
using namespace ExportWidgets;

namespace {

    const QString defaultCommitTitle = QStringLiteral("Commit to Kelvane");
    const QString signInFirst
        = QStringLiteral("Sign in to Kelvane on the main window, then select a lot and category.");
    const QString notReported = QStringLiteral("Not reported");
    const QString stalePreflight = QStringLiteral("Preflight is missing or stale. Resolve again.");
    const QString closeRefused = QStringLiteral(
        "A Kelvane or Sheets request is still under way. This window can be closed once it has finished.");
    const QString loadingLots = QStringLiteral("Loading lots and categories from Kelvane\u2026");

    QFrame* separator()
    {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }

} // namespace

RecoveryExportController::RecoveryExportController(MacOrvekApiClient& api, std::optional<OrvekCreationOptions> options,
    QString loginIdentifier, SnapshotProvider snapshot, std::function<void()> onClose, QThreadPool* pool,
    QObject* parent, GatewayConfig sheetsConfig)
    : QObject(parent)
    , m_api(api)
    , m_snapshotProvider(std::move(snapshot))
    , m_onClose(std::move(onClose))
    , m_loginIdentifier(std::move(loginIdentifier))
    , m_pool(pool)
    , m_options(std::move(options))
    , m_signIn(api)
    , m_sheets(api, m_signIn, m_loginIdentifier, pool, std::move(sheetsConfig),
          SheetsRoutingPanel::Host {
              [this] { return currentSnapshot(); },
              [this]() -> QWidget* { return m_window; },
              [this] { return inFlight(); },
              [this](ExportBusy busy) { setBusy(busy, m_sheets.sheetsStatus()); },
              [this] { return assetTagText(); },
          })
{
    m_chooseSavePath = [](QWidget* parent, const QString& caption, const QString& proposedName) {
        return QFileDialog::getSaveFileName(parent, caption, SaveFolder::proposedPath(proposedName));
    };
}

RecoveryExportController::~RecoveryExportController()
{
    m_lotPicker.reset();
    delete m_window;
}

void RecoveryExportController::show(QWidget* over)
{
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    // The EMP ID and the technician name are filled from this sign-in as the window is built.
    m_technician = m_signIn.session();
    buildWindow(over);
    updateOptionsUI();
    centreOnScreenOf(m_window, over);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    startOpeningTask();
}

QPushButton* RecoveryExportController::button(
    const QString& title, const QString& objectName, void (RecoveryExportController::*action)())
{
    QPushButton* result = pushButton(title, objectName);
    connect(result, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    return result;
}

std::optional<InventorySnapshot> RecoveryExportController::currentSnapshot() const
{
    return m_snapshotProvider ? m_snapshotProvider() : std::nullopt;
}

QString RecoveryExportController::assetTagText() const { return m_assetTag ? m_assetTag->text() : QString(); }

void RecoveryExportController::buildWindow(QWidget* over)
{
    auto* window = new QWidget(over, closableResizableWindow);
    window->setObjectName(QStringLiteral("exportWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("Varnelo for MAC | Export & Routing"));
    window->resize(940, 686);
    window->setMinimumSize(880, 660);
    ExportWidgets::takeAppearance(window, over);
    window->installEventFilter(this);
    const QPalette& palette = window->palette();

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(22, 18, 22, 14);
    column->setSpacing(13);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    column->addWidget(label(QStringLiteral("Varnelo for MAC | Export & Routing"), 20, QFont::DemiBold));
    column->addWidget(label(
        QStringLiteral("Live Kelvane lot/category selection, preflight, controlled commit, and Pexa Sheets upload."),
        11, QFont::Normal));
    column->addWidget(label(QStringLiteral("Kelvane Inventory"), 15, QFont::DemiBold));

    m_lot = new QPushButton(QStringLiteral("Choose Kelvane Lot\u2026"));
    m_lot->setObjectName(QStringLiteral("lotButton"));
    m_lot->setAutoDefault(false);
    m_lot->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 10px; }"));
    connect(m_lot, &QPushButton::clicked, this, [this] { openLotPicker(); });
    m_category = new QComboBox;
    m_category->setObjectName(QStringLiteral("categoryPopUp"));
    connect(m_category, &QComboBox::activated, this, [this] { selectionChanged(); });
    // Any change, a rebuilt list's too, leaves a running resolve answering another selection.
    connect(m_category, &QComboBox::currentIndexChanged, this, [this] { m_resolveRequest.drop(); });
    m_assetTag = textField(QStringLiteral("Asset tag (optional)"), QStringLiteral("assetTagField"));
    connect(m_assetTag, &QLineEdit::textChanged, this, [this] { m_resolveRequest.drop(); });
    column->addLayout(row({ controlGroup(QStringLiteral("LOT (FROM KELVANE)"), m_lot, 360),
        controlGroup(QStringLiteral("UNIT CATEGORY"), m_category, 250),
        controlGroup(QStringLiteral("ASSET TAG"), m_assetTag, 200) }));

    m_resolveButton = button(QStringLiteral("Resolve This Mac (Preflight)"), QStringLiteral("resolveButton"),
        &RecoveryExportController::resolve);
    m_commitButton = button(defaultCommitTitle, QStringLiteral("commitButton"), &RecoveryExportController::commit);
    m_commitButton->setEnabled(false);
    column->addLayout(row({ m_resolveButton, m_commitButton }));

    m_orvekStatus = statusLine(signInFirst, QStringLiteral("orvekStatus"), palette);
    column->addWidget(m_orvekStatus);
    column->addWidget(separator());
    m_sheets.build(column, palette);
    column->addWidget(separator());
    m_saveButton = button(QStringLiteral("Save Local Diagnostic Report"), QStringLiteral("saveLocalButton"),
        &RecoveryExportController::saveLocal);
    m_closeButton = button(QStringLiteral("Close"), QStringLiteral("closeButton"), &RecoveryExportController::close);
    column->addLayout(row({ m_saveButton, m_closeButton }));

    m_window = window;
}

void RecoveryExportController::startOpeningTask()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_sheets.windowOpened();
            if (!m_options && m_signIn.signedIn())
                fetchOptions();
        },
        Qt::QueuedConnection);
}

void RecoveryExportController::fetchOptions()
{
    // Not an action of the window: it leaves the busy state alone.
    const ServedSignIn::Ticket signIn = m_signIn.ticket();
    MacOrvekApiClient* api = &m_api;
    const auto fetch = [api, cancel = signIn.cancel] { return api->creationOptions(cancel.get()); };
    m_signIn.deliver(
        QtConcurrent::run(m_pool, fetch), this, signIn, {}, [this](const QFuture<OrvekCreationOptions>& future) {
            try {
                m_options = future.result();
                updateOptionsUI();
            } catch (...) {
                setText(m_orvekStatus,
                    QStringLiteral("Could not load lots and categories: ")
                        + RecoveryMessages::from(
                            std::current_exception(), QStringLiteral("loading inventory choices")));
            }
        });
}

void RecoveryExportController::updateOptionsUI()
{
    const QList<OrvekLot> lots = m_options ? m_options->lots : QList<OrvekLot>();
    const QList<LotHierarchy::Row> rows = LotHierarchy::arrange(lots).allRows();
    m_lotRowsById.clear();
    for (const auto& lotRow : rows)
        m_lotRowsById.insert(lotRow.lot.lotId, lotRow);

    if (m_selectedOrvekLotId && !m_lotRowsById.contains(*m_selectedOrvekLotId)) {
        m_resolveRequest.drop();
        m_selectedOrvekLotId.reset();
        m_lastPreflightKey.reset();
        m_matchedUnitId.reset();
        if (m_commitButton)
            m_commitButton->setEnabled(false);
    }
    refreshLotButton();

    if (m_category) {
        QStringList items { QStringLiteral("Select category") };
        if (m_options)
            for (const auto& category : m_options->unitCategories)
                items.append(category.label);
        setItems(m_category, items);
        m_category->setCurrentIndex(0);
    }

    const bool signedIn = m_signIn.signedIn();
    const bool hasOptions = m_options.has_value();
    if (m_lot)
        m_lot->setEnabled(signedIn && !rows.isEmpty());
    if (m_category)
        m_category->setEnabled(signedIn && hasOptions);
    // The options may arrive while an action runs: its buttons stay off until it ends.
    if (m_resolveButton)
        m_resolveButton->setEnabled(signedIn && hasOptions && !inFlight());
    m_sheets.setActionsEnabled(signedIn && !inFlight());
    if (reportsWrite(m_orvekStatus))
        return;
    if (signedIn)
        setText(m_orvekStatus,
            rows.isEmpty() ? QStringLiteral("No lots were returned for this account. Check Kelvane access.")
                           : QStringLiteral("Choose Lot opens a full-size hierarchy list with explicit relationship "
                                            "and lot ID columns."));
    else if (m_signIn.signingIn())
        setText(m_orvekStatus, loadingLots);
}

std::optional<qint64> RecoveryExportController::selectedLotId() const
{
    if (m_selectedOrvekLotId && m_lotRowsById.contains(*m_selectedOrvekLotId))
        return m_selectedOrvekLotId;
    return std::nullopt;
}

std::optional<qint64> RecoveryExportController::selectedCategoryId() const
{
    if (!m_category || !m_options)
        return std::nullopt;
    const int index = m_category->currentIndex();
    if (index < 1 || index - 1 >= m_options->unitCategories.size())
        return std::nullopt;
    return m_options->unitCategories[index - 1].configValueId;
}

void RecoveryExportController::setBusy(ExportBusy busy, QLabel* requestStatus)
{
    m_busy = busy;
    const bool inFlight = busy != ExportBusy::idle;
    m_requestStatus = inFlight ? requestStatus : nullptr;
    const auto enable = [&](QWidget* control, bool enabled) {
        if (control)
            control->setEnabled(enabled);
    };
    enable(m_resolveButton, !inFlight && m_signIn.signedIn());
    enable(m_commitButton, !inFlight && m_lastPreflightKey.has_value());
    m_sheets.applyBusy(inFlight);
    enable(m_closeButton, busy != ExportBusy::writing);
}

bool RecoveryExportController::reportsWrite(const QLabel* line) const
{
    return m_busy == ExportBusy::writing && line && line == m_requestStatus;
}

void RecoveryExportController::signInStarted()
{
    const bool wasSigningIn = m_signIn.signingIn();
    followSignIn(m_signIn.awaitSignIn(), wasSigningIn, QString(), std::nullopt);
}

void RecoveryExportController::signInChanged(
    const QString& loginIdentifier, const std::optional<OrvekCreationOptions>& options)
{
    const bool wasSigningIn = m_signIn.signingIn();
    followSignIn(m_signIn.follow(), wasSigningIn, loginIdentifier, options);
}

void RecoveryExportController::followSignIn(
    bool changed, bool wasSigningIn, const QString& loginIdentifier, const std::optional<OrvekCreationOptions>& options)
{
    if (!changed) {
        // A sign-in that started or failed without one being served: only what the window says changes.
        if (wasSigningIn != m_signIn.signingIn())
            showSignInState();
        return;
    }
    // Reads of the sign-in that ended are answered for nobody now (ServedSignIn drops their
    // replies), and what its preflight armed never goes out under another sign-in. A write
    // it sent is seen through to its outcome, which arms nothing.
    m_lastPreflightKey.reset();
    m_matchedUnitId.reset();
    if (m_commitButton) {
        m_commitButton->setEnabled(false);
        m_commitButton->setText(defaultCommitTitle);
    }
    if (m_lotPicker)
        m_lotPicker->closePicker();

    const ServedSignIn::Session& session = m_signIn.session();
    const bool anotherTechnician = session && !sameTechnician(session, m_technician);
    if (anotherTechnician) {
        // The lots and categories of the account before, and the choice among them, are
        // not this one's.
        m_technician = session;
        m_options = options;
        m_selectedOrvekLotId.reset();
        updateOptionsUI();
    } else if (session && !m_options && options) {
        m_options = options;
        updateOptionsUI();
    }
    m_sheets.signInChanged(anotherTechnician, loginIdentifier);
    showSignInState();
    if (session && !m_options)
        fetchOptions();
}

void RecoveryExportController::showSignInState()
{
    const bool signedIn = m_signIn.signedIn();
    if (m_lot)
        m_lot->setEnabled(signedIn && !m_lotRowsById.isEmpty());
    if (m_category)
        m_category->setEnabled(signedIn && m_options.has_value());
    if (m_resolveButton)
        m_resolveButton->setEnabled(signedIn && m_options.has_value() && !inFlight());
    m_sheets.applyBusy(inFlight());
    // A commit on its way keeps its line until its outcome replaces it.
    if (reportsWrite(m_orvekStatus))
        return;
    if (!signedIn)
        setText(m_orvekStatus, m_signIn.signingIn() ? loadingLots : signInFirst);
    else if (!m_options)
        setText(m_orvekStatus, loadingLots);
    else if (m_lotRowsById.isEmpty())
        setText(m_orvekStatus, QStringLiteral("No lots were returned for this account. Check Kelvane access."));
    else
        setText(m_orvekStatus,
            OrvekLotPickerEntries::lotSelectionStatus(
                selectedLotId() ? std::optional<LotHierarchy::Row>(m_lotRowsById[*selectedLotId()]) : std::nullopt));
}

void RecoveryExportController::cancelRequests() { m_signIn.cancelAll(); }

void RecoveryExportController::close()
{
    if (m_window)
        m_window->close();
}

bool RecoveryExportController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == m_window) {
        if (m_busy == ExportBusy::writing) {
            // Closing now would lose the outcome, and a new window could send the same write again.
            event->ignore();
            setText(m_requestStatus ? m_requestStatus.data() : m_orvekStatus.data(), closeRefused);
            return true;
        }
        windowWillClose();
    }
    return QObject::eventFilter(watched, event);
}

void RecoveryExportController::windowWillClose()
{
    // A read under way answers a window that is going: it ends now.
    m_signIn.cancelReads();
    // After the close has finished, and from the application rather than from this
    // object, so that onClose may delete the controller.
    QPointer<RecoveryExportController> self(this);
    QMetaObject::invokeMethod(
        qApp,
        [self] {
            if (!self)
                return;
            if (QWidget* closing = self->m_window) {
                self->m_window = nullptr;
                closing->removeEventFilter(self);
                closing->hide();
                closing->deleteLater();
            }
            const auto onClose = self->m_onClose;
            if (onClose)
                onClose();
        },
        Qt::QueuedConnection);
}

void RecoveryExportController::openLotPicker()
{
    if (!m_signIn.signedIn() || !m_options || !m_window) {
        setText(m_orvekStatus, QStringLiteral("Sign in to Kelvane to load the available lots."));
        return;
    }
    if (!m_lotPicker) {
        QPointer<RecoveryExportController> self(this);
        m_lotPicker = std::make_unique<OrvekLotPickerController>(
            m_options->lots, m_selectedOrvekLotId,
            [self](const OrvekLot& lot) {
                if (!self)
                    return;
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
    m_lotPicker->show(m_window);
}

void RecoveryExportController::refreshLotButton()
{
    if (!m_lot)
        return;
    if (m_selectedOrvekLotId && m_lotRowsById.contains(*m_selectedOrvekLotId)) {
        const LotHierarchy::Row& selected = m_lotRowsById[*m_selectedOrvekLotId];
        m_lot->setText(OrvekLotPickerEntries::lotButtonTitle(selected));
        m_lot->setToolTip(OrvekLotPickerEntries::lotButtonToolTip(selected));
    } else {
        m_lot->setText(OrvekLotPickerEntries::lotButtonTitle(std::nullopt));
    }
}

void RecoveryExportController::selectionChanged()
{
    m_resolveRequest.drop();
    m_lastPreflightKey.reset();
    m_matchedUnitId.reset();
    if (m_commitButton)
        m_commitButton->setEnabled(false);
    const auto lotId = selectedLotId();
    setText(m_orvekStatus,
        OrvekLotPickerEntries::lotSelectionStatus(
            lotId ? std::optional<LotHierarchy::Row>(m_lotRowsById[*lotId]) : std::nullopt));
}

void RecoveryExportController::resolve()
{
    if (!m_signIn.signedIn()) {
        setText(m_orvekStatus, signInFirst);
        return;
    }
    const std::optional<InventorySnapshot> snapshot = inFlight() ? std::nullopt : currentSnapshot();
    const std::optional<qint64> lotId = selectedLotId();
    if (inFlight() || !snapshot || !lotId) {
        setText(m_orvekStatus, QStringLiteral("Hardware scan and a selected Kelvane lot are required."));
        return;
    }
    if (snapshot->serial.isEmpty() || snapshot->serial == notReported) {
        setText(m_orvekStatus, QStringLiteral("A verified serial number is required before Kelvane resolution."));
        return;
    }
    m_lastPreflightKey.reset();
    if (m_commitButton)
        m_commitButton->setEnabled(false);
    setBusy(ExportBusy::reading, m_orvekStatus);
    setText(m_orvekStatus, QStringLiteral("Resolving serial and checking for duplicate matches\u2026"));

    // The key and "can create" are decided from these values, not from the window when
    // the reply arrives: a change made meanwhile leaves the commit stale.
    const LatestRequest::Ticket ticket = m_resolveRequest.start();
    const PreflightSelection sent { *lotId, selectedCategoryId(), assetTagText() };
    const json body
        = MacCanonicalInventoryBuilder::buildResolveBody(*snapshot, sent.lotId, sent.categoryId, sent.assetTag);
    // A reply that answers an ended sign-in arms nothing, even after the same technician's
    // next sign-in: the commit would go out under a token the resolve was not made with.
    const ServedSignIn::Ticket signIn = m_signIn.ticket();
    MacOrvekApiClient* api = &m_api;
    const auto request = [api, body, cancel = signIn.cancel] { return api->resolve(body, cancel.get()); };
    // A lot, category or asset tag changed while the request ran: the reply answers a
    // question the window no longer asks, so it arms nothing.
    const auto answered = [this, snapshot = *snapshot, sent](const QFuture<json>& future, bool selectionKept) {
        json reply;
        try {
            reply = future.result();
        } catch (...) {
            m_lastPreflightKey.reset();
            setBusy(ExportBusy::idle);
            setText(m_orvekStatus,
                QStringLiteral("Unit lookup failed: ")
                    + RecoveryMessages::from(std::current_exception(), QStringLiteral("resolving the unit")));
            return;
        }
        applyResolveReply(reply, snapshot, sent, selectionKept);
    };
    m_signIn.deliver(
        QtConcurrent::run(m_pool, request), this, signIn, [this] { setBusy(ExportBusy::idle); },
        m_resolveRequest.whileLatest(
            ticket, [answered](const QFuture<json>& future) { answered(future, true); },
            [answered](const QFuture<json>& future) { answered(future, false); }));
}

void RecoveryExportController::applyResolveReply(
    const json& reply, const InventorySnapshot& snapshot, const PreflightSelection& sent, bool selectionKept)
{
    const PreflightDecision decision = decidePreflight(snapshot, sent, reply);
    m_matchedUnitId = decision.reply.unitId;
    m_lastPreflightKey = selectionKept ? decision.key : std::nullopt;
    setBusy(ExportBusy::idle);
    if (m_commitButton) {
        m_commitButton->setEnabled(m_lastPreflightKey.has_value());
        m_commitButton->setText(selectionKept ? decision.commitTitle() : defaultCommitTitle);
    }
    setText(m_orvekStatus, selectionKept ? decision.statusText() : stalePreflight);
}

void RecoveryExportController::commit()
{
    const std::optional<InventorySnapshot> snapshot = inFlight() || !m_window ? std::nullopt : currentSnapshot();
    const std::optional<qint64> lotId = selectedLotId();
    const std::optional<CommitPlan> plan = snapshot && lotId
        ? planCommit(m_lastPreflightKey, m_matchedUnitId, *snapshot,
            PreflightSelection { *lotId, selectedCategoryId(), assetTagText() })
        : std::nullopt;
    if (!plan) {
        if (m_commitButton)
            m_commitButton->setEnabled(false);
        setText(m_orvekStatus, stalePreflight);
        return;
    }
    if (!RecoveryOutcomePolicy::summarize(snapshot->diagnostics).complete()) {
        setText(m_orvekStatus,
            QStringLiteral("Finish applicable tests before committing. N/A items are excluded and "
                           "do not count as failures."));
        return;
    }

    const std::optional<qint64> categoryId = plan->selection.categoryId;
    const QString confirmTitle
        = plan->isUpdate() ? QStringLiteral("Update Existing Unit") : QStringLiteral("Create New Unit");
    auto* alert = new QMessageBox(m_window);
    alert->setObjectName(QStringLiteral("commitConfirmation"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowModality(Qt::WindowModal);
    alert->setText(
        plan->isUpdate() ? QStringLiteral("Confirm Existing Unit Update") : QStringLiteral("Confirm New Kelvane Unit"));
    alert->setInformativeText(QStringList { QStringLiteral("Serial: ") + snapshot->serial,
        QStringLiteral("Lot ID: ") + QString::number(plan->selection.lotId),
        QStringLiteral("Category ID: ") + (categoryId ? QString::number(*categoryId) : QStringLiteral("unchanged")),
        QStringLiteral("This action can create or update a real unit. Continue?") }
                                  .join(QLatin1Char('\n')));
    QPushButton* confirm = alert->addButton(confirmTitle, QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));

    QPointer<RecoveryExportController> self(this);
    QPointer<QPushButton> confirmButton(confirm);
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

void RecoveryExportController::confirmedCommit(
    const ServedSignIn::Ticket& signIn, const InventorySnapshot& snapshot, const CommitPlan& plan)
{
    setBusy(ExportBusy::writing, m_orvekStatus);
    setText(m_orvekStatus, QStringLiteral("Submitting canonical inventory to Kelvane\u2026"));
    // One fresh submission id per confirmed commit; the client resends these same bytes on
    // retries, and only under the sign-in the commit began with.
    const json body = plan.body(snapshot);
    MacOrvekApiClient* api = &m_api;
    const auto request = [api, body, cancel = signIn.cancel] { return api->commit(body, cancel.get()); };
    // Sent: its outcome is shown whatever has happened to the sign-in meanwhile.
    deliverOnMainThread(QtConcurrent::run(m_pool, request), this, [this](const QFuture<json>& future) {
        QString message;
        try {
            message = RecoveryMessages::commitResponse(future.result())
                + QStringLiteral(" Resolve again for another submission.");
        } catch (...) {
            message = RecoveryMessages::from(std::current_exception(), QStringLiteral("submitting the unit"))
                + QStringLiteral(" Check the unit record before retrying.");
        }
        m_lastPreflightKey.reset();
        setBusy(ExportBusy::idle);
        if (m_commitButton)
            m_commitButton->setEnabled(false);
        setText(m_orvekStatus, message);
    });
}

void RecoveryExportController::saveLocal()
{
    const std::optional<InventorySnapshot> snapshot = m_window ? currentSnapshot() : std::nullopt;
    if (!snapshot) {
        setText(m_orvekStatus, QStringLiteral("Hardware inventory has not completed."));
        return;
    }
    const auto bytes
        = LocalDiagnosticReport::serialize(LocalDiagnosticReport::build(*snapshot, QDateTime::currentDateTimeUtc()));
    if (!bytes) {
        setText(m_orvekStatus, QStringLiteral("Report serialization failed."));
        return;
    }
    // The save panel runs its own event loop, in which the window may close and take this
    // controller with it.
    QPointer<RecoveryExportController> self(this);
    QThreadPool* const pool = m_pool;
    const QString path = m_chooseSavePath ? m_chooseSavePath(m_window, QStringLiteral("Save Orvek diagnostic report"),
                             LocalDiagnosticReport::proposedFileName(snapshot->serial))
                                          : QString();
    if (path.isEmpty())
        return;
    if (self && self->m_saveButton)
        self->m_saveButton->setEnabled(false);
    // Written and synced on the pool, so that a slow disk does not hold the window. A
    // confirmed save writes its file, and remembers its folder, even when the window has
    // gone: the outcome is delivered to the application, and shown only while the window
    // is there.
    deliverOnMainThread(
        QtConcurrent::run(pool, [path, bytes = *bytes] { return LocalDiagnosticReport::write(path, bytes); }),
        QCoreApplication::instance(), [self, path](const QFuture<std::optional<QString>>& done) {
            std::optional<QString> failure;
            try {
                failure = done.result();
            } catch (const std::bad_alloc&) {
                failure = systemReason(ENOMEM);
            }
            if (!failure)
                SaveFolder::saved(path);
            if (self)
                self->saveFinished(failure);
        });
}

void RecoveryExportController::saveFinished(const std::optional<QString>& failure)
{
    if (m_saveButton)
        m_saveButton->setEnabled(true);
    setText(m_orvekStatus,
        failure ? QStringLiteral("Could not save report: ") + *failure : QStringLiteral("Local report saved."));
}

} // namespace VarneloRecovery
