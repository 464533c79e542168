/*
 * Checks how TemporaryFolder picks its folder when TMPDIR names one that is read-only, full or
 * missing, with the machine's own temporary folder as the expected substitute. A test prepares
 * such a folder, points the process at it through TmpdirAndCurrentFolder, then compares what
 * path() returns, what settle() warns of and what is left of TMPDIR. The environment and the
 * current folder belong to the whole process, so the checks must run while the guard lives and the
 * guard must go before the folders it names. An empty folder serves as the current one, so that a
 * file made there by mistake shows.
 */
#include "utils/TemporaryFolder.h"

#include "FakeGateway.h"
#include "SeenWarnings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

using namespace VarneloRecovery;

namespace {

// TMPDIR as given while this lives, and the current folder as given.
class TmpdirAndCurrentFolder {
public:
    // Both old values are read in the initializer list, before the body replaces them. The
    // optional keeps an unset TMPDIR apart from one set to nothing, so the destructor can unset it
    // again.
    TmpdirAndCurrentFolder(const QString& tmpdir, const QString& current)
        : m_savedTmpdir(qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt)
        , m_savedCurrent(QDir::currentPath())
    {
        qputenv("TMPDIR", QFile::encodeName(tmpdir));
        QDir::setCurrent(current);
    }
    ~TmpdirAndCurrentFolder()
    {
        // The tests declare this guard after their temporary folders, so it is destroyed first and
        // the process has left the current folder before QTemporaryDir removes it.
        QDir::setCurrent(m_savedCurrent);
        if (m_savedTmpdir)
            qputenv("TMPDIR", *m_savedTmpdir);
        else
            qunsetenv("TMPDIR");
    }
    TmpdirAndCurrentFolder(const TmpdirAndCurrentFolder&) = delete;
    TmpdirAndCurrentFolder& operator=(const TmpdirAndCurrentFolder&) = delete;

private:
    std::optional<QByteArray> m_savedTmpdir;
    QString m_savedCurrent;
};

// A folder that takes no new file while this lives: read-only, or full. Root is not refused by
// a folder's permissions, so root gets a small file system of its own instead (tmpfs).
class RefusingFolder {
public:
    enum Kind { readOnly, full };

    explicit RefusingFolder(Kind kind)
    {
        if (::geteuid() != 0) {
            if (kind == full) {
                m_failure = QStringLiteral("filling a folder's file system needs a file system of its own, and root");
                return;
            }
            ::chmod(path().toLocal8Bit().constData(), 0555);
            return;
        }
        // The small file system is mounted over the temporary folder, so path() stays the same
        // whichever way the folder was made. When the mount fails, ran() has already filled
        // m_failure and m_mounted stays false, so nothing is unmounted later.
        const QString options = kind == readOnly ? QStringLiteral("ro,size=1m") : QStringLiteral("size=64k");
        if (!ran(QStringLiteral("mount"),
                { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options, QStringLiteral("tmpfs"),
                    path() }))
            return;
        m_mounted = true;
        if (kind == full) {
            // Filled to its last page, as a full disk is.
            QFile filler(QDir(path()).filePath(QStringLiteral("filler")));
            // The flush makes each block reach the file system: without it QFile could take a
            // block into its buffer and report 4096 bytes written although no room was left. With
            // 64 KiB and 4 KiB blocks, at most 16 rounds succeed before one fails and ends the
            // loop.
            if (filler.open(QIODevice::WriteOnly))
                while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) { }
        }
    }
    ~RefusingFolder()
    {
        // This body runs before m_folder's own destructor, which could not remove a folder that is
        // still a mount point.
        if (m_mounted)
            ran(QStringLiteral("umount"), { path() });
        ::chmod(path().toLocal8Bit().constData(), 0700);
    }
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;

    QString path() const { return m_folder.path(); }
    // Why it could not be made; empty when it was.
    const QString& failure() const { return m_failure; }

private:
    bool ran(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        // Error output is merged in because command line tools write their complaints there, and
        // readAll() below reads only the standard channel.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        m_failure = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }

    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_failure;
};

} // namespace

// A TMPDIR that names a folder in which no file can be made (read-only, or full) is named once,
// with the reason, and the system's folder takes its place.
TEST(TemporaryFolder, ATmpdirThatTakesNoFilesIsNamedOnceAndTheSystemsFolderUsed)
{
    // The canonical path has its links resolved, so a system folder that is itself a link still
    // compares equal. It is empty when the folder does not exist.
    const QString system = QDir(QStringLiteral(P_tmpdir)).canonicalPath();
    ASSERT_FALSE(system.isEmpty()) << "this machine has no " << P_tmpdir;
    QTemporaryDir here;
    ASSERT_TRUE(here.isValid());
    for (const auto& [kind, name, reason] : { std::tuple { RefusingFolder::readOnly, "read-only", "" },
             std::tuple { RefusingFolder::full, "full", "No space left on device" } }) {
        SCOPED_TRACE(name);
        const RefusingFolder refusing(kind);
        // A read-only folder that could not be made fails the test, while a full one is reported
        // and passed over.
        if (!refusing.failure().isEmpty()) {
            // Only root can fill a file system of its own.
            ASSERT_EQ(kind, RefusingFolder::full) << refusing.failure().toStdString();
            std::fprintf(stderr, "The full folder is not tried: %s\n", qUtf8Printable(refusing.failure()));
            continue;
        }
        const TmpdirAndCurrentFolder environment(refusing.path(), here.path());
        QStringList settleWarnings;
        {
            const Testing::SeenWarnings warnings;
            // The second call must add no message: the count of one below covers both calls.
            TemporaryFolder::settle();
            TemporaryFolder::settle();
            settleWarnings = warnings.messages();
        }
        EXPECT_FALSE(qEnvironmentVariableIsSet("TMPDIR"));
        ASSERT_EQ(settleWarnings.size(), 1) << settleWarnings.join(QLatin1Char('\n')).toStdString();
        const QString said = settleWarnings.first();
        EXPECT_TRUE(said.contains(refusing.path())) << said.toStdString();
        EXPECT_TRUE(said.contains(system)) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(reason))) << said.toStdString();
        EXPECT_EQ(TemporaryFolder::path(), system);
        EXPECT_EQ(QDir(here.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}

TEST(TemporaryFolder, AMissingTmpdirFallsBackToTheSystemsFolderAndNamesItOnce)
{
    const QString system = QDir(QStringLiteral(P_tmpdir)).canonicalPath();
    if (system.isEmpty())
        GTEST_SKIP() << "this machine has no " << P_tmpdir;
    QTemporaryDir here;
    QTemporaryDir named;
    ASSERT_TRUE(here.isValid() && named.isValid());
    // The name lies inside the current folder but is not created, so the listing at the end would
    // also show a save that made the missing folder.
    const QString missing = QDir(here.path()).filePath(QStringLiteral("gone"));
    {
        // First the opposite case: a TMPDIR that exists is used, not the system's folder. The
        // block ends this guard before the next one saves and replaces the same variable.
        const TmpdirAndCurrentFolder environment(named.path(), here.path());
        EXPECT_EQ(TemporaryFolder::path(), QDir(named.path()).canonicalPath());
    }
    const TmpdirAndCurrentFolder environment(missing, here.path());
    // settle() has not run yet in this test, so path() has to fall back by itself while TMPDIR
    // still names the missing folder.
    EXPECT_EQ(TemporaryFolder::path(), system);
    {
        const Testing::FakeGateway gateway; // makes its certificates in a temporary folder
        EXPECT_EQ(QFileInfo(QString::fromStdString(gateway.folder())).canonicalPath(), system);
    }

    QStringList settleWarnings;
    {
        const Testing::SeenWarnings warnings;
        TemporaryFolder::settle();
        TemporaryFolder::settle();
        settleWarnings = warnings.messages();
    }
    EXPECT_FALSE(qEnvironmentVariableIsSet("TMPDIR")); // for Qt, the C++ library and child processes
    ASSERT_EQ(settleWarnings.size(), 1) << settleWarnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(settleWarnings.first().contains(missing)) << settleWarnings.first().toStdString();
    EXPECT_TRUE(settleWarnings.first().contains(system)) << settleWarnings.first().toStdString();
    // Qt reads TMPDIR itself here, without asking TemporaryFolder, so this holds only if the
    // variable is really gone from the environment.
    EXPECT_EQ(QDir::tempPath(), system);

    // Nothing was made in the current folder.
    EXPECT_EQ(QDir(here.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList());
}
