/*
 * Checks how microphone recordings are named, held, measured and swept. The duration test builds
 * small MPEG-4 files in memory from nested boxes and passes them to movieDuration through a
 * buffer. The other tests work on real files: they point TMPDIR at a scratch folder, let
 * RecordingFile create or name recordings there, and put the variable back. TMPDIR and the current
 * folder belong to the whole process, so these tests must not run in parallel threads.
 */
#include "testwindows/RecordingFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

using namespace VarneloRecovery;

namespace {

// The size field is big-endian and counts its own four bytes and the four of the type, so a body
// of 5000 bytes is stored as 5008. The type is appended as a C string and must be exactly four
// characters, or the body would start at the wrong offset.
QByteArray box(const char* type, const QByteArray& body)
{
    QByteArray size(4, '\0');
    qToBigEndian<quint32>(quint32(body.size() + 8), size.data());
    return size + type + body;
}

// A movie header body: version, then times of 32 or 64 bits.
QByteArray movieHeader(int version, quint32 timescale, quint64 duration)
{
    // Version 1 widens three fields, creation time, modification time and duration, from 4 to 8
    // bytes, which makes its body 12 bytes longer. The timescale follows the version word and the
    // two times: 4 + 4 + 4 = 12 for version 0, and 4 + 8 + 8 = 20 for version 1.
    QByteArray body(version == 1 ? 112 : 100, '\0');
    body[0] = char(version);
    if (version == 1) {
        qToBigEndian<quint32>(timescale, body.data() + 20);
        qToBigEndian<quint64>(duration, body.data() + 24);
    } else {
        qToBigEndian<quint32>(timescale, body.data() + 12);
        qToBigEndian<quint32>(quint32(duration), body.data() + 16);
    }
    return body;
}

// The bytes are taken by value because QBuffer needs a non-const array that outlives it.
std::optional<double> durationOf(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return RecordingFile::movieDuration(buffer);
}

} // namespace

TEST(RecordingFile, ReadsTheDurationFromTheMovieHeaderOnly)
{
    const QByteArray type = box("ftyp", QByteArray("M4A \0\0\0\0", 8));
    const QByteArray media = box("mdat", QByteArray(5000, '\x55'));
    // A size field of 1 means that the real size follows the type as 64 bits. It counts the
    // 16-byte header too, so 3000 bytes of media give 3016.
    QByteArray largeMedia(16, '\0');
    qToBigEndian<quint32>(1, largeMedia.data());
    std::memcpy(largeMedia.data() + 4, "mdat", 4);
    qToBigEndian<quint64>(16 + 3000, largeMedia.data() + 8);
    largeMedia += QByteArray(3000, '\0');

    struct Case {
        const char* name;
        QByteArray file;
        std::optional<double> seconds;
    };
    // Seconds are duration divided by timescale: 220500 / 44100 is 5.0 and 990 / 1000 is 0.99.
    // Damaged or incomplete input must give no value instead of zero. Arrays with embedded zero
    // bytes are given an explicit length, since a plain C string would end at the first one.
    const Case cases[] = {
        { "header after the media, as a recorder writes it",
            type + media + box("moov", box("mvhd", movieHeader(0, 44100, 220500))), 5.0 },
        { "64-bit header and a 64-bit media size",
            type + largeMedia + box("moov", box("mvhd", movieHeader(1, 1000, 990))), 0.99 },
        { "other boxes before the movie header",
            type + box("moov", box("trak", {}) + box("mvhd", movieHeader(0, 1000, 1000))), 1.0 },
        { "no movie box: a recording cut off before its end", type + media, std::nullopt },
        { "a movie box without its header", type + box("moov", box("trak", {})), std::nullopt },
        { "a header cut short", type + box("moov", box("mvhd", movieHeader(0, 1000, 1000).left(10))), std::nullopt },
        { "no timescale", type + box("moov", box("mvhd", movieHeader(0, 0, 1000))), std::nullopt },
        { "unknown duration", type + box("moov", box("mvhd", movieHeader(0, 1000, 0xffffffffu))), std::nullopt },
        { "a box claiming more than the file", type + QByteArray("\x7f\xff\xff\xffmoov", 8), std::nullopt },
        { "a box claiming less than its header", type + QByteArray("\0\0\0\x04moov", 8), std::nullopt },
        { "not MPEG-4 at all", QByteArray("ID3\x03\0\0\0\0\0\0", 10), std::nullopt },
        { "empty", QByteArray(), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(durationOf(c.file), c.seconds) << c.name;
}

TEST(RecordingFile, NewLocationsAreFreshM4aFilesInTheTemporaryDirectory)
{
    QTemporaryDir temporary;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    // Only a name is produced here; the inspect() call below finds no file at it.
    const QString first = RecordingFile::newLocation();
    const QString second = RecordingFile::newLocation();
    qputenv("TMPDIR", saved);

    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).absolutePath(), QDir(temporary.path()).absolutePath());
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("orvek-varnelo-microphone-")));
    // The prefix has 25 characters, the UUID without braces 36 and the extension 4.
    EXPECT_EQ(QFileInfo(first).fileName().size(), 25 + 36 + 4);
    EXPECT_TRUE(first.endsWith(QStringLiteral(".m4a")));

    // A file that does not exist has no size and no duration.
    const RecordingFile::Facts missing = RecordingFile::inspect(first);
    EXPECT_EQ(missing.size, 0);
    EXPECT_FALSE(missing.durationSeconds);
}

TEST(RecordingFile, TheSweepDeletesOnlyThisProgramsRecordingsThatNoRunningInstanceHolds)
{
    QTemporaryDir temporary;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(temporary.isValid() && elsewhere.isValid());
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    // One in use: held, as a running instance holds its recording. The lock is on the
    // file, so this process's own sweep meets it as another instance's would.
    std::optional<RecordingFile::Held> inUse = RecordingFile::Held::create();
    // Two left by killed programs: the lock went with the process, the file stayed.
    QStringList left;
    for (const QByteArray& content : { QByteArray(), QByteArray("ftyp partial") }) {
        // Each pass ends by destroying its Held, which drops the lock but leaves the file. One
        // file is empty and one has content, so the sweep is seen to take both.
        std::optional<RecordingFile::Held> killed = RecordingFile::Held::create();
        ASSERT_TRUE(killed);
        QFile written(killed->path());
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.write(content);
        left << QFileInfo(killed->path()).fileName();
    }
    qputenv("TMPDIR", saved);
    ASSERT_TRUE(inUse);
    EXPECT_EQ(QFileInfo(inUse->path()).absolutePath(), QDir(temporary.path()).absolutePath());

    // What only looks like one of them stays.
    const QDir folder(temporary.path());
    const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    QStringList others = { QStringLiteral("orvek-varnelo-microphone-not-a-uuid.m4a"),
        QStringLiteral("orvek-varnelo-microphone-") + uuid + QStringLiteral(".m4a.partial"),
        QStringLiteral("orvek-varnelo-microphone-") + uuid + QStringLiteral(".wav"),
        QStringLiteral("other-") + uuid + QStringLiteral(".m4a") };
    // Each name breaks the pattern in one respect: no UUID, something after the extension, another
    // extension, another prefix.
    for (const QString& name : others) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // This name and the link's below fit the pattern completely, so only the kind of entry can
    // save them from the sweep.
    const QString folderLike = QStringLiteral("orvek-varnelo-microphone-1b4e28ba-2fa1-11d2-883f-0016d3cca427.m4a");
    ASSERT_TRUE(folder.mkdir(folderLike));
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("kept.m4a"));
    QFile(target).open(QIODevice::WriteOnly);
    const QString linkLike = QStringLiteral("orvek-varnelo-microphone-6fa459ea-ee8a-3ca4-894e-db77e160355e.m4a");
    ASSERT_TRUE(QFile::link(target, folder.filePath(linkLike)));
    others << folderLike << linkLike << QFileInfo(inUse->path()).fileName();

    // The two are the files left by the loop. The folder is passed in, so it does not matter that
    // TMPDIR has already been restored.
    EXPECT_EQ(RecordingFile::sweepStale(temporary.path()), 2);
    // Hidden and System widen the listing so that a stray entry, or a link whose target is gone,
    // would also show up. Both lists are then sorted the same way before they are compared.
    QStringList remaining = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    remaining.sort();
    others.sort();
    EXPECT_EQ(remaining, others);
    // The target lies outside the swept folder, so a deletion that followed the link would be
    // noticed only here.
    EXPECT_TRUE(QFileInfo::exists(target));

    // Once let go without being deleted, as a killed program lets go, the next sweep takes it.
    const QString released = inUse->path();
    // Destroying the Held is not the same as calling its remove(): the file outlives it, and the
    // path was copied beforehand to look for it.
    inUse.reset();
    EXPECT_TRUE(QFileInfo::exists(released));
    EXPECT_EQ(RecordingFile::sweepStale(temporary.path()), 1);
    EXPECT_FALSE(QFileInfo::exists(released));
}

TEST(RecordingFile, AHeldRecordingIsDeletedWithItsHold)
{
    QTemporaryDir temporary;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    std::optional<RecordingFile::Held> held = RecordingFile::Held::create();
    qputenv("TMPDIR", saved);
    ASSERT_TRUE(held);
    EXPECT_EQ(QFileInfo(held->path()).size(), 0);
    // Copied first, so that the check does not depend on what path() returns after remove().
    const QString path = held->path();
    held->remove();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// QDir::tempPath() is empty when TMPDIR names no folder, and an empty QDir is the current
// folder: recordings are made in the system's temporary folder then, and nothing in the
// current folder is swept.
TEST(RecordingFile, AMissingTmpdirNeitherRecordsInNorSweepsTheCurrentFolder)
{
    // The canonical path resolves links, as where /tmp is itself a link, and is empty if the
    // folder does not exist.
    const QString system = QDir(QStringLiteral(P_tmpdir)).canonicalPath();
    if (system.isEmpty())
        GTEST_SKIP() << "this machine has no " << P_tmpdir;
    QTemporaryDir here;
    ASSERT_TRUE(here.isValid());
    // This file fits the pattern and nobody holds it, so a sweep of the current folder would
    // delete it.
    const QString stale
        = QDir(here.path())
              .filePath(QStringLiteral("orvek-varnelo-microphone-0f8fad5b-d9cb-469f-a165-70867728950e.m4a"));
    ASSERT_TRUE(QFile(stale).open(QIODevice::WriteOnly));
    const QString savedCurrent = QDir::currentPath();
    const QByteArray savedTmpdir = qgetenv("TMPDIR");
    ASSERT_TRUE(QDir::setCurrent(here.path()));
    // The folder "gone" is never created, so TMPDIR names a path that does not exist.
    qputenv("TMPDIR", QFile::encodeName(QDir(here.path()).filePath(QStringLiteral("gone"))));

    std::optional<RecordingFile::Held> held = RecordingFile::Held::create();
    const int swept = RecordingFile::sweepStale(QDir::tempPath());

    // Both settings are restored before the ASSERT, which would leave the test at once on failure.
    // Leaving the scratch folder also comes before its removal at the end of the test.
    qputenv("TMPDIR", savedTmpdir);
    QDir::setCurrent(savedCurrent);
    ASSERT_TRUE(held);
    EXPECT_EQ(QFileInfo(held->path()).canonicalPath(), system);
    held->remove();
    EXPECT_EQ(swept, 0);
    // The old file is still there and is the only one: nothing was swept from the current folder
    // and no recording was made in it.
    EXPECT_EQ(QDir(here.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QFileInfo(stale).fileName() });
}
