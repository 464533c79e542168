// Saving onto a disk that does not confirm the write: the sync to the disk fails, or the
// close reports that the write back failed, or the folder's sync after the rename. The
// system's reason is shown and the old file stays where it was. And saves cut short at
// each step, which the next save of the name tidies up after.
#include "utils/WholeFile.h"

#include "FailingDisk.h"
#include "UnconfirmedSaves.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace VarneloRecovery;
using Testing::FailingDisk;
using Testing::FolderSyncs;
using Testing::KilledAt;
namespace UnconfirmedSaves = Testing::UnconfirmedSaves;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Every file in the folder, hidden ones included.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

std::optional<QString> saveWhole(const QString& path, const QByteArray& bytes) { return WholeFile::save(path, bytes); }

} // namespace

TEST(WholeFileSync, ASaveTheDiskDoesNotConfirmKeepsTheOldFile)
{
    UnconfirmedSaves::expectTheOldFileKeptWhenTheBytesAreNotConfirmed(saveWhole);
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
    UnconfirmedSaves::expectTheFolderSyncedOnceTheFileHasItsName(saveWhole);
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
    UnconfirmedSaves::expectTheFolderAsItWasWhenItsSyncFails(saveWhole);
}

TEST(WholeFileSync, WhenTheOldFileCannotGetItsNameBackItStaysHiddenAndTheReasonSaysWhere)
{
    UnconfirmedSaves::expectTheOldFileNamedWhenItCannotGetItsNameBack(saveWhole);
}

// No second name and no copy of the old file could be made: the save goes on, and when the
// folder's sync then fails, the reason says what the name holds and that the old file is lost.
TEST(WholeFileSync, WhenNothingCouldHoldTheOldFileTheReasonSaysItIsLost)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.json"));
    ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);
    std::optional<QString> failure;
    {
        const FailingDisk disk(folder.path(), { FailingDisk::link, FailingDisk::copySync, FailingDisk::folderSync });
        failure = WholeFile::save(path, "new");
    }
    EXPECT_EQ(failure.value_or(QStringLiteral("saved")),
        QStringLiteral(
            "Input/output error. The name holds the new file, which the disk has not confirmed; the previous "
            "file could not be kept (Input/output error)."));
    EXPECT_EQ(contentOf(path), QByteArray("new"));
    EXPECT_EQ(filesIn(folder.path()), QStringList { QStringLiteral("saved.json") });

    // Without the folder's failure, the save is confirmed as any other.
    {
        const FailingDisk disk(folder.path(), { FailingDisk::link, FailingDisk::copySync });
        EXPECT_EQ(WholeFile::save(path, "newer"), std::nullopt);
    }
    EXPECT_EQ(contentOf(path), QByteArray("newer"));
    EXPECT_EQ(filesIn(folder.path()), QStringList { QStringLiteral("saved.json") });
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
