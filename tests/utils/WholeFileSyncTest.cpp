// Saving onto a disk that does not confirm the write: the sync to the disk fails, or the
// close reports that the write back failed. The system's reason is shown and the old
// file stays where it was. After the rename the folder is synced too, so that the new
// name outlasts a power cut.
#include "FailingDisk.h"

#include "export/LocalDiagnosticReport.h"
#include "usb/USBPortScanService.h"
#include "utils/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace VarneloRecovery;
using Testing::FailingDisk;
using Testing::FolderSyncs;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

using Save = std::function<std::optional<QString>(const QString&, const QByteArray&)>;
const std::pair<const char*, Save> savers[] = {
    { "any file", WholeFile::save },
    { "local report", LocalDiagnosticReport::write },
    { "USB evidence", USBPortScanService::writeEvidenceFile },
};

} // namespace

TEST(WholeFileSync, ASaveTheDiskDoesNotConfirmKeepsTheOldFile)
{
    const std::pair<const char*, FailingDisk::Call> failures[] = {
        { "the sync fails", FailingDisk::sync },
        { "the close reports a failed write", FailingDisk::close },
    };
    // The system's words, in English as the rest of the program, whatever the machine's language.
    const QString ioError = QStringLiteral("Input/output error");
    for (const auto& [saverName, save] : savers) {
        for (const auto& [failureName, call] : failures) {
            SCOPED_TRACE(std::string(saverName) + ", " + failureName);
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("saved.json"));
            ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);

            std::optional<QString> failure;
            {
                const FailingDisk disk(folder.path(), call);
                failure = save(path, QByteArray(64 * 1024, 'x'));
            }
            EXPECT_EQ(failure.value_or(QStringLiteral("saved")).toStdString(), ioError.toStdString());
            EXPECT_EQ(contentOf(path).left(20).toStdString(), "old");
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                QStringList { QStringLiteral("saved.json") });
        }
    }
}

TEST(WholeFileSync, AFailingDiskElsewhereDoesNotStopASave)
{
    QTemporaryDir elsewhere;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.json"));
    for (const FailingDisk::Call call : { FailingDisk::sync, FailingDisk::close, FailingDisk::folderSync }) {
        const FailingDisk disk(elsewhere.path(), call);
        EXPECT_EQ(WholeFile::save(path, "new"), std::nullopt);
        EXPECT_EQ(contentOf(path).toStdString(), "new");
    }
}

TEST(WholeFileSync, TheFolderIsSyncedOnceTheFileHasItsName)
{
    for (const auto& [saverName, save] : savers) {
        for (const bool replacing : { false, true }) {
            SCOPED_TRACE(std::string(saverName) + (replacing ? ", replacing a file" : ", a new name"));
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("saved.json"));
            if (replacing) {
                ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);
            }

            const FolderSyncs syncs(folder.path());
            ASSERT_EQ(save(path, "new"), std::nullopt);
            // One sync, after the rename: the file is there under its name, and no temporary file.
            EXPECT_EQ(syncs.seen(), std::vector { QStringList { QStringLiteral("saved.json") } });
        }
    }
}

TEST(WholeFileSync, ThroughALinkTheTargetsFolderIsSynced)
{
    QTemporaryDir linkFolder;
    QTemporaryDir targetFolder;
    const QString target = targetFolder.filePath(QStringLiteral("target.json"));
    const QString link = linkFolder.filePath(QStringLiteral("saved.json"));
    ASSERT_EQ(WholeFile::save(target, "old"), std::nullopt);
    ASSERT_TRUE(QFile::link(target, link));

    const FolderSyncs syncs(targetFolder.path());
    ASSERT_EQ(WholeFile::save(link, "new"), std::nullopt);
    EXPECT_EQ(syncs.seen(), std::vector { QStringList { QStringLiteral("target.json") } });
    EXPECT_EQ(contentOf(target).toStdString(), "new");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST(WholeFileSync, AFolderSyncTheDiskDoesNotConfirmIsNoSave)
{
    const QString ioError = QStringLiteral("Input/output error");
    for (const auto& [saverName, save] : savers) {
        SCOPED_TRACE(saverName);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("saved.json"));
        ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);

        std::optional<QString> failure;
        {
            const FailingDisk disk(folder.path(), FailingDisk::folderSync);
            failure = save(path, "new");
        }
        EXPECT_EQ(failure.value_or(QStringLiteral("saved")).toStdString(), ioError.toStdString());
        // The rename has happened: the new bytes are what the name shows now, though the
        // disk has not confirmed that they would outlast a power cut; nothing else is left.
        EXPECT_EQ(contentOf(path).toStdString(), "new");
        EXPECT_EQ(
            QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("saved.json") });
    }
}
