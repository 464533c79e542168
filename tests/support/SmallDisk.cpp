/*
 * Gives a test a 64 KiB tmpfs that is never attached to a folder, and checks with it that a failed
 * save keeps the old file. The constructor forks a child that mounts it and reports the step
 * reached, the error and the descriptor through one pipe; the child then blocks on a second pipe,
 * holding the disk open. The parent reaches the files through the child's /proc entry. The
 * destructor closes the second pipe, which ends the child, and the disk with it.
 */
#include "SmallDisk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VarneloRecovery::Testing {

namespace {

    // Crosses the pipe as a number. The child sets each step before trying it, so a failure names
    // the step under way; mounted alone means success.
    enum class Step { namespaces, userMap, tmpfs, mounted };

    QString whatFailed(Step step)
    {
        switch (step) {
        case Step::namespaces:
            return QStringLiteral("no user and mount namespace (for anyone but root; does this machine allow user "
                                  "namespaces?)");
        case Step::userMap:
            return QStringLiteral("the user could not be mapped into its namespace");
        case Step::tmpfs:
            return QStringLiteral("no tmpfs could be made");
        case Step::mounted:
            break;
        }
        return QStringLiteral("unknown step");
    }

    QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

    // Between fork and exit: system calls only, and the error of the call that failed kept.
    bool writeFile(const char* path, const char* text, int* error)
    {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        const std::size_t length = std::strlen(text);
        const bool written = fd >= 0 && ::write(fd, text, length) == ssize_t(length);
        *error = written ? 0 : errno;
        if (fd >= 0)
            ::close(fd);
        return written;
    }

    // The disk's descriptor, or -1 with the step that failed and its error.
    int mountInChild(const char* uidMap, const char* gidMap, Step* step, int* error)
    {
        // Root may mount as it is. Anyone else gains that right only inside a user namespace of
        // their own, which a process with several threads cannot enter; the forked child has one.
        if (::geteuid() != 0) {
            *step = Step::namespaces;
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                *error = errno;
                return -1;
            }
            *step = Step::userMap;
            // The order matters: without privileges the kernel accepts a gid_map only after
            // setgroups is denied.
            if (!writeFile("/proc/self/setgroups", "deny", error) || !writeFile("/proc/self/uid_map", uidMap, error)
                || !writeFile("/proc/self/gid_map", gidMap, error))
                return -1;
        }
        *step = Step::tmpfs;
        const int context = ::fsopen("tmpfs", FSOPEN_CLOEXEC);
        if (context < 0) {
            *error = errno;
            return -1;
        }
        int disk = -1;
        if (::fsconfig(context, FSCONFIG_SET_STRING, "size", "64k", 0) == 0
            && ::fsconfig(context, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) == 0)
            disk = ::fsmount(context, FSMOUNT_CLOEXEC, 0);
        *error = disk < 0 ? errno : 0;
        ::close(context);
        if (disk >= 0)
            *step = Step::mounted;
        return disk;
    }

} // namespace

SmallDisk::SmallDisk()
{
    // Everything the child needs is made before the fork: between fork and exit it makes
    // system calls only.
    const QByteArray uidMap = "0 " + QByteArray::number(::getuid()) + " 1";
    // The fields are the id inside, the id outside and a count: group 1000 gives "0 1000 1". Both
    // ids are read before the new namespace exists, where they would be unmapped.
    const QByteArray gidMap = "0 " + QByteArray::number(::getgid()) + " 1";
    int status[2];
    int hold[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        m_failure = QStringLiteral("no pipe: ") + reason(errno);
        return;
    }
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        m_failure = QStringLiteral("no pipe: ") + reason(errno);
        ::close(status[0]);
        ::close(status[1]);
        return;
    }
    m_child = ::fork();
    // The child drops its copy of hold's write end; with it open, the read below would never see
    // the pipe close.
    if (m_child == 0) {
        ::close(status[0]);
        ::close(hold[1]);
        Step step = Step::namespaces;
        int error = 0;
        const int disk = mountInChild(uidMap.constData(), gidMap.constData(), &step, &error);
        const int report[3] = { int(step), error, disk };
        (void)!::write(status[1], report, sizeof report);
        char byte = 0;
        while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) { }
        ::_exit(0);
    }
    ::close(status[1]);
    ::close(hold[0]);
    if (m_child < 0) {
        m_failure = QStringLiteral("no child process: ") + reason(errno);
        ::close(status[0]);
        ::close(hold[1]);
        return;
    }
    m_hold = hold[1];
    int report[3] = { 0, 0, -1 };
    ssize_t got = -1;
    // The parent's own write end is closed by now, so a child that dies early gives 0 here and not
    // an endless wait.
    while ((got = ::read(status[0], report, sizeof report)) < 0 && errno == EINTR) { }
    ::close(status[0]);
    if (got != sizeof report)
        m_failure = QStringLiteral("the child that holds it ended before it said how its mount went");
    else if (Step(report[0]) != Step::mounted)
        m_failure = whatFailed(Step(report[0])) + QStringLiteral(": ") + reason(report[1]);
    else
        m_descriptor = report[2];
}

SmallDisk::~SmallDisk()
{
    // Closing comes before waiting: the child exits only when this end closes, so the other order
    // would hang.
    if (m_hold >= 0)
        ::close(m_hold);
    if (m_child > 0) {
        while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) { }
    }
}

// The descriptor's number belongs to the child, so the path goes through its /proc entry and works
// only while this object lives.
QString SmallDisk::path() const { return QStringLiteral("/proc/%1/fd/%2").arg(m_child).arg(m_descriptor); }

bool SmallDisk::fill() const
{
    QFile filler(filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // At most 16 such blocks fit into 64 KiB. Unbuffered, the write that finds no space fails at
    // once and ends the loop.
    const QByteArray block(4096, 'f');
    while (filler.write(block) > 0) { }
    return true;
}

void expectAFullDiskKeepsTheOldFile(const Save& save)
{
    struct Case {
        const char* name;
        bool fillFirst;
        qsizetype bytes;
    };
    const Case cases[] = {
        { "larger than the free space", false, 256 * 1024 },
        { "a few bytes on a disk already full", true, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SmallDisk disk;
        ASSERT_FALSE(disk.failure().has_value()) << "no small disk: " << disk.failure()->toStdString();
        const QString path = disk.filePath(QStringLiteral("saved.json"));
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write("old"), 3);
        old.close();
        if (c.fillFirst) {
            ASSERT_TRUE(disk.fill());
        }

        EXPECT_EQ(save(path, QByteArray(c.bytes, 'x')).value_or(QStringLiteral("saved")).toStdString(),
            "No space left on device");
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll().toStdString(), "old");
        old.close();
        // Hidden files are listed so that a temporary file with a leading dot is found as well.
        QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral("filler"));
        EXPECT_EQ(left, QStringList { QStringLiteral("saved.json") });
    }
}

} // namespace VarneloRecovery::Testing
