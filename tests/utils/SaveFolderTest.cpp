/*
 * Checks which folder a save dialog is offered: the one last saved into while it exists, else the
 * documents folder, else home. The fixture points HOME and XDG_CONFIG_HOME into a temporary
 * folder, so the user's own folders and settings play no part. The remembered folder outlives a
 * fixture, so it is forgotten before and after each test.
 */
#include "utils/SaveFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace VarneloRecovery;

namespace {

// A home folder of the test's own, with the desktop's folder settings below it.
class SaveFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        setEnv("HOME", home.path());
        setEnv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")));
        SaveFolder::forget();
    }
    void TearDown() override
    {
        SaveFolder::forget();
        // A variable that was not set before is removed again, not left empty.
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    void setEnv(const char* name, const QString& value)
    {
        // The old value must be read before it is overwritten. Set each name once per test:
        // TearDown restores in order, so a second entry, holding the test's own value, would win.
        saved.push_back({ name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt });
        qputenv(name, value.toLocal8Bit());
    }
    QString makeFolder(const QString& relative) const
    {
        // mkpath creates missing parents too, as "units/intake" needs.
        EXPECT_TRUE(QDir(home.path()).mkpath(relative));
        return home.filePath(relative);
    }

    QTemporaryDir home;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
};

TEST_F(SaveFolderTest, StartsInHomeWithoutDocumentsThenInDocuments)
{
    // The home folder is still empty here, so there is no Documents to prefer.
    EXPECT_EQ(SaveFolder::start(), home.path());
    EXPECT_EQ(SaveFolder::proposedPath(QStringLiteral("report.json")), home.filePath(QStringLiteral("report.json")));

    const QString documents = makeFolder(QStringLiteral("Documents"));
    EXPECT_EQ(SaveFolder::start(), documents);
    EXPECT_EQ(SaveFolder::proposedPath(QStringLiteral("Orvek-Varnelo-Not reported.json")),
        documents + QStringLiteral("/Orvek-Varnelo-Not reported.json"));
}

TEST_F(SaveFolderTest, TheDesktopsOwnDocumentsFolderCounts)
{
    makeFolder(QStringLiteral(".config"));
    const QString papers = makeFolder(QStringLiteral("Papers"));
    QFile dirs(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // Closing flushes the buffered line to disk before start() looks for the setting.
    dirs.close();
    EXPECT_EQ(SaveFolder::start(), papers);
}

TEST_F(SaveFolderTest, TheFolderLastSavedIntoComesFirstWhileItExists)
{
    const QString documents = makeFolder(QStringLiteral("Documents"));
    const QString chosen = makeFolder(QStringLiteral("units/intake"));
    // No such file is created: only the folder of the path has to exist.
    SaveFolder::saved(chosen + QStringLiteral("/Orvek-USB-Test-1700000000.json"));
    EXPECT_EQ(SaveFolder::start(), chosen);
    EXPECT_EQ(SaveFolder::proposedPath(QStringLiteral("b.json")), chosen + QStringLiteral("/b.json"));

    // Removed since: the dialog starts where it would have without it.
    ASSERT_TRUE(QDir(chosen).removeRecursively());
    EXPECT_EQ(SaveFolder::start(), documents);

    // Home differs from Documents, so the last check would fail if forget() left the saved folder
    // in place.
    SaveFolder::saved(home.filePath(QStringLiteral("a.json")));
    SaveFolder::forget();
    EXPECT_EQ(SaveFolder::start(), documents);
}

} // namespace
