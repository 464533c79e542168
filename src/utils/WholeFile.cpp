#include "utils/WholeFile.h"

#include "utils/FileAttributes.h"
#include "utils/SystemMessages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VarneloRecovery::WholeFile {

namespace {

    // What a hidden name adds to its stem: the leading ".", the kind (".new.", ".old." or
    // ".was."), a marker and "-", and the random part.
    constexpr char temporarySuffix[] = ".new.q3xk7v2m-";
    constexpr char oldSuffix[] = ".old.q3xk7v2m-";
    constexpr char keptSuffix[] = ".was.q3xk7v2m-";
    static_assert(sizeof temporarySuffix == sizeof oldSuffix && sizeof oldSuffix == sizeof keptSuffix);
    constexpr qsizetype randomPartSize = 13; // a 64-bit number in base 36, zero-padded
    constexpr qsizetype hiddenNameExtra = 1 + qsizetype(sizeof temporarySuffix - 1) + randomPartSize;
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

    // Puts a written file's bytes on the disk; -1 with errno when the system cannot confirm it.
    int dataSynced(int descriptor)
    {
#ifdef Q_OS_MACOS
        return synced(descriptor, ::fsync);
#else
        return synced(descriptor, ::fdatasync);
#endif
    }

    // Writes all of the bytes, or says why not.
    std::optional<QString> writeAll(int descriptor, const char* data, qsizetype size)
    {
        for (qsizetype written = 0; written < size;) {
            const ssize_t count = ::write(descriptor, data + written, std::size_t(size - written));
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

    // Opens a file of the folder without following a link, for reading when it can be read
    // and otherwise for writing; -1 when it cannot be opened at all.
    int openExisting(const QByteArray& path)
    {
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        const int descriptor = ::open(path.constData(), O_RDONLY | flags);
        if (descriptor != -1 || errno != EACCES)
            return descriptor;
        return ::open(path.constData(), O_WRONLY | flags);
    }

    // Whether a lock on the file is free, taken and let go again: no running save holds the
    // file. A file system without locks counts as holding it, so nothing there is taken for
    // a leftover that a save may still need.
    bool unheld(int descriptor, int probe)
    {
        if (::flock(descriptor, probe | LOCK_NB) != 0)
            return false;
        ::flock(descriptor, LOCK_UN);
        return true;
    }

    // The hidden names of one file's saves in its folder: "." and a stem made of the file's
    // name, then ".new." (the temporary file), ".old." (the old file's second name or copy while
    // its save runs) or ".was." (the old file that a failure's message named), then a marker no
    // person types, "-" and a random part of exactly 13 base-36 digits. The files of one save
    // share the random part. Only ".new." and ".old." names of exactly this form are ever
    // removed, and only by the names the folder lists: on a folder that ignores case, a name
    // the save built could open a person's file whose name differs only in case.
    class HiddenNames {
    public:
        enum Kind { temporary, old, kept };

        HiddenNames(const Folder& folder, const QString& name)
            : m_folder(folder.path())
            , m_name(QFile::encodeName(name))
            , m_stem(stemOf(name, folder.nameMax()))
        {
        }

        // A random part for a new save.
        static QByteArray freshRandom()
        {
            return QByteArray::number(QRandomGenerator::global()->generate64(), 36).rightJustified(randomPartSize, '0');
        }

        QByteArray nameOf(Kind kind, const QByteArray& random) const { return m_stem + suffix(kind) + random; }
        QByteArray pathOf(const QByteArray& name) const { return m_folder + '/' + name; }
        QByteArray pathOf(Kind kind, const QByteArray& random) const { return pathOf(nameOf(kind, random)); }

        // Removes what earlier saves of the name left and no running save needs: the files of a
        // save that ended before its rename (its temporary file, which no live save holds
        // locked, and the old file's hidden name beside it), and the old file's hidden name that
        // a save ended after its rename left. A ".was." name stays: a message pointed to it.
        void removeLeftovers() const
        {
            DIR* const folder = ::opendir(m_folder.constData());
            if (!folder)
                return;
            std::vector<QByteArray> listed;
            while (const dirent* entry = ::readdir(folder))
                listed.emplace_back(entry->d_name);
            ::closedir(folder);
            std::sort(listed.begin(), listed.end());
            const bool ignoresCase = foldsCase(listed);

            // By random part: the save's temporary file and its old file's hidden name, as listed.
            std::map<QByteArray, std::pair<QByteArray, QByteArray>> saves;
            for (const QByteArray& name : listed) {
                Kind kind = temporary;
                if (const auto random = randomOf(name, ignoresCase, &kind); random && kind != kept)
                    (kind == temporary ? saves[*random].first : saves[*random].second) = name;
            }
            for (const auto& [random, files] : saves)
                removeLeftoversOf(files.first, files.second);
        }

    private:
        static const char* suffix(Kind kind)
        {
            switch (kind) {
            case temporary:
                return temporarySuffix;
            case old:
                return oldSuffix;
            case kept:
                break;
            }
            return keptSuffix;
        }

        // Whether the folder finds a name in another case than it lists, as FAT and exFAT do:
        // asked of the saved file's own name, which the folder lists.
        bool foldsCase(const std::vector<QByteArray>& listed) const
        {
            const QString name = QFile::decodeName(m_name);
            QString other = name.toUpper();
            if (other == name)
                other = name.toLower();
            const QByteArray otherName = QFile::encodeName(other);
            // A name without letters cannot tell, and needs not: its hidden names differ in
            // no letter of its own.
            if (other == name || std::binary_search(listed.begin(), listed.end(), otherName))
                return false;
            struct stat status { };
            return ::lstat(pathOf(otherName).constData(), &status) == 0;
        }

        // The random part and kind of a hidden name of this file's saves, or none for any other
        // name. The stem is compared as the folder compares names; what the save adds, exactly.
        std::optional<QByteArray> randomOf(const QByteArray& name, bool ignoresCase, Kind* kind) const
        {
            for (const Kind each : { temporary, old, kept }) {
                const QByteArray suffix = this->suffix(each);
                const qsizetype at = name.size() - randomPartSize - suffix.size();
                if (at != m_stem.size() || name.mid(at, suffix.size()) != suffix)
                    continue;
                const QByteArray stem = name.left(at);
                const bool sameStem = ignoresCase
                    ? QFile::decodeName(stem).compare(QFile::decodeName(m_stem), Qt::CaseInsensitive) == 0
                    : stem == m_stem;
                if (!sameStem)
                    return std::nullopt;
                const QByteArray random = name.right(randomPartSize);
                for (const char c : random) {
                    if ((c < '0' || c > '9') && (c < 'a' || c > 'z'))
                        return std::nullopt;
                }
                *kind = each;
                return random;
            }
            return std::nullopt;
        }

        void removeLeftoversOf(const QByteArray& temporaryName, const QByteArray& oldName) const
        {
            if (!temporaryName.isEmpty()) {
                const QByteArray temporaryPath = pathOf(temporaryName);
                const int descriptor = openExisting(temporaryPath);
                if (descriptor == -1)
                    return;
                struct stat status { };
                // A live save holds its temporary file locked from its making to its end.
                const bool ended
                    = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && unheld(descriptor, LOCK_SH);
                ::close(descriptor);
                if (!ended)
                    return;
                // It ended before its rename: the name still holds the old bytes, or newer ones.
                ::unlink(temporaryPath.constData());
            }
            if (!oldName.isEmpty())
                removeOld(pathOf(oldName));
        }

        // Removes an old file's hidden name that no running save holds: a save ended before its
        // rename left a second name of the bytes the name still holds, or after it the old bytes,
        // which its success would have removed.
        static void removeOld(const QByteArray& path)
        {
            const int descriptor = openExisting(path);
            if (descriptor == -1)
                return;
            struct stat status { };
            const bool ended
                = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && unheld(descriptor, LOCK_EX);
            ::close(descriptor);
            if (ended)
                ::unlink(path.constData());
        }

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
        const QByteArray m_name;
        const QByteArray m_stem;
    };

    // The new bytes under a hidden name, removed unless they have been renamed into place.
    // Locked from its making to the save's end, so that no other save's clean-up removes it.
    class TemporaryFile {
    public:
        TemporaryFile(const HiddenNames& names, mode_t mode)
        {
            for (int attempt = 0; attempt < 16; ++attempt) {
                const QByteArray random = HiddenNames::freshRandom();
                const QByteArray path = names.pathOf(HiddenNames::temporary, random);
                const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
                if (descriptor == -1) {
                    m_error = errno;
                    if (m_error != EEXIST)
                        return;
                    continue;
                }
                // Another save's clean-up may have taken it between its making and the lock:
                // then it is that save's to remove, and this save takes another name.
                if (!lockedUnderItsName(descriptor, path)) {
                    ::close(descriptor);
                    continue;
                }
                m_descriptor = descriptor;
                m_lock = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
                m_path = path;
                m_random = random;
                return;
            }
        }
        ~TemporaryFile()
        {
            if (m_descriptor != -1)
                ::close(m_descriptor);
            if (!m_path.isEmpty())
                ::unlink(m_path.constData());
            if (m_lock != -1)
                ::close(m_lock);
        }
        TemporaryFile(const TemporaryFile&) = delete;
        TemporaryFile& operator=(const TemporaryFile&) = delete;

        int descriptor() const { return m_descriptor; }
        // Why the file could not be made, when it could not.
        int error() const { return m_error; }
        // The random part of its name, which the old file's hidden name shares.
        const QByteArray& random() const { return m_random; }

        std::optional<QString> write(const QByteArray& bytes) const
        {
            return writeAll(m_descriptor, bytes.constData(), bytes.size());
        }

        // Puts the written bytes on the disk and closes the file, or says why they are not there.
        std::optional<QString> landOnDisk()
        {
            if (dataSynced(m_descriptor) == -1)
                return systemReason(errno);
            // Some file systems (NFS among them) report a failed write only when the file is
            // closed; the lock stays with its second descriptor.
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
        // A file system without locks keeps the save unlocked, as it was before there were any.
        static bool lockedUnderItsName(int descriptor, const QByteArray& path)
        {
            if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                return false;
            struct stat opened { };
            struct stat named { };
            return ::fstat(descriptor, &opened) == 0 && ::lstat(path.constData(), &named) == 0
                && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
        }

        QByteArray m_path;
        QByteArray m_random;
        int m_descriptor = -1;
        int m_lock = -1;
        int m_error = EEXIST;
    };

    // The file a save replaces, held under a hidden name of its own until the folder has
    // confirmed the new one, so that it can be put back when the disk does not: a second name
    // where the file system makes one, a copy where it does not. The hidden name is locked while
    // the save runs, so that another save's clean-up leaves it alone. A new name has nothing to
    // hold, and putting back removes the unconfirmed file.
    class OldFile {
    public:
        OldFile(const HiddenNames& names, const QByteArray& random, const QByteArray& target, bool existed)
            : m_target(target)
            , m_existed(existed)
            , m_kept(names.nameOf(HiddenNames::kept, random))
            , m_keptPath(names.pathOf(m_kept))
        {
            if (!m_existed)
                return;
            const QByteArray name = names.nameOf(HiddenNames::old, random);
            const QByteArray path = names.pathOf(name);
            if (::link(m_target.constData(), path.constData()) != 0) {
                if (auto failure = copied(m_target, path)) {
                    m_notKept = *failure;
                    return;
                }
            }
            m_held = name;
            m_heldPath = path;
            // Shared: two saves' second names of one file are one file.
            m_lock = openExisting(path);
            if (m_lock != -1)
                ::flock(m_lock, LOCK_SH | LOCK_NB);
        }
        ~OldFile() { letGo(); }
        OldFile(const OldFile&) = delete;
        OldFile& operator=(const OldFile&) = delete;

        // A hidden name still held once the new file is confirmed is of no use; one that the
        // system refuses to remove is an ordinary leftover, which the next save removes.
        void letGo()
        {
            if (!m_heldPath.isEmpty())
                ::unlink(std::exchange(m_heldPath, QByteArray()).constData());
            if (m_lock != -1)
                ::close(std::exchange(m_lock, -1));
        }

        // Gives the name back to the old file, or to none when there was none, as far as a
        // disk that has just failed allows; returns the failure's reason, which names the
        // hidden file that keeps the old bytes when they cannot get their name back, or says
        // that they are lost when nothing could hold them.
        QString putBack(const QString& reason, const QString& folder)
        {
            if (!m_existed) {
                ::unlink(m_target.constData());
                return reason;
            }
            if (m_heldPath.isEmpty()) {
                return reason + QStringLiteral(". The name holds the new file, which the disk has not confirmed; the ")
                    + QStringLiteral("previous file could not be kept (") + m_notKept + QStringLiteral(").");
            }
            if (::rename(m_heldPath.constData(), m_target.constData()) == 0) {
                m_heldPath.clear();
                return reason;
            }
            const QString in = QStringLiteral(" in ") + QDir::toNativeSeparators(folder);
            // The name a message gives is one of its own, which no later clean-up removes; a disk
            // that refuses a rename may still make a second name or a copy.
            const QByteArray held = std::exchange(m_heldPath, QByteArray());
            bool kept = ::rename(held.constData(), m_keptPath.constData()) == 0;
            if (!kept && (::link(held.constData(), m_keptPath.constData()) == 0 || !copied(held, m_keptPath))) {
                ::unlink(held.constData());
                kept = true;
            }
            if (kept) {
                return reason + QStringLiteral(". The previous file is kept as the hidden file ")
                    + QFile::decodeName(m_kept) + in + QLatin1Char('.');
            }
            return reason + QStringLiteral(". The previous file is kept as the hidden file ")
                + QFile::decodeName(m_held) + in
                + QStringLiteral(" until the next save of this name, which removes it.");
        }

    private:
        // A copy of the old file, on the disk, with its permissions; or why there is none.
        static std::optional<QString> copied(const QByteArray& from, const QByteArray& to)
        {
            const int source = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
            if (source == -1)
                return systemReason(errno);
            struct stat status { };
            if (::fstat(source, &status) != 0) {
                const int error = errno;
                ::close(source);
                return systemReason(error);
            }
            const int copy = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (copy == -1) {
                const int error = errno;
                ::close(source);
                return systemReason(error);
            }
            std::optional<QString> failure;
            char buffer[64 * 1024];
            for (;;) {
                const ssize_t count = ::read(source, buffer, sizeof buffer);
                if (count == -1 && errno == EINTR)
                    continue;
                if (count == -1) {
                    failure = systemReason(errno);
                    break;
                }
                if (count == 0)
                    break;
                if ((failure = writeAll(copy, buffer, qsizetype(count))))
                    break;
            }
            ::close(source);
            if (!failure)
                FileAttributes::keep(copy, from, status);
            if (!failure && dataSynced(copy) == -1)
                failure = systemReason(errno);
            if (::close(copy) == -1 && !failure && errno != EINTR)
                failure = systemReason(errno);
            if (failure)
                ::unlink(to.constData());
            return failure;
        }

        const QByteArray m_target;
        const bool m_existed;
        const QByteArray m_kept;
        const QByteArray m_keptPath;
        QByteArray m_held;
        QByteArray m_heldPath;
        int m_lock = -1;
        QString m_notKept;
    };

} // namespace

std::optional<QString> save(const QString& path, const QByteArray& bytes, QString* notKept)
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
    const QString lost = replacing ? FileAttributes::keep(file.descriptor(), targetPath, old) : QString();
    if (auto failure = file.write(bytes))
        return failure;
    if (auto failure = file.landOnDisk())
        return failure;
    OldFile held(names, file.random(), targetPath, replacing);
    if (!file.renameTo(targetPath))
        return systemReason(errno);
    // The system cannot say whether the new name outlasts a power cut: no save, and the
    // folder as it was.
    if (auto failure = folder.landOnDisk())
        return held.putBack(*failure, target.absolutePath());
    // Before the clean-up, which would take this save's own lock for another save's.
    held.letGo();
    names.removeLeftovers();
    if (notKept)
        *notKept = lost;
    return std::nullopt;
}

} // namespace VarneloRecovery::WholeFile
