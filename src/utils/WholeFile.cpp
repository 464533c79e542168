#include "utils/WholeFile.h"

#include "utils/SystemMessages.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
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

    // The file the save replaces: QSaveFile writes through a link to its final target, and
    // follows it the same way.
    QFileInfo targetOf(const QString& path)
    {
        QFileInfo target(path);
        int depth = 128;
        while (--depth && target.isSymLink())
            target.setFile(target.symLinkTarget());
        return depth > 0 ? target : QFileInfo(path);
    }

    // The file a save replaces, held under a second name of its own until the folder has
    // confirmed the new one, so that it can be put back when the disk does not. A file
    // system without second names (FAT) holds nothing; a new name has nothing to hold, and
    // putting back removes the unconfirmed file.
    class OldFile {
    public:
        explicit OldFile(const QFileInfo& target)
            : m_target(QFile::encodeName(target.absoluteFilePath()))
            , m_existed(target.exists())
        {
            if (!m_existed)
                return;
            const QByteArray prefix
                = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() + ".old-");
            for (int attempt = 0; attempt < 16; ++attempt) {
                const QByteArray name = prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36);
                if (::link(m_target.constData(), name.constData()) == 0) {
                    m_held = name;
                    return;
                }
                if (errno != EEXIST)
                    return;
            }
        }
        ~OldFile()
        {
            if (!m_held.isEmpty())
                ::unlink(m_held.constData());
        }
        OldFile(const OldFile&) = delete;
        OldFile& operator=(const OldFile&) = delete;

        // Gives the name back to the old file, or to none when there was none; as far as a
        // disk that has just failed allows.
        void putBack()
        {
            if (!m_existed) {
                ::unlink(m_target.constData());
            } else if (!m_held.isEmpty() && ::rename(m_held.constData(), m_target.constData()) == 0) {
                m_held.clear();
            }
        }

    private:
        const QByteArray m_target;
        const bool m_existed;
        QByteArray m_held;
    };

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
    const QFileInfo target = targetOf(path);
    const Folder folder(target.absolutePath());
    if (folder.descriptor() == -1) {
        const QString reason = systemReason(errno);
        file.cancelWriting();
        return reason;
    }
    OldFile old(target);
    if (!file.commit())
        return reasonOf(file);
    // The system cannot say whether the new name outlasts a power cut: no save, and the
    // folder as it was.
    if (auto failure = folder.landOnDisk()) {
        old.putBack();
        return failure;
    }
    return std::nullopt;
}

} // namespace VarneloRecovery::WholeFile
