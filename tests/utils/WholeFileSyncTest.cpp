// Saving onto a disk that does not confirm the write: the sync to the disk fails, or the
// close reports that the write back failed, or the folder's sync after the rename. The
// system's reason is shown and the old file stays where it was. And saves cut short at
// each step, which the next save of the name tidies up after.
#include "FailingDisk.h"

#include "export/LocalDiagnosticReport.h"
#include "usb/USBPortScanService.h"
#include "utils/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

using namespace VarneloRecovery;
using Testing::FailingDisk;
using Testing::FolderSyncs;
using Testing::KilledAt;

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

TEST(WholeFileSync, WhenTheOldFileCannotGetItsNameBackItStaysHiddenAndTheReasonSaysWhere)
{
    // The folder's sync fails, and the disk, broken since, refuses to rename the old file back.
    static const QRegularExpression keptAs(
        QStringLiteral(R"(^Input/output error\. The previous file is kept as the hidden file (\S+) in (.+)\.$)"));
    for (const auto& [saverName, save] : savers) {
        SCOPED_TRACE(saverName);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("saved.json"));
        ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);

        std::optional<QString> failure;
        {
            const FailingDisk disk(folder.path(), { FailingDisk::folderSync, FailingDisk::rename });
            failure = save(path, "new");
        }
        const QRegularExpressionMatch match = keptAs.match(failure.value_or(QStringLiteral("saved")));
        ASSERT_TRUE(match.hasMatch()) << failure.value_or(QStringLiteral("saved")).toStdString();
        const QString kept = match.captured(1);
        EXPECT_EQ(QDir(match.captured(2)).canonicalPath(), QDir(folder.path()).canonicalPath());
        EXPECT_TRUE(kept.startsWith(QStringLiteral(".saved.json.old-"))) << kept.toStdString();
        EXPECT_EQ(contentOf(folder.filePath(kept)).toStdString(), "old");
        EXPECT_EQ(filesIn(folder.path()), (QStringList { kept, QStringLiteral("saved.json") }));
    }
}

TEST(WholeFileSync, ASecondNameTheDiskDoesNotRemoveGoesWithTheNextSave)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.json"));
    ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);
    {
        const FailingDisk disk(folder.path(), FailingDisk::unlink);
        // Confirmed all the same: the new file is on the disk under its name.
        ASSERT_EQ(WholeFile::save(path, "new"), std::nullopt);
    }
    ASSERT_EQ(filesIn(folder.path()).size(), 2);
    ASSERT_EQ(WholeFile::save(path, "newest"), std::nullopt);
    EXPECT_EQ(filesIn(folder.path()), QStringList { QStringLiteral("saved.json") });
    EXPECT_EQ(contentOf(path).toStdString(), "newest");
}

// The program killed as a step of a save begins: its name holds the old bytes or the new,
// whole; the next save of the name removes what the cut-short one left, and nothing else.
TEST(WholeFileSync, ASaveCutShortAtAnyStepIsTidiedUpByTheNextSaveOfItsName)
{
    const long nameMax = ::pathconf(QDir::tempPath().toLocal8Bit().constData(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 20);
    const QString longName = QString(int(nameMax) - 5, QLatin1Char('n')) + QStringLiteral(".json");
    struct Case {
        const char* name;
        FailingDisk::Call step;
        bool replacing;
        QString fileName;
    };
    const QString saved = QStringLiteral("saved.json");
    const Case cases[] = {
        { "syncing the new bytes", FailingDisk::sync, true, saved },
        { "syncing the bytes of a new name", FailingDisk::sync, false, saved },
        { "giving the old file a second name", FailingDisk::link, true, saved },
        { "renaming into place", FailingDisk::rename, true, saved },
        { "renaming a new name into place", FailingDisk::rename, false, saved },
        { "syncing the folder", FailingDisk::folderSync, true, saved },
        { "syncing the folder of a new name", FailingDisk::folderSync, false, saved },
        { "removing the second name", FailingDisk::unlink, true, saved },
        { "renaming a name as long as the disk takes", FailingDisk::rename, true, longName },
    };
    // Beside the file: names like the save's own that it never makes, what another name's
    // save left, and a folder.
    const QStringList bystanders = { QStringLiteral(".other.json.old-k3j2h1"), QStringLiteral(".saved.json.new-"),
        QStringLiteral(".saved.json.old-K3J2H1"), QStringLiteral(".saved.json.old-k3j2h1.bak"),
        QStringLiteral(".saved.json.old-k3j2h1xyz"), QStringLiteral("saved.json.k3j2h1"),
        QStringLiteral("saved.json.bak") };
    const QString bystanderFolder = QStringLiteral(".saved.json.new-k3j2h1");
    const QByteArray oldBytes = "old";
    const QByteArray newBytes(256 * 1024, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(c.fileName);
        for (const QString& name : bystanders)
            ASSERT_EQ(WholeFile::save(folder.filePath(name), "bystander"), std::nullopt);
        ASSERT_TRUE(QDir(folder.path()).mkdir(bystanderFolder));
        if (c.replacing) {
            ASSERT_EQ(WholeFile::save(path, oldBytes), std::nullopt);
        }

        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            const KilledAt killed(folder.path(), c.step);
            WholeFile::save(path, newBytes);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save ended before that step";
        if (c.replacing || QFile::exists(path)) {
            const QByteArray left = contentOf(path);
            EXPECT_TRUE(left == oldBytes || left == newBytes) << left.left(20).toStdString();
        }

        ASSERT_EQ(WholeFile::save(path, "newest"), std::nullopt);
        EXPECT_EQ(contentOf(path).toStdString(), "newest");
        QStringList expected = bystanders;
        expected << c.fileName;
        expected.sort();
        QStringList left = filesIn(folder.path());
        left.sort();
        EXPECT_EQ(left, expected);
        EXPECT_TRUE(QFileInfo(folder.filePath(bystanderFolder)).isDir());
    }
}
