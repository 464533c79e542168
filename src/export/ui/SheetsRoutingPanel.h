#pragma once

#include "export/ui/ExportPanelHost.h"
#include "export/ui/ExportStatusLine.h"
#include "export/ui/ServedSignIn.h"
#include "gateway/GatewayConfig.h"
#include "records/InventoryRecords.h"
#include "sheets/MacSheetsClient.h"
#include "utils/LatestRequest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QPalette;
class QThreadPool;
class QVBoxLayout;

namespace VarneloRecovery {

// The Sheets half of the export window: EMP ID, project, technician, duplicate action
// and comments, the project lookup, the duplicate check and the upload. Requests run on
// the given pool and are applied on the main thread; a reply that arrives after the
// panel is gone, or that answers a read of a sign-in the window no longer serves, is
// dropped, while an upload that has gone out is shown whatever happened to the sign-in.
// Main thread only.
class SheetsRoutingPanel final : public QObject {
    Q_OBJECT
public:
    struct Host : ExportPanelHost {
        std::function<QString()> assetTag; // the asset tag field's text, as typed
    };

    // Makes no control and no request. `pool` must outlive the panel and the requests it
    // starts, `signIn` the panel.
    SheetsRoutingPanel(const ServedSignIn& signIn, QString loginIdentifier, QThreadPool* pool, GatewayConfig config,
        Host host, QObject* parent = nullptr);

    // Adds the heading, the fields, the buttons and the status line to the window's column.
    void build(QVBoxLayout* column, const QPalette& palette);
    // The window has opened: looks up the projects of a prefilled EMP ID when signed in.
    void windowOpened();
    // The window has taken up another sign-in (`signIn` has followed it): the projects and
    // the duplicate result of the one before are gone. When another technician signed in,
    // the EMP ID (from `loginIdentifier` or the sign-in) and the technician are theirs,
    // except a field typed into while no sign-in was served, which keeps its text. An upload
    // on its way, then its outcome, keeps the status line (ExportStatusLine). The enabled
    // states follow with the next applyBusy.
    void signInChanged(bool anotherTechnician, const QString& loginIdentifier);

    // The action buttons and the hidden-sheets checkbox.
    void setActionsEnabled(bool enabled);
    // The busy rule of the Sheets controls, the EMP ID field included.
    void applyBusy(bool busy);

    void loadProjects();
    void hiddenSheetsChanged();
    void checkDuplicate();
    void uploadSheets();

    const QStringList& loadedProjectNames() const { return m_loadedProjectNames; }
    ExportStatusLine& statusLine() { return m_status; }

private:
    // A Sheets client that sends the token of this sign-in only, and only while the main
    // window holds it.
    std::shared_ptr<MacSheetsClient> clientFor(ServedSignIn::Session session) const;
    // `keepTyped`: a field typed into while signed out keeps its text.
    void fillIdentity(const QString& loginIdentifier, bool keepTyped);
    // What the status line says of the sign-in, the busy state and the EMP ID of now.
    QString stateSentence() const;
    void endDropped();
    void empIdEdited();
    void resetProjects();
    QString enteredEmpId() const;
    QString selectedSheet() const;
    bool isAuthorisedSheet(const QString& empId, const QString& sheet) const;
    // The duplicate check of the sheet's serial and the asset tag of now, given the read's cancel flag.
    std::function<SheetsDuplicateResult(const std::atomic_bool*)> duplicateCheck(
        const QString& empId, const QString& sheet, const QString& serial) const;
    void applyProjects(const QFuture<SheetsProjectList>& future, bool entriesKept, bool includeHidden,
        const std::optional<QString>& previousSelection);
    void confirmUpload(const ServedSignIn::Ticket& signIn, const InventorySnapshot& snapshot, const QString& empId,
        const QString& sheet, const QString& action);
    void confirmedUpload(
        const InventorySnapshot& snapshot, const QString& empId, const QString& sheet, const QString& action);

    const ServedSignIn& m_signIn;
    const QString m_loginIdentifier;
    QThreadPool* const m_pool;
    const GatewayConfig m_config;
    const Host m_host;

    QPointer<QLineEdit> m_empId;
    QPointer<QComboBox> m_project;
    QPointer<QLineEdit> m_technician;
    QPointer<QLineEdit> m_comments;
    QPointer<QComboBox> m_duplicateAction;
    QPointer<QPushButton> m_projectsButton;
    QPointer<QCheckBox> m_showHiddenSheets;
    QPointer<QPushButton> m_duplicateButton;
    QPointer<QPushButton> m_uploadButton;
    QStringList m_loadedProjectNames;
    // Typed into by the technician while no sign-in was served, since the last sign-in.
    bool m_empIdTyped = false;
    bool m_technicianTyped = false;
    ExportStatusLine m_status;
    // A lookup's projects are shown only while the EMP ID and the hidden-sheets choice it
    // was sent are still the window's.
    LatestRequest m_projectsLookup;

    // The client of the sign-in served. Shared with the requests on the pool, so that one
    // still running when the panel goes, or the sign-in changes, never uses a deleted client.
    std::shared_ptr<MacSheetsClient> m_sheets;
};

} // namespace VarneloRecovery
