// Saving onto a disk that does not confirm the write: the sync to the disk fails, or the
// close reports that the write back failed, or the folder's sync after the rename. The
// system's reason is shown and the old file stays where it was.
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

// Every file in the folder, hidden ones included.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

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
            EXPECT_EQ(filesIn(folder.path()), QStringList { QStringLiteral("saved.json") });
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
            // One sync, after the rename: the file is there under its name, and no temporary
            // file; the old file still has its second name then, in case the sync fails.
            ASSERT_EQ(syncs.seen().size(), 1U);
            QStringList named = syncs.seen().front();
            EXPECT_EQ(named.removeIf([](const QString& name) { return name.startsWith(".saved.json.old-"); }),
                replacing ? 1 : 0);
            EXPECT_EQ(named, QStringList { QStringLiteral("saved.json") });
            EXPECT_EQ(filesIn(folder.path()), QStringList { QStringLiteral("saved.json") });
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
    ASSERT_EQ(syncs.seen().size(), 1U);
    EXPECT_TRUE(syncs.seen().front().contains(QStringLiteral("target.json")));
    EXPECT_EQ(filesIn(targetFolder.path()), QStringList { QStringLiteral("target.json") });
    EXPECT_EQ(contentOf(target).toStdString(), "new");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST(WholeFileSync, AFolderSyncTheDiskDoesNotConfirmLeavesTheFolderAsItWas)
{
    const QString ioError = QStringLiteral("Input/output error");
    struct Case {
        const char* name;
        bool replacing;
        bool hardLinks;
        QStringList left;
        const char* content;
    };
    const Case cases[] = {
        { "replacing a file", true, true, { QStringLiteral("saved.json") }, "old" },
        { "a new name", false, true, {}, nullptr },
        // Without a second name for the old file (FAT) nothing can be put back: the new
        // bytes stay under the name, still reported as no save.
        { "replacing a file without hard links", true, false, { QStringLiteral("saved.json") }, "new" },
    };
    for (const auto& [saverName, save] : savers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(saverName) + ", " + c.name);
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("saved.json"));
            if (c.replacing) {
                ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);
            }

            std::optional<QString> failure;
            {
                const FailingDisk disk(folder.path(),
                    c.hardLinks ? std::initializer_list { FailingDisk::folderSync }
                                : std::initializer_list { FailingDisk::folderSync, FailingDisk::link });
                failure = save(path, "new");
            }
            EXPECT_EQ(failure.value_or(QStringLiteral("saved")).toStdString(), ioError.toStdString());
            EXPECT_EQ(filesIn(folder.path()), c.left);
            if (c.content) {
                EXPECT_EQ(contentOf(path).toStdString(), c.content);
            }
        }
    }
}
