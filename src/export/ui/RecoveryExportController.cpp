#include "export/ui/RecoveryExportController.h"

#include "export/OrvekLotPickerEntries.h"
#include "export/ui/ExportWidgets.h"
#include "export/ui/OrvekLotPickerController.h"
#include "gateway/MacOrvekApiClient.h"
#include "gateway/RecoveryMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace VarneloRecovery {

using namespace ExportWidgets;

namespace {

    const QString closeRefused = QStringLiteral(
        "A Kelvane or Sheets request is still under way. This window can be closed once it has finished.");
    const QString loadingLots = QStringLiteral("Loading lots and categories from Kelvane\u2026");
    const QString noLots = QStringLiteral("No lots were returned for this account. Check Kelvane access.");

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
    , m_commit(api, m_signIn, pool,
          OrvekCommitPanel::Host {
              panelHost([this](ExportBusy busy) { setBusy(busy, kelvaneLine().label()); }),
              [this] { return selection(); },
              [this] { return m_options.has_value(); },
          })
    , m_sheets(m_signIn, m_loginIdentifier, pool, std::move(sheetsConfig),
          SheetsRoutingPanel::Host {
              panelHost([this](ExportBusy busy) { setBusy(busy, m_sheets.statusLine().label()); }),
              [this] { return assetTagText(); },
          })
{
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

ExportPanelHost RecoveryExportController::panelHost(std::function<void(ExportBusy)> setBusy)
{
    return { [this] { return currentSnapshot(); }, [this]() -> QWidget* { return m_window; },
        [this] { return inFlight(); }, std::move(setBusy) };
}

std::optional<InventorySnapshot> RecoveryExportController::currentSnapshot() const
{
    return m_snapshotProvider ? m_snapshotProvider() : std::nullopt;
}

QString RecoveryExportController::assetTagText() const { return m_assetTag ? m_assetTag->text() : QString(); }

std::optional<PreflightSelection> RecoveryExportController::selection() const
{
    const std::optional<qint64> lotId = selectedLotId();
    if (!lotId)
        return std::nullopt;
    return PreflightSelection { *lotId, selectedCategoryId(), assetTagText() };
}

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
    connect(m_category, &QComboBox::currentIndexChanged, this, [this] { m_commit.dropResolve(); });
    m_assetTag = textField(QStringLiteral("Asset tag (optional)"), QStringLiteral("assetTagField"));
    connect(m_assetTag, &QLineEdit::textChanged, this, [this] { m_commit.dropResolve(); });
    column->addLayout(row({ controlGroup(QStringLiteral("LOT (FROM KELVANE)"), m_lot, 360),
        controlGroup(QStringLiteral("UNIT CATEGORY"), m_category, 250),
        controlGroup(QStringLiteral("ASSET TAG"), m_assetTag, 200) }));

    m_commit.build(column, palette);
    column->addWidget(separator());
    m_sheets.build(column, palette);
    column->addWidget(separator());
    m_saveButton = pushButton(QStringLiteral("Save Local Diagnostic Report"), QStringLiteral("saveLocalButton"));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveLocal(); });
    m_closeButton = pushButton(QStringLiteral("Close"), QStringLiteral("closeButton"));
    connect(m_closeButton, &QPushButton::clicked, this, [this] { close(); });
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
                kelvaneLine().state(QStringLiteral("Could not load lots and categories: ")
                    + RecoveryMessages::from(std::current_exception(), QStringLiteral("loading inventory choices")));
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
        m_selectedOrvekLotId.reset();
        m_commit.disarm();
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

    const bool signedIn = enableChoices();
    m_sheets.setActionsEnabled(signedIn && !inFlight());
    if (signedIn && m_options && !rows.isEmpty())
        kelvaneLine().state(QStringLiteral(
            "Choose Lot opens a full-size hierarchy list with explicit relationship and lot ID columns."));
    else if (signedIn || m_signIn.signingIn())
        kelvaneLine().state(kelvaneState());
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
    m_commit.applyBusy(inFlight);
    m_sheets.applyBusy(inFlight);
    if (m_closeButton)
        m_closeButton->setEnabled(busy != ExportBusy::writing);
}

void RecoveryExportController::signInStarted() { followSignIn(m_signIn.awaitSignIn(), QString(), std::nullopt); }

void RecoveryExportController::signInChanged(
    const QString& loginIdentifier, const std::optional<OrvekCreationOptions>& options)
{
    followSignIn(m_signIn.follow(), loginIdentifier, options);
}

void RecoveryExportController::followSignIn(
    ServedSignIn::Change change, const QString& loginIdentifier, const std::optional<OrvekCreationOptions>& options)
{
    if (!change.served) {
        // A sign-in that started or failed while none is served: only what the window says changes.
        if (change.signingIn)
            showSignInState();
        return;
    }
    // Reads of the sign-in that ended are answered for nobody now (ServedSignIn drops their
    // replies); each panel lets go of what that sign-in armed or listed.
    m_commit.signInChanged();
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

bool RecoveryExportController::enableChoices()
{
    const bool signedIn = m_signIn.signedIn();
    if (m_lot)
        m_lot->setEnabled(signedIn && !m_lotRowsById.isEmpty());
    if (m_category)
        m_category->setEnabled(signedIn && m_options.has_value());
    m_commit.applyBusy(inFlight());
    return signedIn;
}

void RecoveryExportController::showSignInState()
{
    enableChoices();
    m_sheets.applyBusy(inFlight());
    kelvaneLine().state(kelvaneState());
}

QString RecoveryExportController::kelvaneState() const
{
    if (!m_signIn.signedIn())
        return m_signIn.signingIn() ? loadingLots : OrvekCommitPanel::signInFirst();
    // Lots not loaded yet are on their way: the opening task or the sign-in fetches them.
    if (!m_options)
        return loadingLots;
    if (m_lotRowsById.isEmpty())
        return noLots;
    const std::optional<qint64> lotId = selectedLotId();
    return OrvekLotPickerEntries::lotSelectionStatus(
        lotId ? std::optional<LotHierarchy::Row>(m_lotRowsById[*lotId]) : std::nullopt);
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
            // The write keeps its line: its outcome replaces this.
            setText(m_requestStatus ? m_requestStatus.data() : kelvaneLine().label(), closeRefused);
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
        kelvaneLine().action(QStringLiteral("Sign in to Kelvane to load the available lots."));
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
    m_commit.disarm();
    const auto lotId = selectedLotId();
    kelvaneLine().action(OrvekLotPickerEntries::lotSelectionStatus(
        lotId ? std::optional<LotHierarchy::Row>(m_lotRowsById[*lotId]) : std::nullopt));
}

void RecoveryExportController::saveLocal()
{
    saveLocalReport(m_window ? currentSnapshot() : std::nullopt, m_window, m_chooseSavePath, m_pool, this,
        ReportSaveView {
            [this](const QString& text) { kelvaneLine().action(text); },
            [this](bool writing) {
                if (m_saveButton)
                    m_saveButton->setEnabled(!writing);
            },
        });
}

} // namespace VarneloRecovery
