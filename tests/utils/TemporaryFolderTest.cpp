#include "utils/TemporaryFolder.h"

#include "FakeGateway.h"
#include "SeenWarnings.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

using namespace VarneloRecovery;

namespace {

// TMPDIR as given while this lives, and the current folder as given.
class TmpdirAndCurrentFolder {
public:
    TmpdirAndCurrentFolder(const QString& tmpdir, const QString& current)
        : m_savedTmpdir(qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt)
        , m_savedCurrent(QDir::currentPath())
    {
        qputenv("TMPDIR", QFile::encodeName(tmpdir));
        QDir::setCurrent(current);
    }
    ~TmpdirAndCurrentFolder()
    {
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

} // namespace

TEST(TemporaryFolder, AMissingTmpdirFallsBackToTheSystemsFolderAndNamesItOnce)
{
    const QString system = QDir(QStringLiteral(P_tmpdir)).canonicalPath();
    if (system.isEmpty())
        GTEST_SKIP() << "this machine has no " << P_tmpdir;
    QTemporaryDir here;
    QTemporaryDir named;
    ASSERT_TRUE(here.isValid() && named.isValid());
    const QString missing = QDir(here.path()).filePath(QStringLiteral("gone"));
    {
        const TmpdirAndCurrentFolder environment(named.path(), here.path());
        EXPECT_EQ(TemporaryFolder::path(), QDir(named.path()).canonicalPath());
    }
    const TmpdirAndCurrentFolder environment(missing, here.path());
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
    EXPECT_EQ(QDir::tempPath(), system);

    // Nothing was made in the current folder.
    EXPECT_EQ(QDir(here.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList());
}
