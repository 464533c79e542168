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
#include <thread>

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
            EXPECT_EQ(named.removeIf([](const QString& name) { return name.startsWith(".saved.json.old."); }),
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
        // Without a second name for the old file (FAT and exFAT have none; the kernel refuses
        // one for another user's file) a copy of it is put back.
        { "replacing a file without hard links", true, false, { QStringLiteral("saved.json") }, "old" },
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
        for (const bool hardLinks : { true, false }) {
            SCOPED_TRACE(std::string(saverName) + (hardLinks ? ", a second name" : ", a copy"));
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("saved.json"));
            ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);

            std::optional<QString> failure;
            {
                const FailingDisk disk(folder.path(),
                    hardLinks
                        ? std::initializer_list { FailingDisk::folderSync, FailingDisk::rename }
                        : std::initializer_list { FailingDisk::folderSync, FailingDisk::rename, FailingDisk::link });
                failure = save(path, "new");
            }
            const QRegularExpressionMatch match = keptAs.match(failure.value_or(QStringLiteral("saved")));
            ASSERT_TRUE(match.hasMatch()) << failure.value_or(QStringLiteral("saved")).toStdString();
            const QString kept = match.captured(1);
            EXPECT_EQ(QDir(match.captured(2)).canonicalPath(), QDir(folder.path()).canonicalPath());
            EXPECT_TRUE(kept.startsWith(QStringLiteral(".saved.json.old."))) << kept.toStdString();
            EXPECT_EQ(contentOf(folder.filePath(kept)).toStdString(), "old");
            EXPECT_EQ(filesIn(folder.path()), (QStringList { kept, QStringLiteral("saved.json") }));

            // The user was pointed to it: later saves of the name leave it alone.
            ASSERT_EQ(save(path, "newer"), std::nullopt);
            ASSERT_EQ(save(path, "newest"), std::nullopt);
            EXPECT_EQ(contentOf(folder.filePath(kept)).toStdString(), "old");
            EXPECT_EQ(filesIn(folder.path()), (QStringList { kept, QStringLiteral("saved.json") }));
        }
    }
}

TEST(WholeFileSync, ASecondNameTheDiskDoesNotRemoveStaysAsTheOnlyNameOfTheOldBytes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.json"));
    ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);
    {
        const FailingDisk disk(folder.path(), FailingDisk::unlink);
        // Confirmed all the same: the new file is on the disk under its name.
        ASSERT_EQ(WholeFile::save(path, "new"), std::nullopt);
    }
    // Nothing tells it from a copy that a message named: no later save removes it.
    const QStringList left = filesIn(folder.path());
    ASSERT_EQ(left.size(), 2);
    ASSERT_EQ(WholeFile::save(path, "newest"), std::nullopt);
    EXPECT_EQ(filesIn(folder.path()), left);
    EXPECT_EQ(contentOf(path).toStdString(), "newest");
    EXPECT_EQ(contentOf(folder.filePath(left.front())).toStdString(), "old");
}

// The program killed as a step of a save begins: its name holds the old bytes or the new,
// whole; the next save of the name removes what the cut-short one left that no one needs,
// and nothing else. Once the new file has the name, the old bytes' hidden name is their only
// one, as after a failure whose message named it: it stays.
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
        bool oldBytesKept;
    };
    const QString saved = QStringLiteral("saved.json");
    const Case cases[] = {
        { "syncing the new bytes", FailingDisk::sync, true, saved, false },
        { "syncing the bytes of a new name", FailingDisk::sync, false, saved, false },
        { "giving the old file a second name", FailingDisk::link, true, saved, false },
        { "renaming into place", FailingDisk::rename, true, saved, false },
        { "renaming a new name into place", FailingDisk::rename, false, saved, false },
        { "syncing the folder", FailingDisk::folderSync, true, saved, true },
        { "syncing the folder of a new name", FailingDisk::folderSync, false, saved, false },
        { "removing the second name", FailingDisk::unlink, true, saved, true },
        { "renaming a name as long as the disk takes", FailingDisk::rename, true, longName, false },
    };
    // Beside the file: names a person gives a file of their own that look like the save's,
    // what another name's save left, and a folder of the save's own form.
    const QString marker = QStringLiteral("q3xk7v2m-");
    const QStringList bystanders = { QStringLiteral(".saved.json.old-notes"), QStringLiteral(".saved.json.new-2024"),
        QStringLiteral(".saved.json.old-v2"), QStringLiteral(".saved.json.new-draft"),
        QStringLiteral(".saved.json.old-1"), QStringLiteral(".saved.json.old-k3j2h1"),
        QStringLiteral(".saved.json.new-"), QStringLiteral(".saved.json.old.") + marker + QStringLiteral("notes"),
        QStringLiteral(".saved.json.old.") + marker + QStringLiteral("0000000000000k3"),
        QStringLiteral(".saved.json.old.") + marker + QStringLiteral("00000000000K3"),
        QStringLiteral(".other.json.old.") + marker + QStringLiteral("0000000000abc"),
        QStringLiteral("saved.json.bak") };
    const QString bystanderFolder = QStringLiteral(".saved.json.new.") + marker + QStringLiteral("0000000000abc");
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
        const QStringList kept = left.filter(QRegularExpression(QStringLiteral(R"(^\.)")
            + QRegularExpression::escape(c.fileName) + QStringLiteral(R"(\.old\.q3xk7v2m-[0-9a-z]{13}$)")));
        if (c.oldBytesKept) {
            ASSERT_EQ(kept.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(contentOf(folder.filePath(kept.front())), oldBytes);
            left.removeAll(kept.front());
        }
        EXPECT_EQ(left, expected);
        EXPECT_TRUE(QFileInfo(folder.filePath(bystanderFolder)).isDir());
    }
}

// Saves of one name at the same moment, on threads of one program or by two programs: each
// one succeeds, the name holds one save's bytes whole, and nothing is left beside it.
TEST(WholeFileSync, SavesOfOneNameAtTheSameMomentAllSucceed)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.json"));
    ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);
    const QByteArray first(64 * 1024, 'a');
    const QByteArray second(64 * 1024, 'b');
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        std::optional<QString> firstFailure;
        std::thread other([&] { firstFailure = WholeFile::save(path, first); });
        const std::optional<QString> secondFailure = WholeFile::save(path, second);
        other.join();
        EXPECT_EQ(firstFailure.value_or(QStringLiteral("saved")), QStringLiteral("saved"));
        EXPECT_EQ(secondFailure.value_or(QStringLiteral("saved")), QStringLiteral("saved"));
        const QByteArray left = contentOf(path);
        EXPECT_TRUE(left == first || left == second) << left.left(20).toStdString();
        ASSERT_EQ(filesIn(folder.path()), QStringList { QStringLiteral("saved.json") });
    }
}
