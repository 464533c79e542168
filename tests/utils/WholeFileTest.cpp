#include "utils/WholeFile.h"

#include "export/LocalDiagnosticReport.h"
#include "usb/USBPortScanService.h"
#include "utils/SystemMessages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <functional>

using namespace VarneloRecovery;

namespace {

// A real full disk: a 64 KiB tmpfs mounted over a temporary folder in a mount namespace of a
// child process that holds it for the test's length; the test reaches it through that child's
// view of the file system. Root mounts it in a namespace of its own; any other user first
// becomes root of a user namespace of its own, as `unshare -rm` does.
class SmallDisk {
public:
    SmallDisk()
    {
        // Everything the child needs is made before the fork: between fork and exit it makes
        // system calls only.
        const QByteArray folder = QFile::encodeName(m_folder.path());
        const QByteArray uidMap = "0 " + QByteArray::number(::getuid()) + " 1";
        const QByteArray gidMap = "0 " + QByteArray::number(::getgid()) + " 1";
        int status[2];
        int hold[2];
        if (!m_folder.isValid()) {
            m_failure = QStringLiteral("no temporary folder: ") + m_folder.errorString();
            return;
        }
        if (::pipe2(status, O_CLOEXEC) != 0) {
            m_failure = QStringLiteral("no pipe: ") + systemReason(errno);
            return;
        }
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            m_failure = QStringLiteral("no pipe: ") + systemReason(errno);
            ::close(status[0]);
            ::close(status[1]);
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::close(status[0]);
            ::close(hold[1]);
            int error = 0;
            const Step step = mountInChild(folder.constData(), uidMap.constData(), gidMap.constData(), &error);
            const int report[2] = { int(step), error };
            (void)!::write(status[1], report, sizeof report);
            char byte = 0;
            while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) { }
            ::_exit(0);
        }
        ::close(status[1]);
        ::close(hold[0]);
        if (m_child < 0) {
            m_failure = QStringLiteral("no child process: ") + systemReason(errno);
            ::close(status[0]);
            ::close(hold[1]);
            return;
        }
        m_hold = hold[1];
        int report[2] = { 0, 0 };
        ssize_t got = -1;
        while ((got = ::read(status[0], report, sizeof report)) < 0 && errno == EINTR) { }
        ::close(status[0]);
        if (got != sizeof report)
            m_failure = QStringLiteral("the child that holds it ended before it said how its mount went");
        else if (Step(report[0]) != Step::mounted)
            m_failure = whatFailed(Step(report[0])) + QStringLiteral(": ") + systemReason(report[1]);
    }
    ~SmallDisk()
    {
        if (m_hold >= 0)
            ::close(m_hold);
        if (m_child > 0) {
            while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) { }
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why there is no small disk, or none when there is one.
    const std::optional<QString>& failure() const { return m_failure; }
    // The folder as the child sees it, where the tmpfs is.
    QString path() const { return QStringLiteral("/proc/%1/root").arg(m_child) + m_folder.path(); }
    QString filePath(const QString& name) const { return path() + QLatin1Char('/') + name; }

    // Takes up every free byte.
    void fill() const
    {
        QFile filler(filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) > 0) { }
    }

private:
    enum class Step { namespaces, userMap, privateMounts, tmpfs, mounted };

    static QString whatFailed(Step step)
    {
        switch (step) {
        case Step::namespaces:
            return QStringLiteral("no mount namespace (for root) or user and mount namespace (for anyone else; "
                                  "does this machine allow user namespaces?)");
        case Step::userMap:
            return QStringLiteral("the user could not be mapped into its namespace");
        case Step::privateMounts:
            return QStringLiteral("the namespace's mounts could not be made private");
        case Step::tmpfs:
            return QStringLiteral("no tmpfs could be mounted");
        case Step::mounted:
            break;
        }
        return QStringLiteral("unknown step");
    }

    // Between fork and exit: system calls only, and the error of the call that failed kept.
    static bool writeFile(const char* path, const char* text, int* error)
    {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        const std::size_t length = std::strlen(text);
        const bool written = fd >= 0 && ::write(fd, text, length) == ssize_t(length);
        *error = written ? 0 : errno;
        if (fd >= 0)
            ::close(fd);
        return written;
    }
    static Step mountInChild(const char* folder, const char* uidMap, const char* gidMap, int* error)
    {
        if (::unshare(CLONE_NEWNS) != 0) {
            if (errno != EPERM || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                *error = errno;
                return Step::namespaces;
            }
            if (!writeFile("/proc/self/setgroups", "deny", error) || !writeFile("/proc/self/uid_map", uidMap, error)
                || !writeFile("/proc/self/gid_map", gidMap, error))
                return Step::userMap;
        }
        // Nothing mounted here reaches the machine's own namespace.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            *error = errno;
            return Step::privateMounts;
        }
        if (::mount("tmpfs", folder, "tmpfs", 0, "size=64k") != 0) {
            *error = errno;
            return Step::tmpfs;
        }
        *error = 0;
        return Step::mounted;
    }

    QTemporaryDir m_folder;
    pid_t m_child = -1;
    int m_hold = -1; // the child holds the mount until this closes
    std::optional<QString> m_failure;
};

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

TEST(WholeFile, OnAFullDiskTheRealReasonAndTheOldFileKept)
{
    using Save = std::function<std::optional<QString>(const QString&, const QByteArray&)>;
    const std::pair<const char*, Save> savers[] = {
        { "local report", LocalDiagnosticReport::write },
        { "USB evidence", USBPortScanService::writeEvidenceFile },
    };
    struct Case {
        const char* name;
        bool fillFirst;
        qsizetype bytes;
    };
    const Case cases[] = {
        { "larger than the free space", false, 256 * 1024 }, // runs out part-way
        { "a few bytes on a disk already full", true, 10 }, // a buffered write fails only at close
    };
    // The system's words, in English as the rest of the program, whatever the machine's language.
    const QString noSpace = QStringLiteral("No space left on device");
    for (const auto& [saverName, save] : savers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(saverName) + ", " + c.name);
            SmallDisk disk;
            ASSERT_FALSE(disk.failure().has_value()) << "no small disk: " << disk.failure()->toStdString();
            const QString path = disk.filePath(QStringLiteral("saved.json"));
            ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);
            if (c.fillFirst)
                disk.fill();

            EXPECT_EQ(save(path, QByteArray(c.bytes, 'x')).value_or(QStringLiteral("saved")).toStdString(),
                noSpace.toStdString());
            EXPECT_EQ(contentOf(path).toStdString(), "old");
            QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
            left.removeAll(QStringLiteral("filler"));
            EXPECT_EQ(left, QStringList { QStringLiteral("saved.json") });
        }
    }
}

TEST(WholeFile, ANameAsLongAsTheDiskTakesIsSavedAndALongerOneSaysSo)
{
    QTemporaryDir folder;
    const long nameMax = ::pathconf(QFile::encodeName(folder.path()).constData(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 20);
    const int longest = int(nameMax);
    struct Case {
        const char* name;
        QString fileName;
        std::optional<QString> failure;
    };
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
            EXPECT_EQ(WholeFile::save(path, bytes).value_or(QStringLiteral("saved")).toStdString(),
                c.failure.value_or(QStringLiteral("saved")).toStdString());
        }
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, c.failure ? QStringList() : QStringList { c.fileName });
        if (!c.failure) {
            EXPECT_EQ(contentOf(path).toStdString(), "second");
            ASSERT_TRUE(QFile::remove(path));
        }
    }
}

TEST(WholeFile, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheFileCreationMask)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.json"));
    const QByteArray encoded = QFile::encodeName(path);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto mode = [&] {
        struct stat status { };
        return ::stat(encoded.constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(07777);
    };

    ASSERT_EQ(WholeFile::save(path, "new"), std::nullopt);
    EXPECT_EQ(mode(), 0666 & ~mask);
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
    struct stat before { };
    ASSERT_EQ(::stat(encoded.constData(), &before), 0);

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
    ASSERT_EQ(::chown(QFile::encodeName(report).constData(), nobody, 0), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        QString said;
        const std::optional<QString> failure = WholeFile::save(report, "new", &said);
        ::_exit(failure ? (*failure == systemReason(EACCES) ? 3 : 1)
                : said == QStringLiteral("The file's group could not be kept.") ? 0
                                                                                : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "another user cannot reach the temporary folder " << folder.path().toStdString();
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save failed; 2: it did not say what it could not keep";
    EXPECT_EQ(contentOf(report), QByteArray("new"));
}
