#include "export/ui/LocalReportSave.h"

#include "export/LocalDiagnosticReport.h"
#include "utils/MainThreadDelivery.h"
#include "utils/SaveFolder.h"
#include "utils/SystemMessages.h"
#include "utils/WholeFile.h"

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
    deliverOnMainThread(QtConcurrent::run(pool,
                            [path, bytes = *bytes] {
                                WholeFile::Said said;
                                said.failure = LocalDiagnosticReport::write(path, bytes, &said.notKept);
                                return said;
                            }),
        QCoreApplication::instance(), [shown, view = std::move(view), path](const QFuture<WholeFile::Said>& done) {
            WholeFile::Said said;
            try {
                said = done.result();
            } catch (const std::bad_alloc&) {
                said.failure = systemReason(ENOMEM);
            }
            if (!said.failure)
                SaveFolder::saved(path);
            if (!shown)
                return;
            view.writing(false);
            // What a replaced file lost is said after the sentence it always reads.
            view.status(said.failure ? QStringLiteral("Could not save report: ") + *said.failure
                                     : QStringLiteral("Local report saved.")
                        + (said.notKept.isEmpty() ? QString() : QLatin1Char(' ') + said.notKept));
        });
}

} // namespace VarneloRecovery
