#include "utils/WholeFile.h"

#include "utils/SystemMessages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VarneloRecovery::WholeFile {

namespace {

    // What a hidden name adds to its stem: the leading ".", ".new-" or ".old-", and the
    // random part, a 32-bit number in base 36.
    constexpr qsizetype hiddenNameExtra = 1 + 5 + 7;
    constexpr qsizetype randomPartMax = 7;
    // The longest name that common file systems take, for one that does not say.
    constexpr long usualNameMax = 255;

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

    // The file the save replaces: a save through a link writes the file it leads to.
    QFileInfo targetOf(const QString& path)
    {
        QFileInfo target(path);
        int depth = 128;
        while (--depth && target.isSymLink())
            target.setFile(target.symLinkTarget());
        return depth > 0 ? target : QFileInfo(path);
    }

    // The folder the file is saved in, opened before anything is written so that a folder
    // that cannot be opened keeps the old file; synced once the file has been renamed into it.
    class Folder {
    public:
        explicit Folder(const QString& path)
            : m_path(QFile::encodeName(path))
            , m_descriptor(::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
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
        const QByteArray& path() const { return m_path; }

        long nameMax() const
        {
            const long longest = ::fpathconf(m_descriptor, _PC_NAME_MAX);
            return longest > 0 ? longest : usualNameMax;
        }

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
        const QByteArray m_path;
        const int m_descriptor;
    };

    // The hidden names of one file's saves in its folder: "." and a stem made of the file's
    // name, then ".new-" (the temporary file) or ".old-" (the old file's second name), then
    // a random part of base-36 digits. Whatever a save cut short leaves behind is named so,
    // and nothing else is.
    class HiddenNames {
    public:
        enum Kind { temporary, old };

        HiddenNames(const Folder& folder, const QString& name)
            : m_folder(folder.path())
            , m_stem(stemOf(name, folder.nameMax()))
        {
        }

        QByteArray fresh(Kind kind) const
        {
            return prefix(kind) + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        }

        QByteArray pathOf(const QByteArray& name) const { return m_folder + '/' + name; }

        bool isLeftover(const QByteArray& name) const
        {
            for (const Kind kind : { temporary, old }) {
                const QByteArray prefix = this->prefix(kind);
                if (!name.startsWith(prefix))
                    continue;
                const QByteArray random = name.mid(prefix.size());
                if (random.isEmpty() || random.size() > randomPartMax)
                    return false;
                for (const char c : random) {
                    if ((c < '0' || c > '9') && (c < 'a' || c > 'z'))
                        return false;
                }
                return true;
            }
            return false;
        }

        // Removes every regular file of these names: what earlier saves of the name left.
        void removeLeftovers() const
        {
            DIR* const folder = ::opendir(m_folder.constData());
            if (!folder)
                return;
            std::vector<QByteArray> found;
            while (const dirent* entry = ::readdir(folder)) {
                const QByteArray name(entry->d_name);
                if (isLeftover(name))
                    found.push_back(name);
            }
            ::closedir(folder);
            for (const QByteArray& name : found) {
                struct stat status { };
                const QByteArray path = pathOf(name);
                if (::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode))
                    ::unlink(path.constData());
            }
        }

    private:
        QByteArray prefix(Kind kind) const { return m_stem + (kind == temporary ? ".new-" : ".old-"); }

        // The name itself while the hidden names it makes fit the file system; for a longer
        // name, as much of it as leaves room and a digest of the whole, so that two long
        // names that begin alike never share their hidden names. The cut keeps whole
        // characters: some file systems take only valid UTF-8.
        static QByteArray stemOf(const QString& name, long nameMax)
        {
            QByteArray whole = QFile::encodeName(name);
            const qsizetype room = qsizetype(nameMax) - hiddenNameExtra;
            if (whole.size() <= room)
                return '.' + whole;
            const QByteArray digest = QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex().left(16);
            QByteArray cut;
            for (qsizetype end = 0; end < name.size();) {
                const qsizetype next = end + (name.at(end).isHighSurrogate() && end + 1 < name.size() ? 2 : 1);
                QByteArray longer = QFile::encodeName(name.left(next));
                if (longer.size() + 1 + digest.size() > room)
                    break;
                cut = std::move(longer);
                end = next;
            }
            return '.' + cut + '~' + digest;
        }

        const QByteArray m_folder;
        const QByteArray m_stem;
    };

    // The new bytes under a hidden name, removed unless they have been renamed into place.
    class TemporaryFile {
    public:
        TemporaryFile(const HiddenNames& names, mode_t mode)
        {
            for (int attempt = 0; attempt < 16; ++attempt) {
                const QByteArray path = names.pathOf(names.fresh(HiddenNames::temporary));
                m_descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
                if (m_descriptor != -1) {
                    m_path = path;
                    return;
                }
                m_error = errno;
                if (m_error != EEXIST)
                    return;
            }
        }
        ~TemporaryFile()
        {
            if (m_descriptor != -1)
                ::close(m_descriptor);
            if (!m_path.isEmpty())
                ::unlink(m_path.constData());
        }
        TemporaryFile(const TemporaryFile&) = delete;
        TemporaryFile& operator=(const TemporaryFile&) = delete;

        int descriptor() const { return m_descriptor; }
        // Why the file could not be made, when it could not.
        int error() const { return m_error; }

        std::optional<QString> write(const QByteArray& bytes) const
        {
            for (qsizetype written = 0; written < bytes.size();) {
                const ssize_t count
                    = ::write(m_descriptor, bytes.constData() + written, std::size_t(bytes.size() - written));
                if (count == -1 && errno == EINTR)
                    continue;
                if (count == -1)
                    return systemReason(errno);
                // A device that reports no error of its own still failed.
                if (count == 0)
                    return QStringLiteral("The file could not be written completely.");
                written += qsizetype(count);
            }
            return std::nullopt;
        }

        // Puts the written bytes on the disk and closes the file, or says why they are not there.
        std::optional<QString> landOnDisk()
        {
#ifdef Q_OS_MACOS
            if (synced(m_descriptor, ::fsync) == -1)
#else
            if (synced(m_descriptor, ::fdatasync) == -1)
#endif
                return systemReason(errno);
            // Some file systems (NFS among them) report a failed write only when the file is closed.
            const int closed = ::close(std::exchange(m_descriptor, -1));
            if (closed == -1 && errno != EINTR)
                return systemReason(errno);
            return std::nullopt;
        }

        // Gives the bytes the target's name; false with errno when the system refuses.
        bool renameTo(const QByteArray& target)
        {
            if (::rename(m_path.constData(), target.constData()) != 0)
                return false;
            m_path.clear();
            return true;
        }

    private:
        QByteArray m_path;
        int m_descriptor = -1;
        int m_error = EEXIST;
    };

    // The file a save replaces, held under a second name of its own until the folder has
    // confirmed the new one, so that it can be put back when the disk does not. A file
    // system without second names (FAT) holds nothing; a new name has nothing to hold, and
    // putting back removes the unconfirmed file.
    class OldFile {
    public:
        OldFile(const HiddenNames& names, const QByteArray& target, bool existed)
            : m_target(target)
            , m_existed(existed)
        {
            if (!m_existed)
                return;
            for (int attempt = 0; attempt < 16; ++attempt) {
                const QByteArray name = names.fresh(HiddenNames::old);
                const QByteArray path = names.pathOf(name);
                if (::link(m_target.constData(), path.constData()) == 0) {
                    m_held = name;
                    m_heldPath = path;
                    return;
                }
                if (errno != EEXIST)
                    return;
            }
        }
        // A second name still held once the new file is confirmed is a copy of no use; one
        // that the system refuses to remove goes with the next save of the name.
        ~OldFile()
        {
            if (!m_heldPath.isEmpty())
                ::unlink(m_heldPath.constData());
        }
        OldFile(const OldFile&) = delete;
        OldFile& operator=(const OldFile&) = delete;

        // Gives the name back to the old file, or to none when there was none, as far as a
        // disk that has just failed allows; returns the failure's reason, which names the
        // hidden file that keeps the old bytes when they cannot get their name back.
        QString putBack(const QString& reason, const QString& folder)
        {
            if (!m_existed) {
                ::unlink(m_target.constData());
                return reason;
            }
            if (m_heldPath.isEmpty())
                return reason;
            if (::rename(m_heldPath.constData(), m_target.constData()) == 0) {
                m_heldPath.clear();
                return reason;
            }
            m_heldPath.clear();
            return reason + QStringLiteral(". The previous file is kept as the hidden file ")
                + QFile::decodeName(m_held) + QStringLiteral(" in ") + QDir::toNativeSeparators(folder)
                + QLatin1Char('.');
        }

    private:
        const QByteArray m_target;
        const bool m_existed;
        QByteArray m_held;
        QByteArray m_heldPath;
    };

} // namespace

std::optional<QString> save(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target = targetOf(path);
    const Folder folder(target.absolutePath());
    if (folder.descriptor() == -1)
        return systemReason(errno);
    const QByteArray targetPath = QFile::encodeName(target.absoluteFilePath());
    // Asked first, so that a name the file system cannot hold says so before anything is written.
    struct stat old { };
    const bool replacing = ::stat(targetPath.constData(), &old) == 0;
    if (!replacing && errno != ENOENT)
        return systemReason(errno);

    const HiddenNames names(folder, target.fileName());
    // A new file gets what the user's file-creation mask allows, as any other; a replaced
    // one keeps its permissions, which no one else sees before they are set.
    TemporaryFile file(names, replacing ? 0600 : 0666);
    if (file.descriptor() == -1)
        return systemReason(file.error());
    if (replacing)
        ::fchmod(file.descriptor(), old.st_mode & 0777);
    if (auto failure = file.write(bytes))
        return failure;
    if (auto failure = file.landOnDisk())
        return failure;
    OldFile held(names, targetPath, replacing);
    if (!file.renameTo(targetPath))
        return systemReason(errno);
    // The system cannot say whether the new name outlasts a power cut: no save, and the
    // folder as it was.
    if (auto failure = folder.landOnDisk())
        return held.putBack(*failure, target.absolutePath());
    names.removeLeftovers();
    return std::nullopt;
}

} // namespace VarneloRecovery::WholeFile
