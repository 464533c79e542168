#include "testwindows/RecordingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>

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
        if (limit - at < 8 || !file.seek(at))
            return std::nullopt;
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return std::nullopt;
        quint64 size = qFromBigEndian<quint32>(header.constData());
        qint64 headerSize = 8;
        if (size == 1) {
            const QByteArray large = file.read(8);
            if (large.size() != 8)
                return std::nullopt;
            size = qFromBigEndian<quint64>(large.constData());
            headerSize = 16;
        } else if (size == 0) {
            size = quint64(limit - at);
        }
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
    return QDir(QDir::tempPath())
        .filePath(namePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".m4a"));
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
    return double(duration) / double(timescale);
}

Facts inspect(const QString& path)
{
    Facts facts;
    const QFileInfo info(path);
    facts.size = info.exists() ? info.size() : 0;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        facts.durationSeconds = movieDuration(file);
    return facts;
}

} // namespace VarneloRecovery::RecordingFile
