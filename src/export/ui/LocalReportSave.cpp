#include "export/ui/LocalReportSave.h"

#include "export/LocalDiagnosticReport.h"
#include "utils/MainThreadDelivery.h"
#include "utils/SaveFolder.h"
#include "utils/SystemMessages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <new>

namespace VarneloRecovery {

SavePathChooser saveDialog()
{
    return [](QWidget* parent, const QString& caption, const QString& proposedName) {
        return QFileDialog::getSaveFileName(parent, caption, SaveFolder::proposedPath(proposedName));
    };
}

void saveLocalReport(const std::optional<InventorySnapshot>& snapshot, QWidget* parent,
    const SavePathChooser& choosePath, QThreadPool* pool, QObject* receiver, ReportSaveView view)
{
    if (!snapshot) {
        view.status(QStringLiteral("Hardware inventory has not completed."));
        return;
    }
    const auto bytes
        = LocalDiagnosticReport::serialize(LocalDiagnosticReport::build(*snapshot, QDateTime::currentDateTimeUtc()));
    if (!bytes) {
        view.status(QStringLiteral("Report serialization failed."));
        return;
    }
    // The save dialog runs its own event loop, in which the window may close and take the
    // receiver with it.
    const QPointer<QObject> shown(receiver);
    const QString path = choosePath ? choosePath(parent, QStringLiteral("Save Orvek diagnostic report"),
                             LocalDiagnosticReport::proposedFileName(snapshot->serial))
                                    : QString();
    if (path.isEmpty())
        return;
    if (shown)
        view.writing(true);
    // Written and synced on the pool, so that a slow disk does not hold the window. A
    // confirmed save writes its file, and remembers its folder, even when the window has
    // gone: the outcome is delivered to the application, and shown only while the receiver
    // is there.
    deliverOnMainThread(
        QtConcurrent::run(pool, [path, bytes = *bytes] { return LocalDiagnosticReport::write(path, bytes); }),
        QCoreApplication::instance(),
        [shown, view = std::move(view), path](const QFuture<std::optional<QString>>& done) {
            std::optional<QString> failure;
            try {
                failure = done.result();
            } catch (const std::bad_alloc&) {
                failure = systemReason(ENOMEM);
            }
            if (!failure)
                SaveFolder::saved(path);
            if (!shown)
                return;
            view.writing(false);
            view.status(
                failure ? QStringLiteral("Could not save report: ") + *failure : QStringLiteral("Local report saved."));
        });
}

} // namespace VarneloRecovery
