/*
 * Runs one window made of two panels and lets them take turns: both panels report to setBusy(),
 * which turns the actions of both off or on, so a request of one also holds back the other. News
 * of the main window's sign-in goes to ServedSignIn first, and the panels are told only
 * afterwards, since they read the session from it. show() needs the window built before it enables
 * actions and queues the opening requests. Closing goes through the event filter, which refuses it
 * during a write and otherwise ends the reads and queues the teardown.
 */
#include "export/ui/RecoveryExportController.h"

#include "export/ui/ExportWidgets.h"
#include "windows/ScreenFit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VarneloRecovery {

using namespace ExportWidgets;

namespace {

    const QString closeRefused = QStringLiteral(
        "A Kelvane or Sheets request is still under way. This window can be closed once it has finished.");

    QFrame* separator()
    {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }

} // namespace

// The host lambdas name m_kelvane and m_sheets while these are still being constructed. They only
// capture `this` here and must not be called before the constructor has finished.
RecoveryExportController::RecoveryExportController(MacOrvekApiClient& api, std::optional<OrvekCreationOptions> options,
    QString loginIdentifier, SnapshotProvider snapshot, std::function<void()> onClose, QThreadPool* pool,
    QObject* parent, GatewayConfig sheetsConfig)
    : QObject(parent)
    , m_snapshotProvider(std::move(snapshot))
    , m_onClose(std::move(onClose))
    , m_loginIdentifier(std::move(loginIdentifier))
    , m_pool(pool)
    , m_signIn(api)
    , m_kelvane(api, std::move(options), m_signIn, pool,
          panelHost([this](ExportBusy busy) { setBusy(busy, &kelvaneLine()); }))
    , m_sheets(m_signIn, m_loginIdentifier, pool, std::move(sheetsConfig),
          SheetsRoutingPanel::Host {
              panelHost([this](ExportBusy busy) { setBusy(busy, &m_sheets.statusLine()); }),
              [this] { return m_kelvane.assetTag(); },
          })
{
}

// The window goes in the destructor body, while the panels its controls are connected to still
// exist. If its parent has already deleted it, the QPointer is null and the delete does nothing.
RecoveryExportController::~RecoveryExportController() { delete m_window; }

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
    // In a window opened signed out, the Sheets actions start off. The EMP ID field is not one of
    // them, so it can be filled before a sign-in.
    m_sheets.setActionsEnabled(m_signIn.signedIn() && !inFlight());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    startOpeningTask();
}

ExportPanelHost RecoveryExportController::panelHost(std::function<void(ExportBusy)> setBusy)
{
    // Each of these reads the controller when called, so a panel made before the window still
    // finds it later, and gets null once windowWillClose() has let go of it.
    return { [this] { return currentSnapshot(); }, [this]() -> QWidget* { return m_window; },
        [this] { return inFlight(); }, std::move(setBusy) };
}

std::optional<InventorySnapshot> RecoveryExportController::currentSnapshot() const
{
    return m_snapshotProvider ? m_snapshotProvider() : std::nullopt;
}

void RecoveryExportController::buildWindow(QWidget* over)
{
    auto* window = new QWidget(over, closableResizableWindow);
    window->setObjectName(QStringLiteral("exportWindow"));
    // Deletion is left to windowWillClose(), which first clears m_window and takes off the event
    // filter.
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

    m_kelvane.build(column, palette);
    column->addWidget(separator());
    m_sheets.build(column, palette);
    column->addWidget(separator());
    m_saveButton = pushButton(QStringLiteral("Save Local Diagnostic Report"), QStringLiteral("saveLocalButton"));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveLocal(); });
    m_closeButton = pushButton(QStringLiteral("Close"), QStringLiteral("closeButton"));
    connect(m_closeButton, &QPushButton::clicked, this, [this] { close(); });
    column->addLayout(row({ m_saveButton, m_closeButton }));
    ScreenFit::fitOnShow(window, over);

    // Set last: while the panels are being built, eventFilter() matches no window and the panels'
    // host still gives null for it.
    m_window = window;
}

void RecoveryExportController::startOpeningTask()
{
    // Queued, so that the requests start from the event loop after show() has returned. With
    // `this` as the context, the call is dropped if the controller is deleted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Sheets goes first: with a sign-in and an EMP ID, its project lookup has already set
            // the busy state when the Kelvane panel is told.
            m_sheets.windowOpened();
            m_kelvane.windowOpened();
        },
        Qt::QueuedConnection);
}

void RecoveryExportController::setBusy(ExportBusy busy, ExportStatusLine* requestLine)
{
    // Set before the panels are told, because the Sheets panel asks inFlight() again through its
    // host to word its status.
    m_busy = busy;
    const bool inFlight = busy != ExportBusy::idle;
    m_requestLine = inFlight ? requestLine : nullptr;
    m_kelvane.applyBusy(inFlight);
    m_sheets.applyBusy(inFlight);
    // Close goes off for a write only; a read does not hold the window, as closing ends it.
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
    const ServedSignIn::Session& session = m_signIn.session();
    // m_technician outlasts a sign-out, because a null session never counts as another technician.
    // When A signs out and in again this is false and A's entries stay; when B signs in next it is
    // true. After a window opened signed out, the first sign-in counts as another technician too.
    const bool anotherTechnician = session && !sameTechnician(session, m_technician);
    if (anotherTechnician)
        m_technician = session;
    m_kelvane.signInChanged(anotherTechnician, options);
    m_sheets.signInChanged(anotherTechnician, loginIdentifier);
    // applyBusy() also weighs signedIn(), which may have changed while the busy state did not. A
    // write still under way keeps the actions off here.
    m_sheets.applyBusy(inFlight());
}

void RecoveryExportController::showSignInState()
{
    m_kelvane.showSignInState();
    m_sheets.applyBusy(inFlight());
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
            // Beside the write's line, until its outcome.
            (m_requestLine ? *m_requestLine : kelvaneLine()).untilAnswered(closeRefused);
            // Both steps are needed: the ignored event makes QWidget::close() give up, and
            // returning true keeps the window's own handler from accepting it again.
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
            // Copied out first, since the controller that holds the function may be deleted while
            // it runs.
            const auto onClose = self->m_onClose;
            if (onClose)
                onClose();
        },
        Qt::QueuedConnection);
}

void RecoveryExportController::saveLocal()
{
    // The report takes no part in m_busy: only its own button goes off, so it can be saved while a
    // request is under way.
    saveLocalReport(m_window ? currentSnapshot() : std::nullopt, m_window, m_chooseSavePath, m_pool, this,
        ReportSaveView {
            // A write's line or outcome stays: the report's own result is shown beside it.
            [this](const QString& text) { kelvaneLine().besides(text); },
            [this](bool writing) {
                if (m_saveButton)
                    m_saveButton->setEnabled(!writing);
            },
        });
}

} // namespace VarneloRecovery
