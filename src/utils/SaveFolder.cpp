/*
 * Keeps the last save's folder in one string for the whole process, behind a mutex, and checks it
 * against the disk only when a starting folder is asked for.
 */
#include "utils/SaveFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace VarneloRecovery::SaveFolder {

namespace {

    QMutex lastFolderMutex;
    QString lastFolder; // guarded by lastFolderMutex

    QString remembered()
    {
        const QMutexLocker lock(&lastFolderMutex);
        // Copied before the lock is released, so start() can query the disk without holding it.
        return lastFolder;
    }

} // namespace

QString start()
{
    const QString last = remembered();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString proposedPath(const QString& fileName) { return QDir(start()).filePath(fileName); }

void saved(const QString& filePath)
{
    // Saving /a/b.txt remembers /a, made absolute so that a later change of working directory does
    // not matter.
    const QString folder = QFileInfo(filePath).absolutePath();
    const QMutexLocker lock(&lastFolderMutex);
    lastFolder = folder;
}

void forget()
{
    const QMutexLocker lock(&lastFolderMutex);
    lastFolder.clear();
}

} // namespace VarneloRecovery::SaveFolder
