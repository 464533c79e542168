#include "utils/WholeFile.h"

#include "export/LocalDiagnosticReport.h"
#include "usb/USBPortScanService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace VarneloRecovery;

namespace {

// A real full disk: a 64 KiB tmpfs mounted over a temporary folder for the test's
// length. Mounting needs root (CAP_SYS_ADMIN); elsewhere the test is skipped.
class SmallDisk {
public:
    SmallDisk() { m_mounted = ::mount("tmpfs", path().toLocal8Bit().constData(), "tmpfs", 0, "size=64k") == 0; }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(path().toLocal8Bit().constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

    // Takes up every free byte.
    void fill() const
    {
        QFile filler(filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) > 0) { }
    }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
};

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

TEST(WholeFile, OnAFullDiskTheRealReasonAndTheOldFileKept)
{
    using Save = std::function<std::optional<QString>(const QString&, const QByteArray&)>;
    const std::pair<const char*, Save> savers[] = {
        { "local report", LocalDiagnosticReport::write },
        { "USB evidence", USBPortScanService::writeEvidenceFile },
    };
    struct Case {
        const char* name;
        bool fillFirst;
        qsizetype bytes;
    };
    const Case cases[] = {
        { "larger than the free space", false, 256 * 1024 }, // runs out part-way
        { "a few bytes on a disk already full", true, 10 }, // a buffered write fails only at close
    };
    // The system's words, in English as the rest of the program, whatever the machine's language.
    const QString noSpace = QStringLiteral("No space left on device");
    for (const auto& [saverName, save] : savers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(saverName) + ", " + c.name);
            SmallDisk disk;
            if (!disk.mounted())
                GTEST_SKIP() << "mounting a small tmpfs needs root";
            const QString path = disk.filePath(QStringLiteral("saved.json"));
            ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);
            if (c.fillFirst)
                disk.fill();

            EXPECT_EQ(save(path, QByteArray(c.bytes, 'x')).value_or(QStringLiteral("saved")).toStdString(),
                noSpace.toStdString());
            EXPECT_EQ(contentOf(path).toStdString(), "old");
            QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
            left.removeAll(QStringLiteral("filler"));
            EXPECT_EQ(left, QStringList { QStringLiteral("saved.json") });
        }
    }
}

TEST(WholeFile, ANameAsLongAsTheDiskTakesIsSavedAndALongerOneSaysSo)
{
    QTemporaryDir folder;
    const long nameMax = ::pathconf(QFile::encodeName(folder.path()).constData(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 20);
    const int longest = int(nameMax);
    struct Case {
        const char* name;
        QString fileName;
        std::optional<QString> failure;
    };
    const Case cases[] = {
        { "as long as the disk takes", QString(longest, QLatin1Char('n')), std::nullopt },
        { "in characters of two bytes", QString(longest / 2, QChar(0x00E9)), std::nullopt },
        { "in characters of four bytes", QString::fromUcs4(std::u32string(longest / 4, U'\U0001F4BE').c_str()),
            std::nullopt },
        // The system's words, in English as the rest of the program, whatever the machine's language.
        { "one byte longer", QString(longest + 1, QLatin1Char('n')), QStringLiteral("File name too long") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(c.fileName);
        // A new name, then replaced.
        for (const char* bytes : { "first", "second" }) {
            EXPECT_EQ(WholeFile::save(path, bytes).value_or(QStringLiteral("saved")).toStdString(),
                c.failure.value_or(QStringLiteral("saved")).toStdString());
        }
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, c.failure ? QStringList() : QStringList { c.fileName });
        if (!c.failure) {
            EXPECT_EQ(contentOf(path).toStdString(), "second");
            ASSERT_TRUE(QFile::remove(path));
        }
    }
}

TEST(WholeFile, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheFileCreationMask)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.json"));
    const QByteArray encoded = QFile::encodeName(path);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto mode = [&] {
        struct stat status { };
        return ::stat(encoded.constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(07777);
    };

    ASSERT_EQ(WholeFile::save(path, "new"), std::nullopt);
    EXPECT_EQ(mode(), 0666 & ~mask);
    for (const mode_t kept : { 0640, 0604, 0400 }) {
        ASSERT_EQ(::chmod(encoded.constData(), kept), 0);
        ASSERT_EQ(WholeFile::save(path, "replaced"), std::nullopt);
        EXPECT_EQ(mode(), kept);
    }
}
