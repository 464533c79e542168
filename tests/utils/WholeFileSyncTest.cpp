// Saving onto a disk that does not confirm the write: the sync to the disk fails, or the
// close reports that the write back failed, or the folder's sync after the rename. The
// system's reason is shown and the old file stays where it was. And saves cut short at
// each step, which the next save of the name tidies up after.
#include "utils/WholeFile.h"

#include "FailingDisk.h"
#include "Patience.h"
#include "UnconfirmedSaves.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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

// Runs a command; its output, or why it failed.
struct Ran {
    bool ok = false;
    QString output;
};
Ran run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(Testing::patienceMs);
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return { ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + (process.error() == QProcess::FailedToStart ? QStringLiteral("could not be started") : output) };
}

// A folder that ignores case as FAT and exFAT do, for as long as this lives: an exFAT file
// system in an image file, mounted through FUSE on a loop device. Mounting needs root.
class CaseInsensitiveFolder {
public:
    CaseInsensitiveFolder()
    {
        const QString image = m_base.filePath(QStringLiteral("exfat.img"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024)) {
            m_failure = QStringLiteral("could not make the image file ") + image;
            return;
        }
        file.close();
        QDir(m_base.path()).mkdir(QStringLiteral("mounted"));
        if (const Ran made = run(QStringLiteral("mkfs.exfat"), { image }); !made.ok) {
            m_failure = made.output;
            return;
        }
        const Ran attached
            = run(QStringLiteral("losetup"), { QStringLiteral("--find"), QStringLiteral("--show"), image });
        if (!attached.ok) {
            m_failure = attached.output;
            return;
        }
        m_device = attached.output.section(QLatin1Char(' '), -1);
        if (const Ran mounted = run(QStringLiteral("mount.exfat-fuse"), { m_device, path() }); !mounted.ok) {
            m_failure = mounted.output;
            return;
        }
        m_mounted = true;
    }
    ~CaseInsensitiveFolder()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), { path() });
        if (!m_device.isEmpty())
            run(QStringLiteral("losetup"), { QStringLiteral("--detach"), m_device });
    }
    CaseInsensitiveFolder(const CaseInsensitiveFolder&) = delete;
    CaseInsensitiveFolder& operator=(const CaseInsensitiveFolder&) = delete;

    QString path() const { return m_base.filePath(QStringLiteral("mounted")); }
    QString filePath(const QString& name) const { return QDir(path()).filePath(name); }
    // Why it could not be made; empty when it was.
    const QString& failure() const { return m_failure; }

private:
    QTemporaryDir m_base;
    QString m_device;
    bool m_mounted = false;
    QString m_failure;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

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

// The old file's hidden name that the disk did not remove is no copy a message named: the
// next save of the name removes it.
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
// whole; the next save of the name removes what the cut-short one left, also the old bytes'
// hidden name once the new file has the name, and nothing else: only the file is left.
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

// On a folder that ignores case: a person's file whose name differs from a leftover's only in
// case survives the clean-up, while what saves of the name in any case left goes, the old
// bytes' copy of a save killed between its rename and its clean-up included.
TEST(WholeFileSync, OnAFolderThatIgnoresCaseOnlyTheSavesLeftoversGo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system that ignores case needs root";
    const CaseInsensitiveFolder folder;
    ASSERT_TRUE(folder.failure().isEmpty()) << folder.failure().toStdString();
    const QString path = folder.filePath(QStringLiteral("r.json"));
    ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);
    // The folder finds the file in another case.
    ASSERT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("R.JSON"))));

    const QString mine = QStringLiteral(".R.JSON.NEW.Q3XK7V2M-ABCDEFGHIJKLM");
    writeFile(folder.filePath(mine), "mine");
    // What earlier saves left: one of this name, beside the person's file that differs from its
    // temporary file's name only in case, and one of the name in capitals, the same file here.
    writeFile(folder.filePath(QStringLiteral(".r.json.old.q3xk7v2m-abcdefghijklm")), "left over");
    writeFile(folder.filePath(QStringLiteral(".R.JSON.new.q3xk7v2m-0000000000xyz")), "left over");

    // A save killed between its rename and its clean-up, which leaves a copy of the old bytes:
    // no second names here.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const KilledAt killed(folder.path(), FailingDisk::folderSync);
        WholeFile::save(path, "new");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save ended before its folder's sync";
    ASSERT_EQ(contentOf(path).toStdString(), "new");
    ASSERT_EQ(filesIn(folder.path()).size(), 5) << filesIn(folder.path()).join(QLatin1Char(' ')).toStdString();

    ASSERT_EQ(WholeFile::save(path, "newest"), std::nullopt);
    QStringList left = filesIn(folder.path());
    left.sort();
    EXPECT_EQ(left, (QStringList { mine, QStringLiteral("r.json") }));
    EXPECT_EQ(contentOf(folder.filePath(mine)).toStdString(), "mine");
    EXPECT_EQ(contentOf(path).toStdString(), "newest");
}
