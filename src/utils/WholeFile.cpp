#include "utils/WholeFile.h"

#include "utils/SystemMessages.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace VarneloRecovery::WholeFile {

namespace {

    QString reasonOf(const QSaveFile& file)
    {
        // A device that reports no error of its own still failed.
        if (file.error() == QFileDevice::NoError)
            return QStringLiteral("The file could not be written completely.");
        return file.errorString();
    }

    int retried(int (*call)(int), int descriptor)
    {
        int result = 0;
        do
            result = call(descriptor);
        while (result == -1 && errno == EINTR);
        return result;
    }

    // Syncs a file's data, or a folder's entries, to the disk; -1 with errno when the
    // system cannot confirm it.
    int synced(int descriptor, int (*plainSync)(int))
    {
#ifdef Q_OS_MACOS
        // fsync leaves the bytes in the drive's own cache there; a file system that cannot
        // empty it says so, and plain fsync is the most it offers.
        const int full = retried([](int fd) { return ::fcntl(fd, F_FULLFSYNC); }, descriptor);
        if (full != -1 || (errno != ENOTSUP && errno != EINVAL))
            return full;
#endif
        return retried(plainSync, descriptor);
    }

    // Puts the written bytes on the disk, or says why they are not there. QSaveFile syncs
    // on commit too, but ignores the outcome and then replaces the old file.
    std::optional<QString> landOnDisk(int descriptor)
    {
#ifdef Q_OS_MACOS
        if (synced(descriptor, ::fsync) == -1)
#else
        if (synced(descriptor, ::fdatasync) == -1)
#endif
            return systemReason(errno);
        // Some file systems (NFS among them) report a failed write only when a descriptor
        // is closed, and QSaveFile closes its own only after the rename: ask now, on a copy.
        const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy == -1)
            return systemReason(errno);
        if (::close(copy) == -1 && errno != EINTR)
            return systemReason(errno);
        return std::nullopt;
    }

    // The folder whose entry the save replaces: QSaveFile writes through a link to its
    // final target, and follows it the same way.
    QString folderOf(const QString& path)
    {
        QFileInfo target(path);
        int depth = 128;
        while (--depth && target.isSymLink())
            target.setFile(target.symLinkTarget());
        return depth > 0 ? target.absolutePath() : QFileInfo(path).absolutePath();
    }

    // A folder opened to sync its entries once the file has been renamed into it.
    class Folder {
    public:
        explicit Folder(const QString& path)
            : m_descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        {
        }
        ~Folder()
        {
            if (m_descriptor != -1)
                ::close(m_descriptor);
        }
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;

        int descriptor() const { return m_descriptor; }

        // Until the folder's entry is on the disk, a power cut can bring back the old
        // file, or no file at all for a new name.
        std::optional<QString> landOnDisk() const
        {
            // A file system that cannot sync a folder says so; that is the most it offers.
            if (synced(m_descriptor, ::fsync) == -1 && errno != EINVAL)
                return systemReason(errno);
            return std::nullopt;
        }

    private:
        const int m_descriptor;
    };

} // namespace

std::optional<QString> save(const QString& path, const QByteArray& bytes)
{
    // Qt words its errors through the C library, in the thread's language.
    const EnglishSystemMessages english;
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails only when the file is closed would go
    // unnoticed, and the short file would replace the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return reasonOf(file);
    // A short write carries no reason; the next attempt, writing nothing, gives it.
    for (qsizetype written = 0; written < bytes.size();) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            const QString reason = reasonOf(file);
            file.cancelWriting();
            return reason;
        }
        written += qsizetype(count);
    }
    if (!file.flush()) {
        const QString reason = reasonOf(file);
        file.cancelWriting();
        return reason;
    }
    if (auto failure = landOnDisk(file.handle())) {
        file.cancelWriting();
        return failure;
    }
    // Opened before the rename, so that a folder that cannot be opened keeps the old file.
    const Folder folder(folderOf(path));
    if (folder.descriptor() == -1) {
        const QString reason = systemReason(errno);
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return reasonOf(file);
    // The new bytes are in place now, the old ones gone from the name; a failure here
    // means the system cannot say whether the new file outlasts a power cut, so it is no
    // save.
    return folder.landOnDisk();
}

} // namespace VarneloRecovery::WholeFile
