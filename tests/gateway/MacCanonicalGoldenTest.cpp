#include "gateway/MacCanonicalInventoryBuilder.h"

#include "MacBookProSnapshot.h"
#include "gateway/BuildSettings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using nlohmann::json;

namespace {

const QUuid fixedSubmissionId(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

QString goldenPath(const QString& name)
{
    return QStringLiteral(VARNELO_FIXTURES_DIR "/golden/canonical/") + name;
}

// Compares with the checked-in file. VARNELO_UPDATE_GOLDEN=1 rewrites the file instead;
// review the diff before committing it.
void expectGolden(json actual, const QString& name)
{
    // The version comes from the build setting; the files hold the default one.
    EXPECT_EQ(actual["tool_version"], BuildSettings::version().toStdString());
    actual["tool_version"] = "0.1.0";

    const QString path = goldenPath(name);
    if (qEnvironmentVariableIntValue("VARNELO_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        out.write(QByteArray::fromStdString(actual.dump(2) + "\n"));
        return;
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    const json expected = json::parse(in.readAll().toStdString());
    EXPECT_EQ(actual, expected) << name.toStdString() << " differs: " << json::diff(expected, actual).dump(2);
}

} // namespace

TEST(CanonicalGolden, HandMadeMacBookProRecordAndBodies)
{
    const InventorySnapshot snapshot = macBookProSnapshot();
    expectGolden(MacCanonicalInventoryBuilder::build(snapshot), QStringLiteral("handmade-macbook-pro-m1pro.record.json"));
    expectGolden(MacCanonicalInventoryBuilder::buildResolveBody(snapshot, 42, 7, QStringLiteral("AT-100")),
                 QStringLiteral("handmade-macbook-pro-m1pro.resolve.json"));
    expectGolden(MacCanonicalInventoryBuilder::buildCommit(snapshot, 42, 7, QStringLiteral("AT-100"), 815, false,
                                                           fixedSubmissionId),
                 QStringLiteral("handmade-macbook-pro-m1pro.commit.json"));
}
