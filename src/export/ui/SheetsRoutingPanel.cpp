#include "export/ui/SheetsRoutingPanel.h"

#include "export/ui/ExportWidgets.h"
#include "gateway/MacOrvekApiClient.h"
#include "gateway/RecoveryMessages.h"
#include "records/MainThreadDelivery.h"
#include "records/RecoveryOutcomePolicy.h"
#include "sheets/MacUploadPayloadBuilder.h"

#include <QMessageBox>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace VarneloRecovery {

using namespace ExportWidgets;

namespace {

    const QString loadingSheetsProjects = QStringLiteral("loading Sheets projects");
    const QString checkingDuplicates = QStringLiteral("checking duplicate entries");
    const QString uploadingToSheets = QStringLiteral("uploading to Sheets");

    const QString duplicateCheckRefused = QStringLiteral("The duplicate check was not accepted.");

    QString rowText(std::optional<qint64> rowNumber)
    {
        return rowNumber ? QStringLiteral(" row ") + QString::number(*rowNumber) : QString();
    }

    QString duplicateCheckText(const SheetsDuplicateResult& result)
    {
        return result.duplicate ? QStringLiteral("An existing entry was found in ") + result.sheetName
                + rowText(result.parsedRowNumber()) + QStringLiteral(". Review it before uploading again.")
                                : QStringLiteral("No existing entry was found in ") + result.sheetName
                + QStringLiteral(". Upload remains subject to confirmation.");
    }

    // The reply of a lookup or duplicate check; one with "ok" false fails as the service's
    // refusal, worded by `refusal` when it carries no error text.
    template <typename Reply> Reply acceptedReply(const QFuture<Reply>& future, const QString& refusal)
    {
        Reply reply = future.result();
        if (!reply.ok)
            throw SheetsClientError(SheetsClientError::server, reply.error.value_or(refusal));
        return reply;
    }

} // namespace

SheetsRoutingPanel::SheetsRoutingPanel(MacOrvekApiClient& api, QString loginIdentifier, QThreadPool* pool,
    GatewayConfig config, Host host, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_loginIdentifier(std::move(loginIdentifier))
    , m_pool(pool)
    , m_host(std::move(host))
    , m_sheets(std::make_shared<MacSheetsClient>(std::move(config)))
{
    // Every request asks for the token of the sign-in of its moment: after a sign-out
    // nothing is sent, and after another technician's sign-in their token is.
    MacOrvekApiClient* signIn = &api;
    m_sheets->setTokenProvider([signIn] { return signIn->brokerToken(); });
}

void SheetsRoutingPanel::build(QVBoxLayout* column, const QPalette& palette)
{
    column->addWidget(label(QStringLiteral("Pexa Sheets Upload"), 15, QFont::DemiBold));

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
    m_duplicateAction->addItems({ QStringLiteral("Skip"), QStringLiteral("Append"), QStringLiteral("Overwrite") });
    column->addLayout(row(
        { controlGroup(QStringLiteral("EMP ID"), m_empId, 115), controlGroup(QStringLiteral("PROJECT"), m_project, 330),
            controlGroup(QStringLiteral("TECHNICIAN"), m_technician, 195),
            controlGroup(QStringLiteral("DUPLICATE ACTION"), m_duplicateAction, 145) }));

    m_comments = textField(QStringLiteral("Technician comments / notes (optional)"), QStringLiteral("commentsField"));
    column->addWidget(controlGroup(QStringLiteral("COMMENTS"), m_comments, 824));

    m_projectsButton = pushButton(QStringLiteral("Load Projects"), QStringLiteral("projectsButton"));
    connect(m_projectsButton, &QPushButton::clicked, this, [this] { loadProjects(); });
    m_showHiddenSheets = new QCheckBox(QStringLiteral("Show Hidden Sheets"));
    m_showHiddenSheets->setObjectName(QStringLiteral("showHiddenSheets"));
    connect(m_showHiddenSheets, &QCheckBox::toggled, this, [this] { hiddenSheetsChanged(); });
    m_duplicateButton = pushButton(QStringLiteral("Check Duplicate"), QStringLiteral("duplicateButton"));
    connect(m_duplicateButton, &QPushButton::clicked, this, [this] { checkDuplicate(); });
    m_uploadButton = pushButton(QStringLiteral("Upload to Pexa Sheets"), QStringLiteral("uploadButton"));
    connect(m_uploadButton, &QPushButton::clicked, this, [this] { uploadSheets(); });
    column->addLayout(row({ m_projectsButton, m_showHiddenSheets, m_duplicateButton, m_uploadButton }));

    m_sheetsStatus = statusLine(m_empId->text().isEmpty()
            ? QStringLiteral("EMP ID was not available from the Kelvane login. Enter your EMP ID and load projects.")
            : QStringLiteral(
                "EMP ID prefilled from Kelvane sign-in. Checking Sheets projects; verify the EMP ID if needed."),
        QStringLiteral("sheetsStatus"), palette);
    column->addWidget(m_sheetsStatus);
}

void SheetsRoutingPanel::windowOpened()
{
    if (m_api.isSignedIn() && m_empId && !m_empId->text().isEmpty())
        loadProjects();
}

void SheetsRoutingPanel::setActionsEnabled(bool enabled)
{
    for (QWidget* control : { static_cast<QWidget*>(m_projectsButton), static_cast<QWidget*>(m_duplicateButton),
             static_cast<QWidget*>(m_uploadButton), static_cast<QWidget*>(m_showHiddenSheets) })
        if (control)
            control->setEnabled(enabled);
}

void SheetsRoutingPanel::applyBusy(bool busy)
{
    const auto enable = [&](QWidget* control, bool enabled) {
        if (control)
            control->setEnabled(enabled);
    };
    enable(m_projectsButton, !busy && m_api.isSignedIn());
    enable(m_duplicateButton, !busy && m_api.isSignedIn());
    enable(m_uploadButton, !busy && m_api.isSignedIn());
    enable(m_showHiddenSheets, !busy && m_api.isSignedIn());
    enable(m_empId, !busy && m_api.isSignedIn());
}

QString SheetsRoutingPanel::enteredEmpId() const { return m_empId ? m_empId->text().trimmed().toUpper() : QString(); }

QString SheetsRoutingPanel::selectedSheet() const
{
    return m_project && m_project->currentIndex() >= 0 ? m_project->currentText() : QString();
}

bool SheetsRoutingPanel::isAuthorisedSheet(const QString& empId, const QString& sheet) const
{
    // The placeholders of the pop-up are never among the loaded names.
    return !empId.isEmpty() && m_loadedProjectNames.contains(sheet, Qt::CaseSensitive);
}

void SheetsRoutingPanel::loadProjects()
{
    if (m_host.inFlight())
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
    const std::optional<QString> previousSelection
        = m_project && m_project->currentIndex() >= 0 ? std::optional<QString>(m_project->currentText()) : std::nullopt;

    m_host.setBusy(true);
    setText(
        m_sheetsStatus, QStringLiteral("Looking up projects for the EMP ID through the secured Sheets service\u2026"));
    m_loadedProjectNames.clear();
    setItems(m_project, { QStringLiteral("Loading projects\u2026") });

    if (empId == QLatin1String(MacUploadPayloadBuilder::amazonEmpId)) {
        // Amazon Returns has one fixed project; the service is not asked.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QString project = QString::fromUtf8(MacUploadPayloadBuilder::amazonProject);
                m_loadedProjectNames = { project };
                setItems(m_project, { project });
                setText(m_sheetsStatus,
                    QStringLiteral("Amazon Returns route selected. Use installed Varnelo for the "
                                   "additional required Amazon fields."));
                m_host.setBusy(false);
            },
            Qt::QueuedConnection);
        return;
    }

    const std::shared_ptr<MacSheetsClient> sheets = m_sheets;
    deliverOnMainThread(QtConcurrent::run(m_pool,
                            [sheets, empId, includeHidden, cancel = m_host.cancel] {
                                return sheets->listProjects(empId, includeHidden, cancel.get());
                            }),
        this, [this, empId, includeHidden, previousSelection](const QFuture<SheetsProjectList>& future) {
            applyProjects(future, empId, includeHidden, previousSelection);
        });
}

void SheetsRoutingPanel::applyProjects(const QFuture<SheetsProjectList>& future, const QString& empId,
    bool includeHidden, const std::optional<QString>& previousSelection)
{
    SheetsProjectList list;
    try {
        list = acceptedReply(future, QStringLiteral("The project lookup was not accepted."));
    } catch (...) {
        // Reported even when the entries changed meanwhile: a failure is never dropped.
        resetProjects();
        setText(m_sheetsStatus,
            RecoveryMessages::from(std::current_exception(), loadingSheetsProjects)
                + QStringLiteral(" Verify the EMP ID populated from your Orvek login, or enter "
                                 "the assigned EMP ID."));
        m_host.setBusy(false);
        return;
    }

    const bool hiddenNow = m_showHiddenSheets && m_showHiddenSheets->isChecked();
    if (enteredEmpId() != empId || hiddenNow != includeHidden) {
        m_host.setBusy(false);
        setText(m_sheetsStatus, QStringLiteral("EMP ID or Sheets visibility changed; load projects again."));
        return;
    }

    m_loadedProjectNames = list.projects;
    if (m_project) {
        setItems(
            m_project, list.projects.isEmpty() ? QStringList { QStringLiteral("No sheets available") } : list.projects);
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
    m_host.setBusy(false);
}

QFuture<SheetsDuplicateResult> SheetsRoutingPanel::startDuplicateCheck(
    const QString& empId, const QString& sheet, const QString& serial)
{
    const QString assetTag = m_host.assetTag();
    const std::shared_ptr<MacSheetsClient> sheets = m_sheets;
    return QtConcurrent::run(m_pool, [sheets, empId, sheet, serial, assetTag, cancel = m_host.cancel] {
        return sheets->checkDuplicate(empId, sheet, serial, assetTag, QString(), cancel.get());
    });
}

void SheetsRoutingPanel::checkDuplicate()
{
    const std::optional<InventorySnapshot> snapshot = m_host.inFlight() ? std::nullopt : m_host.snapshot();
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
    m_host.setBusy(true);
    deliverOnMainThread(startDuplicateCheck(empId, sheet, snapshot->serial), this,
        [this](const QFuture<SheetsDuplicateResult>& future) {
            QString message;
            try {
                message = duplicateCheckText(acceptedReply(future, duplicateCheckRefused));
            } catch (...) {
                message = QStringLiteral("Duplicate check failed: ")
                    + RecoveryMessages::from(std::current_exception(), checkingDuplicates);
            }
            setText(m_sheetsStatus, message);
            m_host.setBusy(false);
        });
}

void SheetsRoutingPanel::uploadSheets()
{
    const std::optional<InventorySnapshot> snapshot
        = m_host.inFlight() || !m_host.window() ? std::nullopt : m_host.snapshot();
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
        setText(m_sheetsStatus,
            QStringLiteral("Amazon-specific fields are not yet present here. Use installed Varnelo "
                           "for Amazon Returns uploads."));
        return;
    }
    const QString action = m_duplicateAction && m_duplicateAction->currentIndex() >= 0
        ? m_duplicateAction->currentText().toLower()
        : QStringLiteral("skip");
    m_host.setBusy(true);
    setText(m_sheetsStatus, QStringLiteral("Checking for duplicate sheet rows\u2026"));
    deliverOnMainThread(startDuplicateCheck(empId, sheet, snapshot->serial), this,
        [this, snapshot = *snapshot, empId, sheet, action](const QFuture<SheetsDuplicateResult>& future) {
            SheetsDuplicateResult result;
            try {
                result = acceptedReply(future, duplicateCheckRefused);
            } catch (...) {
                setText(m_sheetsStatus,
                    QStringLiteral("Sheets check failed: ")
                        + RecoveryMessages::from(std::current_exception(), checkingDuplicates));
                m_host.setBusy(false);
                return;
            }
            if (result.duplicate && action == QLatin1String("skip")) {
                setText(m_sheetsStatus,
                    QStringLiteral("Duplicate found in ") + result.sheetName + QStringLiteral(". Upload skipped."));
                m_host.setBusy(false);
                return;
            }
            // The check is done: behind the confirmation the status tells what it found.
            setText(m_sheetsStatus, duplicateCheckText(result));
            confirmUpload(snapshot, empId, sheet, action);
        });
}

void SheetsRoutingPanel::confirmUpload(
    const InventorySnapshot& snapshot, const QString& empId, const QString& sheet, const QString& action)
{
    QWidget* window = m_host.window();
    if (!window) {
        // The window closed during the check: nothing to confirm on.
        m_host.setBusy(false);
        return;
    }
    auto* alert = new QMessageBox(window);
    alert->setObjectName(QStringLiteral("uploadConfirmation"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowModality(Qt::WindowModal);
    alert->setText(QStringLiteral("Confirm Pexa Sheets upload"));
    alert->setInformativeText(QStringList { QStringLiteral("Serial ") + snapshot.serial,
        QStringLiteral("EMP ") + empId + QStringLiteral(" \u2022 Project ") + sheet,
        QStringLiteral("Duplicate action: ") + action, QStringLiteral("Upload this diagnostic record?") }
                                  .join(QLatin1Char('\n')));
    QPushButton* confirm = alert->addButton(QStringLiteral("Upload to Sheets"), QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));

    QPointer<SheetsRoutingPanel> self(this);
    QPointer<QPushButton> confirmButton(confirm);
    connect(alert, &QMessageBox::finished, alert, [self, alert, confirmButton, snapshot, empId, sheet, action] {
        if (!self)
            return;
        if (!confirmButton || alert->clickedButton() != confirmButton) {
            self->m_host.setBusy(false);
            setText(self->m_sheetsStatus, QStringLiteral("Sheets upload canceled."));
            return;
        }
        self->confirmedUpload(snapshot, empId, sheet, action);
    });
    alert->open();
}

void SheetsRoutingPanel::confirmedUpload(
    const InventorySnapshot& snapshot, const QString& empId, const QString& sheet, const QString& action)
{
    const QString notQueued
        = QStringLiteral(" This Recovery session has not queued the upload; verify the sheet before retrying.");
    UploadOperatorInput input;
    input.empId = empId;
    input.projectId = sheet;
    input.duplicateAction = action;
    input.assetTag = m_host.assetTag();
    input.techName = m_technician ? m_technician->text() : QString();
    input.comments = m_comments ? m_comments->text() : QString();
    nlohmann::json payload;
    try {
        payload = MacUploadPayloadBuilder::build(snapshot, input);
    } catch (...) {
        setText(m_sheetsStatus, RecoveryMessages::from(std::current_exception(), uploadingToSheets) + notQueued);
        m_host.setBusy(false);
        return;
    }

    setText(m_sheetsStatus, QStringLiteral("Uploading the diagnostic record to Sheets\u2026"));
    const std::shared_ptr<MacSheetsClient> sheets = m_sheets;
    deliverOnMainThread(
        QtConcurrent::run(
            m_pool, [sheets, payload, cancel = m_host.cancel] { return sheets->upload(payload, cancel.get()); }),
        this, [this, notQueued](const QFuture<SheetsUploadResult>& future) {
            QString message;
            try {
                const SheetsUploadResult result = future.result();
                message = result.ok
                    ? QStringLiteral("Upload confirmed in ") + result.sheetName + rowText(result.parsedRowNumber())
                        + QLatin1Char('.')
                    : RecoveryMessages::from(SheetsClientError(SheetsClientError::server,
                                                 result.error.value_or(QStringLiteral("Upload not accepted."))),
                        uploadingToSheets);
            } catch (...) {
                message = RecoveryMessages::from(std::current_exception(), uploadingToSheets) + notQueued;
            }
            setText(m_sheetsStatus, message);
            m_host.setBusy(false);
        });
}

void SheetsRoutingPanel::resetProjects()
{
    m_loadedProjectNames.clear();
    setItems(m_project, { QStringLiteral("Load projects") });
}

void SheetsRoutingPanel::empIdEdited()
{
    resetProjects();
    setText(m_sheetsStatus, QStringLiteral("EMP ID changed. Load projects to verify this employee's Sheets access."));
}

void SheetsRoutingPanel::hiddenSheetsChanged()
{
    resetProjects();
    if (m_api.isSignedIn() && m_empId && !m_empId->text().trimmed().isEmpty())
        loadProjects();
    else
        setText(m_sheetsStatus, QStringLiteral("Sign in and enter an EMP ID before loading Sheets projects."));
}

} // namespace VarneloRecovery
