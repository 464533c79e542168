#pragma once

#include <QString>

#include <optional>

class QIODevice;

namespace VarneloRecovery::RecordingFile {

// Every microphone recording's file name starts so.
inline const QString namePrefix = QStringLiteral("orvek-varnelo-microphone-");

// A fresh location in the temporary directory: the prefix, a new UUID and ".m4a".
QString newLocation();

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
