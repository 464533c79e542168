/*
 * Makes, holds and sweeps up recording files, and reads the length of an MPEG-4 file. Owner and
 * sweep meet in an exclusive flock on an open descriptor: Held keeps it from create() until it
 * closes the descriptor, and sweepStale() deletes only what it can lock at once. Closing without
 * remove() leaves an unlocked file, which a later sweep may take. The length comes from walking
 * boxes: boxAt() checks one header, findBox() steps from box to box, and movieDuration() goes from
 * "moov" into "mvhd".
 */
#include "testwindows/RecordingFile.h"

#include "utils/SystemMessages.h"
#include "utils/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <QtEndian>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VarneloRecovery::RecordingFile {

namespace {

    struct Box {
        QByteArray type;
        qint64 bodyStart = 0;
        qint64 end = 0;
    };

    // The box that starts at `at` and ends by `limit`; none when its header is cut
    // short or its size does not fit.
    std::optional<Box> boxAt(QIODevice& file, qint64 at, qint64 limit)
    {
        // Also rules out a negative remainder, so the casts of limit - at to unsigned below are
        // sound.
        if (limit - at < 8 || !file.seek(at))
            return std::nullopt;
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return std::nullopt;
        quint64 size = qFromBigEndian<quint32>(header.constData());
        qint64 headerSize = 8;
        // A 32-bit size of 1 means that the real size follows in 64 bits, making the header 16
        // bytes; 0 means that the box runs to the limit.
        if (size == 1) {
            const QByteArray large = file.read(8);
            if (large.size() != 8)
                return std::nullopt;
            size = qFromBigEndian<quint64>(large.constData());
            headerSize = 16;
        } else if (size == 0) {
            size = quint64(limit - at);
        }
        // A size counts its own header. The lower bound makes findBox() move on by at least 8
        // bytes a step, so it ends; the upper one keeps the sum below from overflowing. A box at
        // 24 with size 100 has its body at 32 and its end at 124.
        if (size < quint64(headerSize) || size > quint64(limit - at))
            return std::nullopt;
        return Box { header.mid(4, 4), at + headerSize, at + qint64(size) };
    }

    std::optional<Box> findBox(QIODevice& file, qint64 from, qint64 limit, const char* type)
    {
        qint64 at = from;
        while (std::optional<Box> box = boxAt(file, at, limit)) {
            if (box->type == type)
                return box;
            at = box->end;
        }
        return std::nullopt;
    }

} // namespace

QString newLocation()
{
    const QString folder = TemporaryFolder::path();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(
        namePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".m4a"));
}

Held::Held(QString path, int descriptor)
    : m_path(std::move(path))
    , m_descriptor(descriptor)
{
}

// The lock belongs to the open descriptor, so it moves along unbroken. The -1 left behind keeps
// the other object from closing it.
Held::Held(Held&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

Held& Held::operator=(Held&& other) noexcept
{
    // Assigning to itself would otherwise close the very descriptor it has to keep.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_path = std::move(other.m_path);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

Held::~Held()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void Held::remove()
{
    // After a move or an earlier remove() there is nothing held, and no file is touched.
    if (m_descriptor < 0)
        return;
    // Deleted while still locked, so no sweep can get hold of it in between. The exchange then
    // keeps the destructor from closing the descriptor a second time.
    QFile::remove(m_path);
    ::close(std::exchange(m_descriptor, -1));
}

namespace {

    // Inode numbers are unique only within one device, so both have to match.
    bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

    // Made nameless, held, then given its name: no moment exists in which it is
    // there but free. Not every file system can make nameless files.
    int createHeldNameless(const QByteArray& path)
    {
#ifdef O_TMPFILE
        // O_TMPFILE takes a folder, not a file name. It has to be the target's own folder, as a
        // hard link cannot cross file systems.
        const QByteArray dir = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
        const int descriptor = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return -1;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor);
        // The lock comes before the name. linkat follows the /proc link to the open file, and
        // fails if the name already exists.
        if (::flock(descriptor, LOCK_EX) == 0
            && ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0)
            return descriptor;
        ::close(descriptor);
#else
        Q_UNUSED(path);
#endif
        return -1;
    }

    // Made, then held. Should a sweep have taken it in between, the name no longer leads
    // to the held file, and -1 says to try a fresh name.
    int createThenHold(const QByteArray& path, int* error)
    {
        // O_EXCL refuses a name that exists, even as a symbolic link, so no other file is ever
        // opened here.
        const int descriptor = ::open(path.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            *error = errno;
            return -1;
        }
        struct stat held = {};
        struct stat named = {};
        // This lock waits: if a sweep holds the file, it has usually deleted it by the time it
        // lets go, and lstat then finds no such name.
        if (::flock(descriptor, LOCK_EX) == 0 && ::fstat(descriptor, &held) == 0
            && ::lstat(path.constData(), &named) == 0 && sameFile(held, named))
            return descriptor;
        *error = errno;
        ::close(descriptor);
        return -1;
    }

} // namespace

std::optional<Held> Held::create(QString* reason)
{
    int error = 0;
    // Each attempt takes a new UUID, so a name lost to a sweep or already in use is not tried
    // again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString path = newLocation();
        if (path.isEmpty()) {
            if (reason)
                *reason = QStringLiteral("There is no temporary folder to record in.");
            return std::nullopt;
        }
        const QByteArray name = QFile::encodeName(path);
        // The nameless way reports no error of its own; the reason given at the end comes from
        // createThenHold().
        int descriptor = createHeldNameless(name);
        if (descriptor < 0)
            descriptor = createThenHold(name, &error);
        if (descriptor >= 0)
            return Held(path, descriptor);
    }
    if (reason)
        *reason = error ? systemReason(error) : QStringLiteral("The recording file could not be made.");
    return std::nullopt;
}

int sweepStale(const QString& dir)
{
    if (dir.isEmpty())
        return 0; // QDir would read it as the current folder
    static const QRegularExpression ownName(QStringLiteral("^") + QRegularExpression::escape(namePrefix)
        + QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\.m4a$"));
    const QDir folder(dir);
    int removed = 0;
    for (const QString& entry :
        folder.entryList({ namePrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System)) {
        if (!ownName.match(entry).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(entry));
        struct stat seen = {};
        // lstat does not follow symbolic links, so a link is turned away here instead of being
        // judged by its target.
        if (::lstat(path.constData(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != ::getuid())
            continue;
        // O_NOFOLLOW refuses a link put there since the lstat, and O_NONBLOCK keeps a pipe put
        // there from blocking the open.
        const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        // A running instance holds its files; one that got the lock first keeps the file
        // held while it is deleted, and only when the name still leads to it.
        struct stat opened = {};
        struct stat named = {};
        // The order matters: first that the opened file is the one examined, then the lock without
        // waiting, then the name once more, since it may have changed before the lock was won.
        if (::fstat(descriptor, &opened) == 0 && sameFile(opened, seen) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0
            && ::lstat(path.constData(), &named) == 0 && sameFile(named, opened) && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(descriptor);
    }
    return removed;
}

std::optional<double> movieDuration(QIODevice& file)
{
    const qint64 size = file.size();
    const std::optional<Box> movie = findBox(file, 0, size, "moov");
    if (!movie)
        return std::nullopt;
    const std::optional<Box> header = findBox(file, movie->bodyStart, movie->end, "mvhd");
    if (!header || !file.seek(header->bodyStart))
        return std::nullopt;
    // 32 bytes reach the end of the version 1 duration (24 + 8); version 0 needs only 20 (16 + 4).
    const QByteArray body = file.read(std::min<qint64>(header->end - header->bodyStart, 32));
    if (body.isEmpty())
        return std::nullopt;
    // Version 0: 32-bit times, timescale at 12, duration at 16; version 1: 64-bit
    // times, timescale at 20, duration at 24.
    const char version = body.at(0);
    quint32 timescale = 0;
    quint64 duration = 0;
    if (version == 0 && body.size() >= 20) {
        timescale = qFromBigEndian<quint32>(body.constData() + 12);
        duration = qFromBigEndian<quint32>(body.constData() + 16);
        // All bits set stands for an unknown duration, not a very long one; version 1 has the same
        // mark in 64 bits.
        if (duration == 0xffffffffu)
            return std::nullopt;
    } else if (version == 1 && body.size() >= 32) {
        timescale = qFromBigEndian<quint32>(body.constData() + 20);
        duration = qFromBigEndian<quint64>(body.constData() + 24);
        if (duration == ~quint64(0))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (timescale == 0)
        return std::nullopt;
    // The timescale is in units per second: a duration of 220500 at 44100 gives 5 seconds.
    return double(duration) / double(timescale);
}

Facts inspect(const QString& path)
{
    Facts facts;
    const QFileInfo info(path);
    facts.size = info.exists() ? info.size() : 0;
    QFile file(path);
    // A file that cannot be opened still reports its size, with no duration.
    if (file.open(QIODevice::ReadOnly))
        facts.durationSeconds = movieDuration(file);
    return facts;
}

} // namespace VarneloRecovery::RecordingFile
