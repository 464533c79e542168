/*
 * Checks WholeFile::save against a real file system: a full disk, names at the length limit, and
 * the permissions, owner, group and attributes of a file that is replaced. save returns nothing on
 * success and the reason as text on failure, and through an optional third argument it reports
 * what it could not carry over. The tests save a file, change it with system calls, save again and
 * compare content and status. The owner and group test needs root and does its last save in a
 * child process that has given root up.
 */
#include "utils/WholeFile.h"
#include "utils/SystemMessages.h"

#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace VarneloRecovery;

namespace {

// The words in place of content keep a file that cannot be opened apart from an empty one, and
// show up in the message of a failed comparison.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

TEST(WholeFile, OnAFullDiskTheRealReasonAndTheOldFileKept)
{
    Testing::expectAFullDiskKeepsTheOldFile(
        [](const QString& path, const QByteArray& bytes) { return WholeFile::save(path, bytes); });
}

TEST(WholeFile, ANameAsLongAsTheDiskTakesIsSavedAndALongerOneSaysSo)
{
    QTemporaryDir folder;
    // The limit counts bytes, not characters, and is asked of the file system that holds the test
    // folder.
    const long nameMax = ::pathconf(QFile::encodeName(folder.path()).constData(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 20);
    const int longest = int(nameMax);
    struct Case {
        const char* name;
        QString fileName;
        std::optional<QString> failure;
    };
    // With a limit of 255, and names stored as UTF-8, the cases are 255 letters, 127 characters of
    // two bytes (254), 63 of four bytes (252), and 256 letters, which is one too many. A save that
    // built its temporary name by adding to the full name would fail the first three.
    const Case cases[] = {
        { "as long as the disk takes", QString(longest, QLatin1Char('n')), std::nullopt },
        { "in characters of two bytes", QString(longest / 2, QChar(0x00E9)), std::nullopt },
        { "in characters of four bytes", QString::fromUcs4(std::u32string(longest / 4, U'\U0001F4BE').c_str()),
            std::nullopt },
        // The system's words, in English as the rest of the program, whatever the machine's language.
        { "one byte longer", QString(longest + 1, QLatin1Char('n')), QStringLiteral("File name too long") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(c.fileName);
        // A new name, then replaced.
        for (const char* bytes : { "first", "second" }) {
            // Success is turned into the word "saved" on both sides, so one comparison serves both
            // outcomes and prints readable text.
            EXPECT_EQ(WholeFile::save(path, bytes).value_or(QStringLiteral("saved")).toStdString(),
                c.failure.value_or(QStringLiteral("saved")).toStdString());
        }
        // Hidden files are listed too, so a temporary file left behind by either a good or a
        // refused save is noticed.
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, c.failure ? QStringList() : QStringList { c.fileName });
        if (!c.failure) {
            EXPECT_EQ(contentOf(path).toStdString(), "second");
            // The folder is shared by the cases, and the next listing expects only its own name.
            ASSERT_TRUE(QFile::remove(path));
        }
    }
}

TEST(WholeFile, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheFileCreationMask)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.json"));
    const QByteArray encoded = QFile::encodeName(path);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022, the new file is expected to have 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto mode = [&] {
        // A failed stat gives 07777, which matches none of the expected modes, so a missing file
        // fails the comparison.
        struct stat status { };
        return ::stat(encoded.constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(07777);
    };

    ASSERT_EQ(WholeFile::save(path, "new"), std::nullopt);
    EXPECT_EQ(mode(), 0666 & ~mask);
    // At 0400 not even the owner may open the file for writing, yet the save must succeed:
    // replacing a file by a rename needs write permission on the folder, not on the file.
    for (const mode_t kept : { 0640, 0604, 0400 }) {
        ASSERT_EQ(::chmod(encoded.constData(), kept), 0);
        ASSERT_EQ(WholeFile::save(path, "replaced"), std::nullopt);
        EXPECT_EQ(mode(), kept);
    }
}

namespace {

// An access list as the kernel stores it: the owner, user 4242 and the mask may read and
// write, the group may read, others nothing.
QByteArray accessListGivingAUserReadAndWrite()
{
    // The fields take 2 + 2 + 4 bytes with no padding, so the array can be copied as it lies in
    // memory: 4 bytes of version and five entries of 8 make 44. The kernel refuses a list whose
    // entries are out of order.
    struct Entry {
        quint16 tag;
        quint16 permissions;
        quint32 id;
    };
    const quint32 version = 2;
    const quint32 none = 0xFFFFFFFF;
    const Entry entries[]
        = { { 0x01, 6, none }, { 0x02, 6, 4242 }, { 0x04, 4, none }, { 0x10, 6, none }, { 0x20, 0, none } };
    QByteArray value(reinterpret_cast<const char*>(&version), sizeof version);
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return value;
}

// The value is cut to the size the kernel returns, as the buffer is larger. A missing attribute,
// or one over 4096 bytes, comes back as "(none)".
QByteArray attribute(const QByteArray& path, const char* name)
{
    QByteArray value(4096, '\0');
    const ssize_t size = ::getxattr(path.constData(), name, value.data(), std::size_t(value.size()));
    return size < 0 ? QByteArray("(none)") : value.left(size);
}

} // namespace

TEST(WholeFile, AReplacedFileKeepsItsOwnerGroupAndAccessListAndSaysWhatItCouldNot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file another owner and group needs root";
    QTemporaryDir folder;
    // QTemporaryDir makes its folder for the owner alone, and the other user below has to pass
    // through it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString path = folder.filePath(QStringLiteral("saved.json"));
    const QByteArray encoded = QFile::encodeName(path);
    ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);
    ASSERT_EQ(::chown(encoded.constData(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(encoded.constData(), 0640), 0);
    const QByteArray accessList = accessListGivingAUserReadAndWrite();
    if (::setxattr(encoded.constData(), "system.posix_acl_access", accessList.constData(), accessList.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no access lists: " << systemReason(errno).toStdString();
    ASSERT_EQ(::setxattr(encoded.constData(), "user.note", "kept", 4, 0), 0) << systemReason(errno).toStdString();
    // Taken only after the access list is set, because the list changes the mode: its mask appears
    // as the group bits, so 0640 reads as 0660 from here on.
    struct stat before { };
    ASSERT_EQ(::stat(encoded.constData(), &before), 0);

    // Starting from a text that is not empty shows that save clears the argument when everything
    // was kept.
    QString notKept = QStringLiteral("(not set)");
    ASSERT_EQ(WholeFile::save(path, "new", &notKept), std::nullopt);
    EXPECT_EQ(notKept, QString());
    struct stat after { };
    ASSERT_EQ(::stat(encoded.constData(), &after), 0);
    EXPECT_EQ(after.st_uid, 12345U);
    EXPECT_EQ(after.st_gid, 23456U);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(attribute(encoded, "system.posix_acl_access").toHex(), accessList.toHex());
    EXPECT_EQ(attribute(encoded, "user.note"), QByteArray("kept"));
    EXPECT_EQ(contentOf(path), QByteArray("new"));

    // A user who may not give the file its group back saves all the same, and is told.
    const QString theirs = folder.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("theirs")));
    const uid_t nobody = 65534;
    const QString report = theirs + QStringLiteral("/report.json");
    ASSERT_EQ(WholeFile::save(report, "old"), std::nullopt);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobody, nobody), 0);
    // The file belongs to the other user but to group 0, which that user is not in, so the system
    // refuses to let them give the new file that group.
    ASSERT_EQ(::chown(QFile::encodeName(report).constData(), nobody, 0), 0);
    // Giving up root cannot be undone, so it happens in a child. The child leaves through _exit,
    // which runs no destructors, so its copy of the QTemporaryDir does not delete the folder the
    // parent still uses.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The user id goes last: once it is changed, the process may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        QString said;
        // The exit status carries the outcome to the parent: 0 when saved with the expected
        // message, 1 when the save failed, 2 when the message differs, 3 when the user could not
        // be changed or access was denied.
        const std::optional<QString> failure = WholeFile::save(report, "new", &said);
        ::_exit(failure ? (*failure == systemReason(EACCES) ? 3 : 1)
                : said == QStringLiteral("The file's group could not be kept.") ? 0
                                                                                : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A test folder that another user cannot pass through is this machine's set-up, not the
    // saver's fault, but the test cannot show what it is for without one.
    ASSERT_NE(WEXITSTATUS(status), 3) << "another user cannot reach the test folder " << folder.path().toStdString()
                                      << ": set TMPDIR to a folder every user may pass through";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save failed; 2: it did not say what it could not keep";
    EXPECT_EQ(contentOf(report), QByteArray("new"));
}
