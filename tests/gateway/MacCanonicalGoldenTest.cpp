#include "gateway/MacCanonicalInventoryBuilder.h"

#include "GoldenFiles.h"
#include "MacBookProSnapshot.h"
#include "StandInMac.h"
#include "gateway/BuildSettings.h"
#include "inventory/MacInventoryService.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTimeZone>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using nlohmann::json;

namespace {

const QUuid fixedSubmissionId(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

QString goldenPath(const QString& name) { return QStringLiteral(VARNELO_FIXTURES_DIR "/golden/canonical/") + name; }

void expectGolden(json actual, const QString& name)
{
    // The version comes from the build setting; the files hold the default one.
    EXPECT_EQ(actual["tool_version"], BuildSettings::version().toStdString());
    // The version is overwritten only after the check above, so it is still tested while the
    // golden files hold for a build with another version. The JSON was passed by value, so the
    // caller's copy keeps its own.
    actual["tool_version"] = "0.1.0";
    Testing::expectGoldenFile(actual, goldenPath(name));
}

InventorySnapshot scanned(const char* model)
{
    StandInMac mac(QString::fromUtf8(model));
    InventorySnapshot snapshot = MacInventoryService(mac.fixtureDir() + QStringLiteral("/root")).scanBlocking();
    // The scan stamps its own clock; the record must not depend on when the test ran.
    snapshot.collectedAt = QDateTime(QDate(2025, 3, 4), QTime(15, 6, 7), QTimeZone::utc());
    return snapshot;
}

} // namespace

TEST(CanonicalGolden, StandInMacBookProRecordAndBodies)
{
    // The test rows are added after the scan, and all three bodies then share this one snapshot.
    const InventorySnapshot snapshot = withTestRows(scanned("macbook-pro-m1pro"), passedMacBookProTestRows());
    expectGolden(MacCanonicalInventoryBuilder::build(snapshot), QStringLiteral("macbook-pro-m1pro.record.json"));
    expectGolden(MacCanonicalInventoryBuilder::buildResolveBody(snapshot, 42, 7, QStringLiteral("AT-100")),
        QStringLiteral("macbook-pro-m1pro.resolve.json"));
    // With no unit id this is the creation form, which carries category 7 and drops the asset tag
    // although one is passed.
    expectGolden(MacCanonicalInventoryBuilder::buildCommit(
                     snapshot, 42, 7, QStringLiteral("AT-100"), std::nullopt, false, fixedSubmissionId),
        QStringLiteral("macbook-pro-m1pro.commit.json"));
}

TEST(CanonicalGolden, StandInIntelMacMiniRecord)
{
    // The scan's own readiness diagnostics, as the local report of an untested desktop would carry them.
    expectGolden(
        MacCanonicalInventoryBuilder::build(scanned("macmini-intel")), QStringLiteral("macmini-intel.record.json"));
}

TEST(CanonicalGolden, HandMadeMacBookProRecordAndBodies)
{
    const InventorySnapshot snapshot = macBookProSnapshot();
    expectGolden(
        MacCanonicalInventoryBuilder::build(snapshot), QStringLiteral("handmade-macbook-pro-m1pro.record.json"));
    expectGolden(MacCanonicalInventoryBuilder::buildResolveBody(snapshot, 42, 7, QStringLiteral("AT-100")),
        QStringLiteral("handmade-macbook-pro-m1pro.resolve.json"));
    // Unit id 815 makes this the update form, so this file covers the branch that the scanned
    // MacBook Pro's commit does not.
    expectGolden(MacCanonicalInventoryBuilder::buildCommit(
                     snapshot, 42, 7, QStringLiteral("AT-100"), 815, false, fixedSubmissionId),
        QStringLiteral("handmade-macbook-pro-m1pro.commit.json"));
}
