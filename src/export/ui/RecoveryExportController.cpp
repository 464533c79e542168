#include "export/ui/RecoveryExportController.h"

#include "export/LocalDiagnosticReport.h"
#include "export/OrvekLotPickerEntries.h"
#include "export/PreflightKey.h"
#include "export/ui/ExportWidgets.h"
#include "export/ui/OrvekLotPickerController.h"
#include "gateway/MacCanonicalInventoryBuilder.h"
#include "gateway/MacOrvekApiClient.h"
#include "gateway/RecoveryMessages.h"
#include "records/MainThreadDelivery.h"
#include "records/RecoveryOutcomePolicy.h"
#include "sheets/MacUploadPayloadBuilder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <limits>

namespace VarneloRecovery {

using nlohmann::json;

namespace {

const QString defaultCommitTitle = QStringLiteral("Commit to Kelvane");
const QString notReported = QStringLiteral("Not reported");

// ---- Reading the resolve reply: a value of another JSON type counts as absent ----

std::optional<qint64> integerValue(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer() && !it->is_number_unsigned())
        return it->get<qint64>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(value);
        return std::nullopt;
    }
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        // Out of the int64 range (or not finite) counts as absent.
        if (std::isfinite(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
            return qint64(value);
    }
    return std::nullopt;
}

std::optional<QString> textValue(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool isTrue(const json& object, const char* key)
{
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

const json& member(const json& object, const char* key)
{
    static const json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

QWidget* controlGroup(const QString& caption, QWidget* control, int width)
{
    auto* group = new QWidget;
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(ExportWidgets::label(caption, 10, QFont::DemiBold), 0, Qt::AlignLeft);
    control->setFixedWidth(width);
    layout->addWidget(control, 0, Qt::AlignLeft);
    return group;
}

QHBoxLayout* row(std::initializer_list<QWidget*> views, int spacing = 12)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    for (QWidget* view : views)
        layout->addWidget(view, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return layout;
}

QFrame* separator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* statusLine(const QString& text, const QString& objectName, const QPalette& palette)
{
    QLabel* status = ExportWidgets::label(text, 11, QFont::Normal);
    status->setObjectName(objectName);
    status->setFixedWidth(850);
    ExportWidgets::setTextColor(status, ExportWidgets::secondaryLabelColor(palette));
    return status;
}

QLineEdit* textField(const QString& placeholder, const QString& objectName)
{
    auto* field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    return field;
}

void setItems(QComboBox* box, const QStringList& items)
{
    if (!box)
        return;
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(items);
}

void setText(QLabel* label, const QString& text)
{
    if (label)
        label->setText(text);
}

} // namespace

RecoveryExportController::RecoveryExportController(MacOrvekApiClient& api, std::optional<OrvekCreationOptions> options,
                                                   QString loginIdentifier, SnapshotProvider snapshot,
                                                   std::function<void()> onClose, QThreadPool* pool, QObject* parent,
                                                   GatewayConfig sheetsConfig)
    : QObject(parent), m_api(api), m_snapshotProvider(std::move(snapshot)), m_onClose(std::move(onClose)),
      m_loginIdentifier(std::move(loginIdentifier)), m_pool(pool), m_options(std::move(options)),
      m_sheets(std::make_shared<MacSheetsClient>(std::move(sheetsConfig)))
{
    m_chooseSavePath = [](QWidget* parent, const QString& caption, const QString& proposedName) {
        return QFileDialog::getSaveFileName(parent, caption, proposedName);
    };
}

RecoveryExportController::~RecoveryExportController()
{
    m_lotPicker.reset();
    delete m_window;
}

void RecoveryExportController::cancelCalls() { m_cancel->store(true); }

// MARK: Window

void RecoveryExportController::show(QWidget* over)
{
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    buildWindow(over);
    updateOptionsUI();
    if (QScreen* screen = m_window->screen()) {
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    startOpeningTask();
}

QPushButton* RecoveryExportController::button(const QString& title, const QString& objectName,
                                              void (RecoveryExportController::*action)())
{
    auto* result = new QPushButton(title);
    result->setObjectName(objectName);
    result->setAutoDefault(false);
    result->setMinimumHeight(30);
    result->setMinimumWidth(result->sizeHint().width() + 16);
    connect(result, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    return result;
}

void RecoveryExportController::buildWindow(QWidget* over)
{
    auto* window = new QWidget(over, Qt::Window);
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

    column->addWidget(ExportWidgets::label(QStringLiteral("Varnelo for MAC | Export & Routing"), 20, QFont::DemiBold));
    column->addWidget(ExportWidgets::label(
        QStringLiteral("Live Kelvane lot/category selection, preflight, controlled commit, and Pexa Sheets upload."), 11,
        QFont::Normal));
    column->addWidget(ExportWidgets::label(QStringLiteral("Kelvane Inventory"), 15, QFont::DemiBold));

    m_lot = new QPushButton(QStringLiteral("Choose Kelvane Lot\u2026"));
    m_lot->setObjectName(QStringLiteral("lotButton"));
    m_lot->setAutoDefault(false);
    m_lot->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 10px; }"));
    connect(m_lot, &QPushButton::clicked, this, [this] { openLotPicker(); });
    m_category = new QComboBox;
    m_category->setObjectName(QStringLiteral("categoryPopUp"));
    connect(m_category, &QComboBox::activated, this, [this] { selectionChanged(); });
    m_assetTag = textField(QStringLiteral("Asset tag (optional)"), QStringLiteral("assetTagField"));
    column->addLayout(row({controlGroup(QStringLiteral("LOT (FROM KELVANE)"), m_lot, 360),
                           controlGroup(QStringLiteral("UNIT CATEGORY"), m_category, 250),
                           controlGroup(QStringLiteral("ASSET TAG"), m_assetTag, 200)}));

    m_resolveButton = button(QStringLiteral("Resolve This Mac (Preflight)"), QStringLiteral("resolveButton"),
                             &RecoveryExportController::resolve);
    m_commitButton = button(defaultCommitTitle, QStringLiteral("commitButton"), &RecoveryExportController::commit);
    m_commitButton->setEnabled(false);
    column->addLayout(row({m_resolveButton, m_commitButton}));

    m_orvekStatus = statusLine(QStringLiteral("Sign in to Kelvane on the main window, then select a lot and category."),
                               QStringLiteral("orvekStatus"), palette);
    column->addWidget(m_orvekStatus);
    column->addWidget(separator());
    column->addWidget(ExportWidgets::label(QStringLiteral("Pexa Sheets Upload"), 15, QFont::DemiBold));

    const auto session = m_api.loginSession();
    m_empId = textField(QStringLiteral("EMP ID"), QStringLiteral("empIdField"));
    m_empId->setText(RecoveryMessages::employeeIDCandidate(
        m_loginIdentifier, session ? std::optional<QString>(session->user.username) : std::nullopt));
    // Edits by the technician only, each keystroke included.
    connect(m_empId, &QLineEdit::textEdited, this, [this] { empIdEdited(); });
    m_project = new QComboBox;
    m_project->setObjectName(QStringLiteral("projectPopUp"));
    m_project->addItem(QStringLiteral("Load projects"));
    m_technician = textField(QStringLiteral("Technician"), QStringLiteral("technicianField"));
    m_technician->setText(session ? session->user.displayName() : QString());
    m_duplicateAction = new QComboBox;
    m_duplicateAction->setObjectName(QStringLiteral("duplicateActionPopUp"));
    m_duplicateAction->addItems({QStringLiteral("Skip"), QStringLiteral("Append"), QStringLiteral("Overwrite")});
    column->addLayout(row({controlGroup(QStringLiteral("EMP ID"), m_empId, 115),
                           controlGroup(QStringLiteral("PROJECT"), m_project, 330),
                           controlGroup(QStringLiteral("TECHNICIAN"), m_technician, 195),
                           controlGroup(QStringLiteral("DUPLICATE ACTION"), m_duplicateAction, 145)}));

    m_comments = textField(QStringLiteral("Technician comments / notes (optional)"), QStringLiteral("commentsField"));
    column->addWidget(controlGroup(QStringLiteral("COMMENTS"), m_comments, 824));

    m_projectsButton = button(QStringLiteral("Load Projects"), QStringLiteral("projectsButton"),
                              &RecoveryExportController::loadProjects);
    m_showHiddenSheets = new QCheckBox(QStringLiteral("Show Hidden Sheets"));
    m_showHiddenSheets->setObjectName(QStringLiteral("showHiddenSheets"));
    connect(m_showHiddenSheets, &QCheckBox::toggled, this, [this] { hiddenSheetsChanged(); });
    m_duplicateButton = button(QStringLiteral("Check Duplicate"), QStringLiteral("duplicateButton"),
                               &RecoveryExportController::checkDuplicate);
    m_uploadButton = button(QStringLiteral("Upload to Pexa Sheets"), QStringLiteral("uploadButton"),
                            &RecoveryExportController::uploadSheets);
    column->addLayout(row({m_projectsButton, m_showHiddenSheets, m_duplicateButton, m_uploadButton}));

    m_sheetsStatus = statusLine(
        m_empId->text().isEmpty()
            ? QStringLiteral("EMP ID was not available from the Kelvane login. Enter your EMP ID and load projects.")
            : QStringLiteral("EMP ID prefilled from Kelvane sign-in. Checking Sheets projects; verify the EMP ID if needed."),
        QStringLiteral("sheetsStatus"), palette);
    column->addWidget(m_sheetsStatus);
    column->addWidget(separator());
    column->addLayout(row({button(QStringLiteral("Save Local Diagnostic Report"), QStringLiteral("saveLocalButton"),
                                  &RecoveryExportController::saveLocal),
                           button(QStringLiteral("Close"), QStringLiteral("closeButton"), &RecoveryExportController::close)}));

    m_window = window;
}

void RecoveryExportController::startOpeningTask()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The only moment the window hands a token to its Sheets client.
            m_sheets->setBearerToken(m_api.brokerToken());
            if (m_api.isSignedIn() && m_empId && !m_empId->text().isEmpty())
                loadProjects();
            if (m_options || !m_api.isSignedIn())
                return;
            MacOrvekApiClient* api = &m_api;
            const auto fetch = [api, cancel = m_cancel] { return api->creationOptions(cancel.get()); };
            deliverOnMainThread(QtConcurrent::run(m_pool, fetch),
                        this, [this](QFuture<OrvekCreationOptions> future) {
                    try {
                        m_options = future.result();
                        updateOptionsUI();
                    } catch (...) {
                        setText(m_orvekStatus, QStringLiteral("Could not load lots and categories: ")
                                                   + RecoveryMessages::from(std::current_exception(),
                                                                            QStringLiteral("loading inventory choices")));
                    }
                });
        },
        Qt::QueuedConnection);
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
        m_lastPreflightKey.reset();
        m_matchedUnitId.reset();
        if (m_commitButton)
            m_commitButton->setEnabled(false);
    }
    refreshLotButton();

    if (m_category) {
        QStringList items{QStringLiteral("Select category")};
        if (m_options)
            for (const auto& category : m_options->unitCategories)
                items.append(category.label);
        setItems(m_category, items);
        m_category->setCurrentIndex(0);
    }

    const bool signedIn = m_api.isSignedIn();
    const bool hasOptions = m_options.has_value();
    if (m_lot)
        m_lot->setEnabled(signedIn && !rows.isEmpty());
    if (m_category)
        m_category->setEnabled(signedIn && hasOptions);
    if (m_resolveButton)
        m_resolveButton->setEnabled(signedIn && hasOptions);
    for (QWidget* control : {static_cast<QWidget*>(m_projectsButton), static_cast<QWidget*>(m_duplicateButton),
                             static_cast<QWidget*>(m_uploadButton), static_cast<QWidget*>(m_showHiddenSheets)})
        if (control)
            control->setEnabled(signedIn);
    if (signedIn)
        setText(m_orvekStatus,
                rows.isEmpty() ? QStringLiteral("No lots were returned for this account. Check Kelvane access.")
                               : QStringLiteral("Choose Lot opens a full-size hierarchy list with explicit relationship "
                                                "and lot ID columns."));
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

void RecoveryExportController::setBusy(bool busy)
{
    m_inFlight = busy;
    const auto enable = [&](QWidget* control, bool enabled) {
        if (control)
            control->setEnabled(enabled);
    };
    enable(m_resolveButton, !busy && m_api.isSignedIn());
    enable(m_commitButton, !busy && m_lastPreflightKey.has_value());
    enable(m_projectsButton, !busy && m_api.isSignedIn());
    enable(m_duplicateButton, !busy && m_api.isSignedIn());
    enable(m_uploadButton, !busy && m_api.isSignedIn());
    enable(m_showHiddenSheets, !busy && m_api.isSignedIn());
    enable(m_empId, !busy && m_api.isSignedIn());
}

void RecoveryExportController::close()
{
    if (m_window)
        m_window->close();
}

bool RecoveryExportController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == m_window)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void RecoveryExportController::windowWillClose()
{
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

// MARK: Lot and category

void RecoveryExportController::openLotPicker()
{
    if (!m_api.isSignedIn() || !m_options || !m_window) {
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
    m_lastPreflightKey.reset();
    m_matchedUnitId.reset();
    if (m_commitButton)
        m_commitButton->setEnabled(false);
    const auto lotId = selectedLotId();
    setText(m_orvekStatus, OrvekLotPickerEntries::lotSelectionStatus(
                               lotId ? std::optional<LotHierarchy::Row>(m_lotRowsById[*lotId]) : std::nullopt));
}

// MARK: Preflight

QString RecoveryExportController::preflightKey(const InventorySnapshot& snapshot, qint64 lotId,
                                               std::optional<qint64> categoryId) const
{
    return VarneloRecovery::preflightKey(snapshot, lotId, categoryId, m_assetTag ? m_assetTag->text() : QString());
}

void RecoveryExportController::resolve()
{
    const std::optional<InventorySnapshot> snapshot =
        m_inFlight || !m_snapshotProvider ? std::nullopt : m_snapshotProvider();
    const std::optional<qint64> lotId = selectedLotId();
    if (m_inFlight || !snapshot || !lotId) {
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
    setBusy(true);
    setText(m_orvekStatus, QStringLiteral("Resolving serial and checking for duplicate matches\u2026"));

    const json body = MacCanonicalInventoryBuilder::buildResolveBody(*snapshot, *lotId, selectedCategoryId(),
                                                                     m_assetTag ? m_assetTag->text() : QString());
    MacOrvekApiClient* api = &m_api;
    const auto send = [api, body, cancel = m_cancel] { return api->resolve(body, cancel.get()); };
    deliverOnMainThread(QtConcurrent::run(m_pool, send),
                        this, [this, snapshot = *snapshot, lotId = *lotId](QFuture<json> future) {
            json reply;
            try {
                reply = future.result();
            } catch (...) {
                m_lastPreflightKey.reset();
                setBusy(false);
                setText(m_orvekStatus, QStringLiteral("Unit lookup failed: ")
                                           + RecoveryMessages::from(std::current_exception(),
                                                                    QStringLiteral("resolving the unit")));
                return;
            }
            applyResolveReply(reply, snapshot, lotId);
        });
}

void RecoveryExportController::applyResolveReply(const json& reply, const InventorySnapshot& snapshot, qint64 lotId)
{
    const QString status = textValue(reply, "status").value_or(QStringLiteral("unknown"));
    const qint64 matches = integerValue(reply, "match_count").value_or(0);
    const bool review = isTrue(reply, "requires_user_review");
    const std::optional<qint64> unitId = integerValue(member(reply, "unit"), "unit_id");
    const json& policy = member(reply, "creation_policy");
    const bool creationAllowed = isTrue(policy, "creation_allowed");
    const std::optional<QString> reason = textValue(policy, "reason");

    m_matchedUnitId = unitId;
    const std::optional<qint64> categoryId = selectedCategoryId();
    const bool canUpdate = unitId && matches == 1;
    const bool canCreate = matches == 0 && RecoveryMessages::normalize(status) == QStringLiteral("NOT_FOUND") && !unitId
                           && creationAllowed && categoryId;
    const bool ready = !review && (canUpdate || canCreate);
    if (ready)
        m_lastPreflightKey = preflightKey(snapshot, lotId, categoryId);
    else
        m_lastPreflightKey.reset();

    setBusy(false);
    if (m_commitButton) {
        m_commitButton->setEnabled(ready);
        m_commitButton->setText(!ready      ? defaultCommitTitle
                                : canUpdate ? QStringLiteral("Update Existing Unit")
                                            : QStringLiteral("Create New Unit"));
    }
    setText(m_orvekStatus, RecoveryMessages::resolve(status, matches, review, unitId, creationAllowed, reason));
}

// MARK: Commit

void RecoveryExportController::commit()
{
    const std::optional<InventorySnapshot> snapshot =
        m_inFlight || !m_window || !m_snapshotProvider ? std::nullopt : m_snapshotProvider();
    const std::optional<qint64> lotId = selectedLotId();
    const std::optional<qint64> categoryId = selectedCategoryId();
    const bool fresh = snapshot && lotId && m_lastPreflightKey
                       && *m_lastPreflightKey == preflightKey(*snapshot, *lotId, categoryId)
                       && (m_matchedUnitId || categoryId);
    if (!fresh) {
        if (m_commitButton)
            m_commitButton->setEnabled(false);
        setText(m_orvekStatus, QStringLiteral("Preflight is missing or stale. Resolve again."));
        return;
    }
    if (!RecoveryOutcomePolicy::summarize(snapshot->diagnostics).complete()) {
        setText(m_orvekStatus, QStringLiteral("Finish applicable tests before committing. N/A items are excluded and "
                                              "do not count as failures."));
        return;
    }

    const bool update = m_matchedUnitId.has_value();
    const QString confirmTitle = update ? QStringLiteral("Update Existing Unit") : QStringLiteral("Create New Unit");
    auto* alert = new QMessageBox(m_window);
    alert->setObjectName(QStringLiteral("commitConfirmation"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowModality(Qt::WindowModal);
    alert->setText(update ? QStringLiteral("Confirm Existing Unit Update") : QStringLiteral("Confirm New Kelvane Unit"));
    alert->setInformativeText(
        QStringList{QStringLiteral("Serial: ") + snapshot->serial, QStringLiteral("Lot ID: ") + QString::number(*lotId),
                    QStringLiteral("Category ID: ")
                        + (categoryId ? QString::number(*categoryId) : QStringLiteral("unchanged")),
                    QStringLiteral("This action can create or update a real unit. Continue?")}
            .join(QLatin1Char('\n')));
    QPushButton* confirm = alert->addButton(confirmTitle, QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));

    QPointer<RecoveryExportController> self(this);
    QPointer<QPushButton> confirmButton(confirm);
    connect(alert, &QMessageBox::finished, alert,
            [self, alert, confirmButton, snapshot = *snapshot, lotId = *lotId] {
                if (!self || !confirmButton || alert->clickedButton() != confirmButton)
                    return;
                self->confirmedCommit(snapshot, lotId);
            });
    alert->open();
}

void RecoveryExportController::confirmedCommit(const InventorySnapshot& snapshot, qint64 lotId)
{
    setBusy(true);
    setText(m_orvekStatus, QStringLiteral("Submitting canonical inventory to Kelvane\u2026"));
    // One fresh submission id per confirmed commit; the client resends these same bytes on retries.
    const json body = MacCanonicalInventoryBuilder::buildCommit(snapshot, lotId, selectedCategoryId(),
                                                                m_assetTag ? m_assetTag->text() : QString(),
                                                                m_matchedUnitId, false);
    MacOrvekApiClient* api = &m_api;
    const auto send = [api, body, cancel = m_cancel] { return api->commit(body, cancel.get()); };
    deliverOnMainThread(QtConcurrent::run(m_pool, send), this, [this](QFuture<json> future) {
        QString message;
        try {
            message = RecoveryMessages::commitResponse(future.result())
                      + QStringLiteral(" Resolve again for another submission.");
        } catch (...) {
            message = RecoveryMessages::from(std::current_exception(), QStringLiteral("submitting the unit"))
                      + QStringLiteral(" Check the unit record before retrying.");
        }
        m_lastPreflightKey.reset();
        setBusy(false);
        if (m_commitButton)
            m_commitButton->setEnabled(false);
        setText(m_orvekStatus, message);
    });
}

// MARK: Sheets

// The Sheets routing actions. The opening task hands the Sheets client its bearer
// token; requests run on the pool and are applied here on the main thread.

namespace {

const QString loadingSheetsProjects = QStringLiteral("loading Sheets projects");
const QString checkingDuplicates = QStringLiteral("checking duplicate entries");
const QString uploadingToSheets = QStringLiteral("uploading to Sheets");

QString rowText(std::optional<qint64> rowNumber)
{
    return rowNumber ? QStringLiteral(" row ") + QString::number(*rowNumber) : QString();
}

} // namespace

QString RecoveryExportController::enteredEmpId() const
{
    return m_empId ? m_empId->text().trimmed().toUpper() : QString();
}

QString RecoveryExportController::selectedSheet() const
{
    return m_project && m_project->currentIndex() >= 0 ? m_project->currentText() : QString();
}

bool RecoveryExportController::isAuthorisedSheet(const QString& empId, const QString& sheet) const
{
    // The placeholders of the pop-up are never among the loaded names.
    return !empId.isEmpty() && m_loadedProjectNames.contains(sheet, Qt::CaseSensitive);
}

void RecoveryExportController::loadProjects()
{
    if (m_inFlight)
        return;
    if (!m_api.isSignedIn()) {
        setText(m_sheetsStatus, QStringLiteral("Sign in to Kelvane to load Sheets projects."));
        return;
    }
    const QString empId = enteredEmpId();
    if (empId.isEmpty()) {
        setText(m_sheetsStatus, QStringLiteral("Enter the technician's EMP ID to load their Sheets projects."));
        return;
    }
    const bool includeHidden = m_showHiddenSheets && m_showHiddenSheets->isChecked();
    const std::optional<QString> previousSelection =
        m_project && m_project->currentIndex() >= 0 ? std::optional<QString>(m_project->currentText()) : std::nullopt;

    setBusy(true);
    setText(m_sheetsStatus, QStringLiteral("Looking up projects for the EMP ID through the secured Sheets service\u2026"));
    m_loadedProjectNames.clear();
    setItems(m_project, {QStringLiteral("Loading projects\u2026")});

    if (empId == QLatin1String(MacUploadPayloadBuilder::amazonEmpId)) {
        // Amazon Returns has one fixed project; the service is not asked.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QString project = QString::fromUtf8(MacUploadPayloadBuilder::amazonProject);
                m_loadedProjectNames = {project};
                setItems(m_project, {project});
                setText(m_sheetsStatus, QStringLiteral("Amazon Returns route selected. Use installed Varnelo for the "
                                                       "additional required Amazon fields."));
                setBusy(false);
            },
            Qt::QueuedConnection);
        return;
    }

    const std::shared_ptr<MacSheetsClient> sheets = m_sheets;
    deliverOnMainThread(QtConcurrent::run(m_pool, [sheets, empId, includeHidden, cancel = m_cancel] {
                            return sheets->listProjects(empId, includeHidden, cancel.get());
                        }),
                        this, [this, empId, includeHidden, previousSelection](QFuture<SheetsProjectList> future) {
            applyProjects(future, empId, includeHidden, previousSelection);
        });
}

void RecoveryExportController::applyProjects(QFuture<SheetsProjectList> future, const QString& empId,
                                             bool includeHidden, const std::optional<QString>& previousSelection)
{
    SheetsProjectList list;
    try {
        list = future.result();
        if (!list.ok)
            throw SheetsClientError(SheetsClientError::server,
                                    list.error.value_or(QStringLiteral("The project lookup was not accepted.")));
    } catch (...) {
        // Reported even when the entries changed meanwhile: a failure is never dropped.
        resetProjects();
        setText(m_sheetsStatus, RecoveryMessages::from(std::current_exception(), loadingSheetsProjects)
                                    + QStringLiteral(" Verify the EMP ID populated from your Orvek login, or enter "
                                                     "the assigned EMP ID."));
        setBusy(false);
        return;
    }

    const bool hiddenNow = m_showHiddenSheets && m_showHiddenSheets->isChecked();
    if (enteredEmpId() != empId || hiddenNow != includeHidden) {
        setBusy(false);
        setText(m_sheetsStatus, QStringLiteral("EMP ID or Sheets visibility changed; load projects again."));
        return;
    }

    m_loadedProjectNames = list.projects;
    if (m_project) {
        setItems(m_project, list.projects.isEmpty() ? QStringList{QStringLiteral("No sheets available")} : list.projects);
        const int previous = previousSelection ? m_project->findText(*previousSelection) : -1;
        if (previous >= 0 && !list.projects.isEmpty()) {
            const QSignalBlocker blocker(m_project);
            m_project->setCurrentIndex(previous);
        }
    }
    // A technician name already entered is never replaced.
    if (m_technician && m_technician->text().trimmed().isEmpty() && !list.employeeName.isEmpty())
        m_technician->setText(list.employeeName);
    setText(m_sheetsStatus, RecoveryMessages::projectList(list.projects.size(), list.employeeName, includeHidden));
    setBusy(false);
}

QFuture<SheetsDuplicateResult> RecoveryExportController::startDuplicateCheck(const QString& empId, const QString& sheet,
                                                                             const QString& serial)
{
    const QString assetTag = m_assetTag ? m_assetTag->text() : QString();
    const std::shared_ptr<MacSheetsClient> sheets = m_sheets;
    return QtConcurrent::run(m_pool, [sheets, empId, sheet, serial, assetTag, cancel = m_cancel] {
        return sheets->checkDuplicate(empId, sheet, serial, assetTag, QString(), cancel.get());
    });
}

void RecoveryExportController::checkDuplicate()
{
    const std::optional<InventorySnapshot> snapshot =
        m_inFlight || !m_snapshotProvider ? std::nullopt : m_snapshotProvider();
    if (!snapshot) {
        setText(m_sheetsStatus, QStringLiteral("Hardware inventory is still scanning."));
        return;
    }
    const QString empId = enteredEmpId();
    const QString sheet = selectedSheet();
    if (!isAuthorisedSheet(empId, sheet)) {
        setText(m_sheetsStatus, QStringLiteral("Load an authorized sheet for the selected EMP ID first."));
        return;
    }
    setBusy(true);
    deliverOnMainThread(startDuplicateCheck(empId, sheet, snapshot->serial), this, [this](QFuture<SheetsDuplicateResult> future) {
        QString message;
        try {
            const SheetsDuplicateResult result = future.result();
            if (!result.ok)
                throw SheetsClientError(SheetsClientError::server,
                                        result.error.value_or(QStringLiteral("The duplicate check was not accepted.")));
            message = result.duplicate ? QStringLiteral("An existing entry was found in ") + result.sheetName
                                             + rowText(result.parsedRowNumber())
                                             + QStringLiteral(". Review it before uploading again.")
                                       : QStringLiteral("No existing entry was found in ") + result.sheetName
                                             + QStringLiteral(". Upload remains subject to confirmation.");
        } catch (...) {
            message = QStringLiteral("Duplicate check failed: ")
                      + RecoveryMessages::from(std::current_exception(), checkingDuplicates);
        }
        setText(m_sheetsStatus, message);
        setBusy(false);
    });
}

void RecoveryExportController::uploadSheets()
{
    const std::optional<InventorySnapshot> snapshot =
        m_inFlight || !m_window || !m_snapshotProvider ? std::nullopt : m_snapshotProvider();
    if (!snapshot) {
        setText(m_sheetsStatus, QStringLiteral("Scan this Mac first."));
        return;
    }
    if (!RecoveryOutcomePolicy::summarize(snapshot->diagnostics).complete()) {
        setText(m_sheetsStatus,
                QStringLiteral("Finish applicable tests before uploading. N/A items are excluded, not failures."));
        return;
    }
    const QString empId = enteredEmpId();
    const QString sheet = selectedSheet();
    if (!isAuthorisedSheet(empId, sheet)) {
        setText(m_sheetsStatus, QStringLiteral("Select an authorized sheet loaded for this EMP ID."));
        return;
    }
    if (empId == QLatin1String(MacUploadPayloadBuilder::amazonEmpId)) {
        setText(m_sheetsStatus, QStringLiteral("Amazon-specific fields are not yet present here. Use installed Varnelo "
                                               "for Amazon Returns uploads."));
        return;
    }
    const QString action =
        m_duplicateAction && m_duplicateAction->currentIndex() >= 0 ? m_duplicateAction->currentText().toLower()
                                                                    : QStringLiteral("skip");
    setBusy(true);
    setText(m_sheetsStatus, QStringLiteral("Checking for duplicate sheet rows\u2026"));
    deliverOnMainThread(startDuplicateCheck(empId, sheet, snapshot->serial),
                        this, [this, snapshot = *snapshot, empId, sheet, action](QFuture<SheetsDuplicateResult> future) {
            SheetsDuplicateResult result;
            try {
                result = future.result();
                if (!result.ok)
                    throw SheetsClientError(SheetsClientError::server,
                                            result.error.value_or(QStringLiteral("The duplicate check was not accepted.")));
            } catch (...) {
                setText(m_sheetsStatus, QStringLiteral("Sheets check failed: ")
                                            + RecoveryMessages::from(std::current_exception(), checkingDuplicates));
                setBusy(false);
                return;
            }
            if (result.duplicate && action == QLatin1String("skip")) {
                setText(m_sheetsStatus,
                        QStringLiteral("Duplicate found in ") + result.sheetName + QStringLiteral(". Upload skipped."));
                setBusy(false);
                return;
            }
            confirmUpload(snapshot, empId, sheet, action);
        });
}

void RecoveryExportController::confirmUpload(const InventorySnapshot& snapshot, const QString& empId,
                                             const QString& sheet, const QString& action)
{
    if (!m_window) {
        // The window closed during the check: nothing to confirm on.
        setBusy(false);
        return;
    }
    auto* alert = new QMessageBox(m_window);
    alert->setObjectName(QStringLiteral("uploadConfirmation"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowModality(Qt::WindowModal);
    alert->setText(QStringLiteral("Confirm Pexa Sheets upload"));
    alert->setInformativeText(QStringList{QStringLiteral("Serial ") + snapshot.serial,
                                          QStringLiteral("EMP ") + empId + QStringLiteral(" \u2022 Project ") + sheet,
                                          QStringLiteral("Duplicate action: ") + action,
                                          QStringLiteral("Upload this diagnostic record?")}
                                  .join(QLatin1Char('\n')));
    QPushButton* confirm = alert->addButton(QStringLiteral("Upload to Sheets"), QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));

    QPointer<RecoveryExportController> self(this);
    QPointer<QPushButton> confirmButton(confirm);
    connect(alert, &QMessageBox::finished, alert, [self, alert, confirmButton, snapshot, empId, sheet, action] {
        if (!self)
            return;
        if (!confirmButton || alert->clickedButton() != confirmButton) {
            self->setBusy(false);
            setText(self->m_sheetsStatus, QStringLiteral("Sheets upload canceled."));
            return;
        }
        self->confirmedUpload(snapshot, empId, sheet, action);
    });
    alert->open();
}

void RecoveryExportController::confirmedUpload(const InventorySnapshot& snapshot, const QString& empId,
                                               const QString& sheet, const QString& action)
{
    const QString notQueued =
        QStringLiteral(" This Recovery session has not queued the upload; verify the sheet before retrying.");
    UploadOperatorInput input;
    input.empId = empId;
    input.projectId = sheet;
    input.duplicateAction = action;
    input.assetTag = m_assetTag ? m_assetTag->text() : QString();
    input.techName = m_technician ? m_technician->text() : QString();
    input.comments = m_comments ? m_comments->text() : QString();
    nlohmann::json payload;
    try {
        payload = MacUploadPayloadBuilder::build(snapshot, input);
    } catch (...) {
        setText(m_sheetsStatus, RecoveryMessages::from(std::current_exception(), uploadingToSheets) + notQueued);
        setBusy(false);
        return;
    }

    const std::shared_ptr<MacSheetsClient> sheets = m_sheets;
    const auto send = [sheets, payload, cancel = m_cancel] { return sheets->upload(payload, cancel.get()); };
    deliverOnMainThread(QtConcurrent::run(m_pool, send),
                        this, [this, notQueued](QFuture<SheetsUploadResult> future) {
            QString message;
            try {
                const SheetsUploadResult result = future.result();
                message = result.ok
                              ? QStringLiteral("Upload confirmed in ") + result.sheetName
                                    + rowText(result.parsedRowNumber()) + QLatin1Char('.')
                              : RecoveryMessages::from(
                                    SheetsClientError(SheetsClientError::server,
                                                      result.error.value_or(QStringLiteral("Upload not accepted."))),
                                    uploadingToSheets);
            } catch (...) {
                message = RecoveryMessages::from(std::current_exception(), uploadingToSheets) + notQueued;
            }
            setText(m_sheetsStatus, message);
            setBusy(false);
        });
}

void RecoveryExportController::resetProjects()
{
    m_loadedProjectNames.clear();
    setItems(m_project, {QStringLiteral("Load projects")});
}

void RecoveryExportController::empIdEdited()
{
    resetProjects();
    setText(m_sheetsStatus, QStringLiteral("EMP ID changed. Load projects to verify this employee's Sheets access."));
}

void RecoveryExportController::hiddenSheetsChanged()
{
    resetProjects();
    if (m_api.isSignedIn() && m_empId && !m_empId->text().trimmed().isEmpty())
        loadProjects();
    else
        setText(m_sheetsStatus, QStringLiteral("Sign in and enter an EMP ID before loading Sheets projects."));
}

// MARK: Local report

void RecoveryExportController::saveLocal()
{
    const std::optional<InventorySnapshot> snapshot =
        m_window && m_snapshotProvider ? m_snapshotProvider() : std::nullopt;
    if (!snapshot) {
        setText(m_orvekStatus, QStringLiteral("Hardware inventory has not completed."));
        return;
    }
    const auto bytes = LocalDiagnosticReport::serialize(
        LocalDiagnosticReport::build(*snapshot, QDateTime::currentDateTimeUtc()));
    if (!bytes) {
        setText(m_orvekStatus, QStringLiteral("Report serialization failed."));
        return;
    }
    QPointer<RecoveryExportController> self(this);
    const QString path = m_chooseSavePath ? m_chooseSavePath(m_window, QStringLiteral("Save Orvek diagnostic report"),
                                                             LocalDiagnosticReport::proposedFileName(snapshot->serial))
                                          : QString();
    if (path.isEmpty())
        return;
    const std::optional<QString> error = LocalDiagnosticReport::write(path, *bytes);
    if (!self)
        return;
    setText(m_orvekStatus, error ? QStringLiteral("Could not save report: ") + *error
                                 : QStringLiteral("Local report saved."));
}

} // namespace VarneloRecovery
