#include "UnconfirmedSaves.h"

#include "FailingDisk.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>

namespace VarneloRecovery::Testing::UnconfirmedSaves {

namespace {

    // The system's words, in English as the rest of the program, whatever the machine's language.
    const char ioError[] = "Input/output error";

    QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

    // Every file in the folder, hidden ones included.
    QStringList everyFileIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

    // A folder with "saved.json" holding "old".
    struct OldFile {
        QTemporaryDir folder;
        QString path = folder.filePath(QStringLiteral("saved.json"));

        bool write() const
        {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("old") == 3;
        }
    };

} // namespace

void expectTheOldFileKeptWhenTheBytesAreNotConfirmed(const Save& save)
{
    const std::pair<const char*, FailingDisk::Call> failures[] = {
        { "the sync fails", FailingDisk::sync },
        { "the close reports a failed write", FailingDisk::close },
    };
    for (const auto& [failureName, call] : failures) {
        SCOPED_TRACE(failureName);
        const OldFile old;
        ASSERT_TRUE(old.write());

        std::optional<QString> failure;
        {
            const FailingDisk disk(old.folder.path(), call);
            failure = save(old.path, QByteArray(64 * 1024, 'x'));
        }
        EXPECT_EQ(failure.value_or(QStringLiteral("saved")).toStdString(), ioError);
        EXPECT_EQ(bytesOf(old.path).left(20).toStdString(), "old");
        EXPECT_EQ(everyFileIn(old.folder.path()), QStringList { QStringLiteral("saved.json") });
    }
}

void expectTheFolderSyncedOnceTheFileHasItsName(const Save& save)
{
    for (const bool replacing : { false, true }) {
        SCOPED_TRACE(replacing ? "replacing a file" : "a new name");
        const OldFile old;
        if (replacing) {
            ASSERT_TRUE(old.write());
        }

        const FolderSyncs syncs(old.folder.path());
        ASSERT_EQ(save(old.path, "new"), std::nullopt);
        // One sync, after the rename: the file is there under its name, and no temporary
        // file; the old file still has its second name then, in case the sync fails.
        ASSERT_EQ(syncs.seen().size(), 1U);
        QStringList named = syncs.seen().front();
        EXPECT_EQ(
            named.removeIf([](const QString& name) { return name.startsWith(".saved.json.old."); }), replacing ? 1 : 0);
        EXPECT_EQ(named, QStringList { QStringLiteral("saved.json") });
        EXPECT_EQ(everyFileIn(old.folder.path()), QStringList { QStringLiteral("saved.json") });
    }
}

void expectTheFolderAsItWasWhenItsSyncFails(const Save& save)
{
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OldFile old;
        if (c.replacing) {
            ASSERT_TRUE(old.write());
        }

        std::optional<QString> failure;
        {
            const FailingDisk disk(old.folder.path(),
                c.hardLinks ? std::initializer_list { FailingDisk::folderSync }
                            : std::initializer_list { FailingDisk::folderSync, FailingDisk::link });
            failure = save(old.path, "new");
        }
        EXPECT_EQ(failure.value_or(QStringLiteral("saved")).toStdString(), ioError);
        EXPECT_EQ(everyFileIn(old.folder.path()), c.left);
        if (c.content) {
            EXPECT_EQ(bytesOf(old.path).toStdString(), c.content);
        }
    }
}

void expectTheOldFileNamedWhenItCannotGetItsNameBack(const Save& save)
{
    // The folder's sync fails, and the disk, broken since, refuses to rename the old file back.
    static const QRegularExpression keptAs(
        QStringLiteral(R"(^Input/output error\. The previous file is kept as the hidden file (\S+) in (.+)\.$)"));
    for (const bool hardLinks : { true, false }) {
        SCOPED_TRACE(hardLinks ? "a second name" : "a copy");
        const OldFile old;
        ASSERT_TRUE(old.write());

        std::optional<QString> failure;
        {
            const FailingDisk disk(old.folder.path(),
                hardLinks ? std::initializer_list { FailingDisk::folderSync, FailingDisk::rename }
                          : std::initializer_list { FailingDisk::folderSync, FailingDisk::rename, FailingDisk::link });
            failure = save(old.path, "new");
        }
        const QRegularExpressionMatch match = keptAs.match(failure.value_or(QStringLiteral("saved")));
        ASSERT_TRUE(match.hasMatch()) << failure.value_or(QStringLiteral("saved")).toStdString();
        const QString kept = match.captured(1);
        EXPECT_EQ(QDir(match.captured(2)).canonicalPath(), QDir(old.folder.path()).canonicalPath());
        // A name of its own, which no clean-up takes for a save's leftover.
        EXPECT_TRUE(kept.startsWith(QStringLiteral(".saved.json.was."))) << kept.toStdString();
        EXPECT_EQ(bytesOf(old.folder.filePath(kept)).toStdString(), "old");
        EXPECT_EQ(everyFileIn(old.folder.path()), (QStringList { kept, QStringLiteral("saved.json") }));

        // The user was pointed to it: later saves of the name leave it alone.
        ASSERT_EQ(save(old.path, "newer"), std::nullopt);
        ASSERT_EQ(save(old.path, "newest"), std::nullopt);
        EXPECT_EQ(bytesOf(old.folder.filePath(kept)).toStdString(), "old");
        EXPECT_EQ(everyFileIn(old.folder.path()), (QStringList { kept, QStringLiteral("saved.json") }));
    }
}

} // namespace VarneloRecovery::Testing::UnconfirmedSaves
