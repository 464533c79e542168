/*
 * Takes an EMP ID through its steps: listing its projects, checking one of them for the scanned
 * serial, and uploading the record after a fresh check and a confirmation. The names of the last
 * listing, in m_loadedProjectNames, are what lets a check or an upload start, so edits of the EMP
 * ID, the hidden-sheets box and news of the sign-in empty them. The host's busy state is set
 * before a request goes out and must be ended on each way out, a dropped reply included. Requests
 * run on the pool with a client bound to one session; their replies are applied on the main
 * thread.
 */
#include "export/ui/SheetsRoutingPanel.h"

#include "export/SheetsReplyText.h"
#include "export/ui/ExportWidgets.h"
#include "gateway/GatewayErrors.h"
#include "gateway/RecoveryMessages.h"
#include "records/RecoveryOutcomePolicy.h"
#include "sheets/MacUploadPayloadBuilder.h"

#include <QThreadPool>
#include <QVBoxLayout>

namespace VarneloRecovery {

using namespace ExportWidgets;

namespace {

    const QString loadingSheetsProjects = QStringLiteral("loading Sheets projects");
    const QString checkingDuplicates = QStringLiteral("checking duplicate entries");
    const QString uploadingToSheets = QStringLiteral("uploading to Sheets");

    const QString duplicateCheckRefused = QStringLiteral("The duplicate check was not accepted.");
    const QString noEmpIdFromSignIn
        = QStringLiteral("EMP ID was not available from the Kelvane login. Enter your EMP ID and load projects.");
    const QString signInForSheets = QStringLiteral("Sign in to Kelvane to load Sheets projects.");

} // namespace

// clientFor() reads m_config and m_signIn, so m_sheets has to be declared after both in the class.
SheetsRoutingPanel::SheetsRoutingPanel(const ServedSignIn& signIn, QString loginIdentifier, QThreadPool* pool,
    GatewayConfig config, Host host, QObject* parent)
    : QObject(parent)
    , m_signIn(signIn)
    , m_loginIdentifier(std::move(loginIdentifier))
    , m_pool(pool)
    , m_config(std::move(config))
    , m_host(std::move(host))
    , m_status(signIn)
    , m_sheets(clientFor(signIn.session()))
{
}

// Each client is tied to one session through its token provider. A new sign-in gets a new client
// instead of a changed one, so requests still holding the old client get no token once their
// session has ended.
std::shared_ptr<MacSheetsClient> SheetsRoutingPanel::clientFor(ServedSignIn::Session session) const
{
    auto client = std::make_shared<MacSheetsClient>(m_config);
    client->setTokenProvider(m_signIn.tokenOf(std::move(session)));
    return client;
}

// With `keepTyped`, a field edited while signed out keeps its text. setText() raises textChanged
// but not textEdited, so filling the fields does not mark them as typed, while a new EMP ID still
// drops a running lookup. Without a session the EMP ID comes from `loginIdentifier` alone and the
// technician's name is emptied.
void SheetsRoutingPanel::fillIdentity(const QString& loginIdentifier, bool keepTyped)
{
    const ServedSignIn::Session& session = m_signIn.session();
    if (m_empId && !(keepTyped && m_empIdTyped))
        m_empId->setText(RecoveryMessages::employeeIDCandidate(
            loginIdentifier, session ? std::optional<QString>(session->user.username) : std::nullopt));
    if (m_technician && !(keepTyped && m_technicianTyped))
        m_technician->setText(session ? session->user.displayName() : QString());
}

// The reply counts for nobody, but the host is still busy on its account; without this the
// window's actions would stay off.
void SheetsRoutingPanel::endDropped() { m_host.setBusy(ExportBusy::idle); }

void SheetsRoutingPanel::build(QVBoxLayout* column, const QPalette& palette)
{
    column->addWidget(label(QStringLiteral("Pexa Sheets Upload"), 15, QFont::DemiBold));

    m_empId = textField(QStringLiteral("EMP ID"), QStringLiteral("empIdField"));
    // Edits by the technician only, each keystroke included.
    connect(m_empId, &QLineEdit::textEdited, this, [this] {
        // Only edits made while signed out count as typed. An EMP ID changed while signed in
        // belongs to that technician and is replaced when another one signs in.
        m_empIdTyped |= !m_signIn.signedIn();
        empIdEdited();
    });
    // Any change, the sign-in's too, leaves a running lookup answering another EMP ID.
    connect(m_empId, &QLineEdit::textChanged, this, [this] { m_projectsLookup.drop(); });
    m_project = new QComboBox;
    m_project->setObjectName(QStringLiteral("projectPopUp"));
    m_project->addItem(QStringLiteral("Load projects"));
    m_technician = textField(QStringLiteral("Technician"), QStringLiteral("technicianField"));
    connect(m_technician, &QLineEdit::textEdited, this, [this] { m_technicianTyped |= !m_signIn.signedIn(); });
    fillIdentity(m_loginIdentifier, false);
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
    connect(m_showHiddenSheets, &QCheckBox::toggled, this, [this] {
        // Dropped first: hiddenSheetsChanged() may start a new lookup, and a drop after it would
        // hit that one instead.
        m_projectsLookup.drop();
        hiddenSheetsChanged();
    });
    m_duplicateButton = pushButton(QStringLiteral("Check Duplicate"), QStringLiteral("duplicateButton"));
    connect(m_duplicateButton, &QPushButton::clicked, this, [this] { checkDuplicate(); });
    m_uploadButton = pushButton(QStringLiteral("Upload to Pexa Sheets"), QStringLiteral("uploadButton"));
    connect(m_uploadButton, &QPushButton::clicked, this, [this] { uploadSheets(); });
    column->addLayout(row({ m_projectsButton, m_showHiddenSheets, m_duplicateButton, m_uploadButton }));

    // Checking only when the window opens signed in, with an EMP ID to look up.
    const bool checking = m_signIn.signedIn() && !m_empId->text().isEmpty();
    m_status.attach(
        ExportWidgets::statusLine(checking ? QStringLiteral("EMP ID prefilled from Kelvane sign-in. Checking Sheets "
                                                            "projects; verify the EMP ID if needed.")
                                           : stateSentence(),
            QStringLiteral("sheetsStatus"), palette));
    column->addWidget(m_status.label());
}

// Names the first obstacle in this order: signed out, a request under way, no EMP ID. An ID of
// blanks alone counts as none, because enteredEmpId() trims it.
QString SheetsRoutingPanel::stateSentence() const
{
    if (!m_signIn.signedIn())
        return signInForSheets;
    if (m_host.inFlight())
        return QStringLiteral("Signed in to Kelvane. Sheets projects can be loaded once the request under way "
                              "has finished.");
    if (enteredEmpId().isEmpty())
        return noEmpIdFromSignIn;
    return QStringLiteral("Signed in to Kelvane. Load projects to verify this employee's Sheets access.");
}

void SheetsRoutingPanel::windowOpened()
{
    // Tested here as well as in loadProjects(), whose messages would otherwise replace the opening
    // sentence of the status line although nobody had pressed a button.
    if (m_signIn.signedIn() && m_empId && !m_empId->text().isEmpty())
        loadProjects();
}

void SheetsRoutingPanel::signInChanged(bool anotherTechnician, const QString& loginIdentifier)
{
    // Made anew on each change of the session served, a sign-out included; an upload under way
    // goes on with the client it holds.
    m_sheets = clientFor(m_signIn.session());
    if (anotherTechnician)
        fillIdentity(loginIdentifier, true);
    // Cleared only after fillIdentity() has read them, and only by a sign-in. An ID typed while
    // signed out thus survives the sign-in of B, but not a later one of C, unless it was typed
    // again in between.
    if (m_signIn.session())
        m_empIdTyped = m_technicianTyped = false;
    // The projects were listed for the sign-in that ended, and the duplicate result in the
    // status line was found under it; an upload's outcome stays.
    resetProjects();
    m_status.signInChanged();
    // Worded last, because the sentence depends on the EMP ID filled in above.
    m_status.state(stateSentence());
}

void SheetsRoutingPanel::setActionsEnabled(bool enabled)
{
    // News of a sign-in can come before build(), when there are no controls yet; those are passed
    // over.
    for (QWidget* control : { static_cast<QWidget*>(m_projectsButton), static_cast<QWidget*>(m_duplicateButton),
             static_cast<QWidget*>(m_uploadButton), static_cast<QWidget*>(m_showHiddenSheets) })
        if (control)
            control->setEnabled(enabled);
}

void SheetsRoutingPanel::applyBusy(bool busy)
{
    setActionsEnabled(!busy && m_signIn.signedIn());
    // Signed out too, as in a window opened signed out: an EMP ID typed then is kept for the
    // next sign-in of the same technician.
    if (m_empId)
        m_empId->setEnabled(!busy);
    // What the state allows has changed with the busy state.
    if (m_status.saysState())
        m_status.state(stateSentence());
}

// " ab12 " gives "AB12". The requests, the payload and the comparison with amazonEmpId use this
// form, not the text as it stands in the field.
QString SheetsRoutingPanel::enteredEmpId() const { return m_empId ? m_empId->text().trimmed().toUpper() : QString(); }

QString SheetsRoutingPanel::selectedSheet() const
{
    return m_project && m_project->currentIndex() >= 0 ? m_project->currentText() : QString();
}

// Tests only that there is an EMP ID, not that the names were listed for this one. That rests on
// resetProjects() following each change of the field, so new code that changes the EMP ID must
// call it too.
bool SheetsRoutingPanel::isAuthorisedSheet(const QString& empId, const QString& sheet) const
{
    // The placeholders of the pop-up are never among the loaded names.
    return !empId.isEmpty() && m_loadedProjectNames.contains(sheet, Qt::CaseSensitive);
}

void SheetsRoutingPanel::loadProjects()
{
    // Needed although the button is off while busy: windowOpened() and hiddenSheetsChanged() come
    // here as well.
    if (m_host.inFlight())
        return;
    if (!m_signIn.signedIn()) {
        m_status.action(signInForSheets);
        return;
    }
    const QString empId = enteredEmpId();
    if (empId.isEmpty()) {
        m_status.action(QStringLiteral("Enter the technician's EMP ID to load their Sheets projects."));
        return;
    }
    const bool includeHidden = m_showHiddenSheets && m_showHiddenSheets->isChecked();
    // Taken before setItems() below replaces the entries. It may be a placeholder such as "Load
    // projects", which applyProjects() then looks for among the new names like any other text.
    const std::optional<QString> previousSelection
        = m_project && m_project->currentIndex() >= 0 ? std::optional<QString>(m_project->currentText()) : std::nullopt;

    m_host.setBusy(ExportBusy::reading);
    m_status.action(QStringLiteral("Looking up projects for the EMP ID through the secured Sheets service\u2026"));
    // Emptied before the reply is known, so that names of an earlier listing cannot let an upload
    // through if this lookup fails or is dropped.
    m_loadedProjectNames.clear();
    setItems(m_project, { QStringLiteral("Loading projects\u2026") });

    // Though nothing is asked of the service, the answer goes through read(): it arrives later on
    // the main thread and is dropped if the sign-in has changed, just as a real lookup's would be.
    if (empId == QLatin1String(MacUploadPayloadBuilder::amazonEmpId)) {
        // Amazon Returns has one fixed project; the service is not asked.
        m_signIn.read(
            m_pool, this,
            [](const std::atomic_bool*) { return QString::fromUtf8(MacUploadPayloadBuilder::amazonProject); },
            [this] { endDropped(); },
            [this](const QFuture<QString>& project) {
                m_loadedProjectNames = { project.result() };
                setItems(m_project, m_loadedProjectNames);
                m_status.action(QStringLiteral("Amazon Returns route selected. Use installed Varnelo for the "
                                               "additional required Amazon fields."));
                m_host.setBusy(ExportBusy::idle);
            });
        return;
    }

    // The request holds its own reference, because signInChanged() may replace m_sheets while the
    // lookup runs on the pool.
    const std::shared_ptr<MacSheetsClient> sheets = m_sheets;
    const LatestRequest::Ticket lookup = m_projectsLookup.start();
    // A reply passes two tests. read() hands it to endDropped() when the sign-in has changed;
    // after that, whileLatest() picks the first handler if the entries are still those looked up,
    // and the second if the lookup was dropped meanwhile. The second still calls applyProjects(),
    // so that a failure is reported and the busy state ends.
    m_signIn.read(
        m_pool, this,
        [sheets, empId, includeHidden](
            const std::atomic_bool* cancel) { return sheets->listProjects(empId, includeHidden, cancel); },
        [this] { endDropped(); },
        m_projectsLookup.whileLatest(
            lookup,
            [this, includeHidden, previousSelection](const QFuture<SheetsProjectList>& future) {
                applyProjects(future, true, includeHidden, previousSelection);
            },
            [this, includeHidden](const QFuture<SheetsProjectList>& future) {
                applyProjects(future, false, includeHidden, std::nullopt);
            }));
}

void SheetsRoutingPanel::applyProjects(const QFuture<SheetsProjectList>& future, bool entriesKept, bool includeHidden,
    const std::optional<QString>& previousSelection)
{
    const SheetsReplyText::Accepted<SheetsProjectList> lookup = SheetsReplyText::accepted(
        future, QStringLiteral("The project lookup was not accepted."), loadingSheetsProjects);
    if (!lookup.reply) {
        // Reported even when the entries changed meanwhile: a failure is never dropped.
        resetProjects();
        m_status.action(lookup.failure
            + QStringLiteral(" Verify the EMP ID populated from your Orvek login, or enter "
                             "the assigned EMP ID."));
        m_host.setBusy(ExportBusy::idle);
        return;
    }
    const SheetsProjectList& list = *lookup.reply;

    // The list answers an EMP ID or visibility that is no longer the one entered. None of its
    // names are taken over, and the earlier ones were emptied when the lookup began, so checks and
    // uploads stay barred until the next listing.
    if (!entriesKept) {
        m_host.setBusy(ExportBusy::idle);
        m_status.action(QStringLiteral("EMP ID or Sheets visibility changed; load projects again."));
        return;
    }

    m_loadedProjectNames = list.projects;
    if (m_project) {
        // With an empty list the pop-up shows "No sheets available" while m_loadedProjectNames is
        // empty, so isAuthorisedSheet() refuses that entry.
        setItems(
            m_project, list.projects.isEmpty() ? QStringList { QStringLiteral("No sheets available") } : list.projects);
        // Puts the earlier choice back when it is still listed: "B" in A, B, C gives index 1. A
        // project that is gone gives -1, and the selection stays as setItems() left it.
        const int previous = previousSelection ? m_project->findText(*previousSelection) : -1;
        if (previous >= 0 && !list.projects.isEmpty()) {
            const QSignalBlocker blocker(m_project);
            m_project->setCurrentIndex(previous);
        }
    }
    // A technician name already entered is never replaced.
    if (m_technician && m_technician->text().trimmed().isEmpty() && !list.employeeName.isEmpty())
        m_technician->setText(list.employeeName);
    m_status.action(RecoveryMessages::projectList(list.projects.size(), list.employeeName, includeHidden));
    m_host.setBusy(ExportBusy::idle);
}

std::function<SheetsDuplicateResult(const std::atomic_bool*)> SheetsRoutingPanel::duplicateCheck(
    const QString& empId, const QString& sheet, const QString& serial) const
{
    // The client and the asset tag are read now, on the main thread, and kept in the function. It
    // runs on the pool and so must not touch the panel or its host.
    return [sheets = m_sheets, empId, sheet, serial, assetTag = m_host.assetTag()](const std::atomic_bool* cancel) {
        return sheets->checkDuplicate(empId, sheet, serial, assetTag, QString(), cancel);
    };
}

void SheetsRoutingPanel::checkDuplicate()
{
    const std::optional<InventorySnapshot> snapshot = m_host.inFlight() ? std::nullopt : m_host.snapshot();
    if (!snapshot) {
        m_status.action(QStringLiteral("Hardware inventory is still scanning."));
        return;
    }
    const QString empId = enteredEmpId();
    const QString sheet = selectedSheet();
    if (!isAuthorisedSheet(empId, sheet)) {
        m_status.action(QStringLiteral("Load an authorized sheet for the selected EMP ID first."));
        return;
    }
    m_host.setBusy(ExportBusy::reading);
    // The serial, EMP ID and sheet are those of the moment of the click. The handler runs only
    // while the same sign-in is served; otherwise endDropped() takes its place.
    m_signIn.read(
        m_pool, this, duplicateCheck(empId, sheet, snapshot->serial), [this] { endDropped(); },
        [this](const QFuture<SheetsDuplicateResult>& future) {
            const auto check = SheetsReplyText::accepted(future, duplicateCheckRefused, checkingDuplicates);
            m_status.action(check.reply ? SheetsReplyText::duplicateCheck(*check.reply)
                                        : QStringLiteral("Duplicate check failed: ") + check.failure);
            m_host.setBusy(ExportBusy::idle);
        });
}

void SheetsRoutingPanel::uploadSheets()
{
    // Without a window there is nothing to show the confirmation on, so that case ends here like a
    // missing snapshot.
    const std::optional<InventorySnapshot> snapshot
        = m_host.inFlight() || !m_host.window() ? std::nullopt : m_host.snapshot();
    if (!snapshot) {
        m_status.action(QStringLiteral("Scan this Mac first."));
        return;
    }
    // This and the tests below come before the busy state is set, which is why they can return
    // without ending it.
    if (!RecoveryOutcomePolicy::summarize(snapshot->diagnostics).complete()) {
        m_status.action(
            QStringLiteral("Finish applicable tests before uploading. N/A items are excluded, not failures."));
        return;
    }
    // Read once and carried through the check, the confirmation and the upload. The project and
    // duplicate-action pop-ups are not turned off while busy, so reading them again later could
    // upload to a sheet that was not the one checked.
    const QString empId = enteredEmpId();
    const QString sheet = selectedSheet();
    if (!isAuthorisedSheet(empId, sheet)) {
        m_status.action(QStringLiteral("Select an authorized sheet loaded for this EMP ID."));
        return;
    }
    // The Amazon project is listed by loadProjects() and so passes the test above; an upload for
    // it has to be stopped here.
    if (empId == QLatin1String(MacUploadPayloadBuilder::amazonEmpId)) {
        m_status.action(QStringLiteral("Amazon-specific fields are not yet present here. Use installed Varnelo "
                                       "for Amazon Returns uploads."));
        return;
    }
    // The lower-cased entry is itself the value sent: "Overwrite" gives "overwrite". Renaming an
    // entry of the pop-up therefore changes the payload, and renaming "Skip" also defeats the
    // comparison below.
    const QString action = m_duplicateAction && m_duplicateAction->currentIndex() >= 0
        ? m_duplicateAction->currentText().toLower()
        : QStringLiteral("skip");
    // Reading, not writing: nothing is sent to the sheet until the confirmation, so up to then the
    // window may still be closed.
    m_host.setBusy(ExportBusy::reading);
    m_status.action(QStringLiteral("Checking for duplicate sheet rows\u2026"));
    // The confirmation is asked under the sign-in the check was made with.
    const ServedSignIn::Ticket signIn = m_signIn.ticket();
    m_signIn.read(
        m_pool, this, duplicateCheck(empId, sheet, snapshot->serial), [this] { endDropped(); },
        [this, signIn, snapshot = *snapshot, empId, sheet, action](const QFuture<SheetsDuplicateResult>& future) {
            const auto check = SheetsReplyText::accepted(future, duplicateCheckRefused, checkingDuplicates);
            if (!check.reply) {
                m_status.action(QStringLiteral("Sheets check failed: ") + check.failure);
                m_host.setBusy(ExportBusy::idle);
                return;
            }
            const SheetsDuplicateResult& result = *check.reply;
            // Only "skip" ends here. With "append" or "overwrite" a duplicate goes on to the
            // confirmation, and the action travels in the payload; without a duplicate all three
            // go on.
            if (result.duplicate && action == QLatin1String("skip")) {
                m_status.action(
                    QStringLiteral("Duplicate found in ") + result.sheetName + QStringLiteral(". Upload skipped."));
                m_host.setBusy(ExportBusy::idle);
                return;
            }
            // The check is done: behind the confirmation the status tells what it found.
            m_status.action(SheetsReplyText::duplicateCheck(result));
            // The busy state is left on through the confirmation, so that no second action can
            // start behind it. From here each answer has to end it or pass it on to the upload.
            confirmUpload(signIn, snapshot, empId, sheet, action);
        });
}

void SheetsRoutingPanel::confirmUpload(const ServedSignIn::Ticket& signIn, const InventorySnapshot& snapshot,
    const QString& empId, const QString& sheet, const QString& action)
{
    QWidget* window = m_host.window();
    if (!window) {
        // The window closed during the check: nothing to confirm on.
        m_host.setBusy(ExportBusy::idle);
        return;
    }
    const Confirmation confirm
        = confirmation(window, QStringLiteral("uploadConfirmation"), QStringLiteral("Confirm Pexa Sheets upload"),
            { QStringLiteral("Serial ") + snapshot.serial,
                QStringLiteral("EMP ") + empId + QStringLiteral(" \u2022 Project ") + sheet,
                QStringLiteral("Duplicate action: ") + action, QStringLiteral("Upload this diagnostic record?") },
            QStringLiteral("Upload to Sheets"));
    // The ticket is tested once more when the alert is answered: if the sign-in changed while it
    // was open, a click on the confirm button sends nothing and only endDropped() runs.
    m_signIn.confirm(confirm.alert, confirm.confirm, this, signIn,
        {
            [this, snapshot, empId, sheet, action] { confirmedUpload(snapshot, empId, sheet, action); },
            [this] {
                m_host.setBusy(ExportBusy::idle);
                m_status.action(QStringLiteral("Sheets upload canceled."));
            },
            [this] { endDropped(); },
        });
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
    // The asset tag, the technician and the comments are read now, after the confirmation, whereas
    // the EMP ID, sheet and action are the ones it showed.
    input.assetTag = m_host.assetTag();
    input.techName = m_technician ? m_technician->text() : QString();
    input.comments = m_comments ? m_comments->text() : QString();
    nlohmann::json payload;
    // Nothing has been sent yet if building the payload throws, so the failure is reported and the
    // busy state ended right here.
    try {
        payload = MacUploadPayloadBuilder::build(snapshot, input);
    } catch (...) {
        m_status.action(RecoveryMessages::from(std::current_exception(), uploadingToSheets) + notQueued);
        m_host.setBusy(ExportBusy::idle);
        return;
    }

    // The client of the sign-in served sends no further attempt once that sign-in has ended.
    const std::shared_ptr<MacSheetsClient> sheets = m_sheets;
    // The request owns copies of the payload and the client, and takes the writes' cancel flag. A
    // sign-out or a closing window sets the reads' flag only, so this one is set by cancelAll()
    // alone.
    sendWrite<SheetsUploadResult>(
        m_pool, this, m_host, m_status, QStringLiteral("Uploading the diagnostic record to Sheets\u2026"),
        [sheets, payload, cancel = m_signIn.writeTicket().cancel] { return sheets->upload(payload, cancel.get()); },
        [notQueued](const QFuture<SheetsUploadResult>& future) -> ExportStatusLine::Outcome {
            // An exception thrown on the pool comes out of result() here, on the main thread. The
            // client's own error is caught first, because the catch-all below could not compare it
            // with notAuthenticated.
            try {
                return SheetsReplyText::upload(future.result(), uploadingToSheets);
            } catch (const SheetsClientError& error) {
                const QString text = RecoveryMessages::from(std::current_exception(), uploadingToSheets) + notQueued;
                // The sign-out's logout reached the gateway before the upload: its session ended there.
                if (error == SheetsClientError::notAuthenticated)
                    return { text,
                        QStringLiteral("Sheets did not take the upload: the sign-in it was made under had ended.")
                            + notQueued };
                return text;
            } catch (...) {
                return RecoveryMessages::from(std::current_exception(), uploadingToSheets) + notQueued;
            }
        });
}

// The names and the pop-up are reset together: emptying the names is what bars checks and uploads,
// and the placeholder shows that a listing is needed.
void SheetsRoutingPanel::resetProjects()
{
    m_loadedProjectNames.clear();
    setItems(m_project, { QStringLiteral("Load projects") });
}

// Starts no lookup, unlike hiddenSheetsChanged(): this runs at each keystroke, when the ID may be
// half typed.
void SheetsRoutingPanel::empIdEdited()
{
    resetProjects();
    // Signed out, Load Projects is off: the line says what it takes.
    m_status.action(m_signIn.signedIn()
            ? QStringLiteral("EMP ID changed. Load projects to verify this employee's Sheets access.")
            : signInForSheets);
}

void SheetsRoutingPanel::hiddenSheetsChanged()
{
    // Emptied even when no lookup can follow, because the old names were listed for the other
    // setting of the box.
    resetProjects();
    if (m_signIn.signedIn() && m_empId && !m_empId->text().trimmed().isEmpty())
        loadProjects();
    else
        m_status.action(QStringLiteral("Sign in and enter an EMP ID before loading Sheets projects."));
}

} // namespace VarneloRecovery
