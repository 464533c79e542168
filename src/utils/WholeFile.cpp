#include "utils/WholeFile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

namespace VarneloRecovery::WholeFile {

namespace {

    // The technician reads the reason in the system's English words, as every other word of
    // the program, whatever the machine's language: Qt words a few errors in English itself and
    // the rest through the C library, which translates them by the calling thread's locale. So
    // a save runs under a locale whose messages are C's.
    class EnglishSystemMessages {
    public:
        EnglishSystemMessages()
        {
            const locale_t current = ::duplocale(::uselocale(locale_t(0)));
            if (current == locale_t(0))
                return;
            m_english = ::newlocale(LC_MESSAGES_MASK, "C", current);
            if (m_english == locale_t(0)) {
                ::freelocale(current);
                return;
            }
            m_previous = ::uselocale(m_english);
        }
        ~EnglishSystemMessages()
        {
            if (m_english == locale_t(0))
                return;
            ::uselocale(m_previous);
            ::freelocale(m_english);
        }
        EnglishSystemMessages(const EnglishSystemMessages&) = delete;
        EnglishSystemMessages& operator=(const EnglishSystemMessages&) = delete;

    private:
        locale_t m_english = locale_t(0);
        locale_t m_previous = locale_t(0);
    };

    QString reasonOf(const QSaveFile& file)
    {
        // A device that reports no error of its own still failed.
        if (file.error() == QFileDevice::NoError)
            return QStringLiteral("The file could not be written completely.");
        return file.errorString();
    }

    QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

    int retried(int (*call)(int), int descriptor)
    {
        int result = 0;
        do
            result = call(descriptor);
        while (result == -1 && errno == EINTR);
        return result;
    }

    // Puts the written bytes on the disk, or says why they are not there. QSaveFile syncs
    // on commit too, but ignores the outcome and then replaces the old file.
    std::optional<QString> landOnDisk(int descriptor)
    {
#ifdef Q_OS_MACOS
        // fsync leaves the bytes in the drive's own cache there; a file system that cannot
        // empty it says so, and plain fsync is the most it offers.
        int synced = retried([](int fd) { return ::fcntl(fd, F_FULLFSYNC); }, descriptor);
        if (synced == -1 && (errno == ENOTSUP || errno == EINVAL))
            synced = retried(::fsync, descriptor);
#else
        const int synced = retried(::fdatasync, descriptor);
#endif
        if (synced == -1)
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

} // namespace

std::optional<QString> save(const QString& path, const QByteArray& bytes)
{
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
    if (!file.commit())
        return reasonOf(file);
    return std::nullopt;
}

} // namespace VarneloRecovery::WholeFile
