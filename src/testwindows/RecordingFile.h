#pragma once

#include <QString>

#include <optional>

class QIODevice;

namespace VarneloRecovery::RecordingFile {

// Every microphone recording's file name starts so.
inline const QString namePrefix = QStringLiteral("orvek-varnelo-microphone-");

// A fresh location in the temporary folder (TemporaryFolder::path()): the prefix, a new
// UUID and ".m4a"; empty when there is no temporary folder.
QString newLocation();

// A recording file of this program that is in use: an advisory lock (flock) is held on
// it for as long as this lives, which tells every instance's sweep to leave it alone.
// The lock goes with the process, however that ends. Move-only.
class Held {
public:
    Held(Held&& other) noexcept;
    Held& operator=(Held&& other) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Lets go of the file and leaves it where it is.
    ~Held();

    const QString& path() const { return m_path; }
    // Deletes the file, then lets go of it.
    void remove();

    // Makes an empty file at a fresh location (newLocation()) and holds it. It appears
    // under its name already held, so no sweep can take it for stale. None, with the
    // system's reason, when it cannot be made.
    static std::optional<Held> create(QString* reason = nullptr);

private:
    Held(QString path, int descriptor);

    QString m_path;
    int m_descriptor = -1;
};

// Deletes this program's recording files in `dir` that no running instance holds: left
// by a program that was killed or crashed while it had one. Only regular files of this
// user whose whole name is the prefix, a UUID and ".m4a" are looked at; what cannot be
// looked at is left; an empty `dir` is no folder. Returns how many were deleted.
int sweepStale(const QString& dir);

struct Facts {
    qint64 size = 0;
    // None when the file holds no readable movie header.
    std::optional<double> durationSeconds;
};

// The file's size (0 when it does not exist) and the duration its MPEG-4 movie
// header declares.
Facts inspect(const QString& path);

// The duration, in seconds, that the movie header ("moov"/"mvhd") of an MPEG-4
// file declares; none when there is no such header or it is malformed. Reads
// only box headers and the movie header, whatever the size of the media data.
std::optional<double> movieDuration(QIODevice& file);

} // namespace VarneloRecovery::RecordingFile
