#include "sheets/MacUploadPayloadBuilder.h"

#include "GoldenFiles.h"
#include "StandInMac.h"
#include "inventory/MacInventoryService.h"
#include "records/RowIds.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <string_view>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using nlohmann::json;

namespace {

void expectGolden(const json& actual, const QString& name)
{
    expectGoldenFile(actual, QStringLiteral(VARNELO_FIXTURES_DIR "/golden/sheets/") + name);
}

InventorySnapshot scannedMacBookPro()
{
    StandInMac mac(QStringLiteral("macbook-pro-m1pro"));
    InventorySnapshot snapshot = MacInventoryService(mac.fixtureDir() + QStringLiteral("/root")).scanBlocking();
    // The scan stamps its own clock; 05:06 UTC is the evening before on the Pacific coast.
    snapshot.collectedAt = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    // Every test passed but the display, which a technician sent for review.
    std::vector<TestRowResult> rows = passedMacBookProTestRows();
    // Going through string_view compares the characters of the id, not the address of a literal.
    for (TestRowResult& row : rows)
        if (row.id == std::string_view(RowIds::display)) {
            row.state = DiagnosticState::review;
            row.detail = "One stuck pixel near the top edge.";
        }
    return withTestRows(snapshot, rows);
}

// A fixed offset of -28800 seconds without daylight saving: 05:06:07 UTC on 4 March becomes
// 21:06:07 on 3 March, so a payload dated in UTC would show the wrong day.
const QTimeZone pacificTime(-8 * 3600);

} // namespace

TEST(SheetsPayloadGolden, StandInMacBookProPayloadAndRows)
{
    const InventorySnapshot snapshot = scannedMacBookPro();

    UploadOperatorInput input;
    // Goes in with surrounding spaces and in lower case, so the golden file pins what the builder
    // makes of them.
    input.empId = QStringLiteral(" e123 ");
    input.projectId = QStringLiteral("Dell Refresh");
    input.duplicateAction = QStringLiteral("skip");
    input.assetTag = QStringLiteral("AT-100");
    input.techName = QStringLiteral("Sam Rivera");
    input.comments = QStringLiteral("Light scratches on the lid.");
    expectGolden(
        MacUploadPayloadBuilder::build(snapshot, input, pacificTime), QStringLiteral("macbook-pro-m1pro.payload.json"));

    // Leaves projectId and comments unset, so this golden file also pins how unset inputs come
    // out.
    UploadOperatorInput amazon;
    amazon.empId = QStringLiteral("amzn");
    amazon.duplicateAction = QStringLiteral("append");
    amazon.assetTag = QStringLiteral("AZ-5531");
    amazon.techName = QStringLiteral("Sam Rivera");
    amazon.fsnCode = QStringLiteral("FSN-88");
    amazon.sent = QStringLiteral("No");
    amazon.trackingNumber = QStringLiteral("1Z999AA10123456784");
    amazon.location = QStringLiteral("Bay 4");
    amazon.palletNumber = QStringLiteral("P-12");
    amazon.asinCode = QStringLiteral("B09JQL8KP9");
    amazon.issue = QStringLiteral("Customer return");
    amazon.workingOnIt = QStringLiteral("Sam");
    amazon.unitPasses = QStringLiteral("Yes");
    expectGolden(MacUploadPayloadBuilder::build(snapshot, amazon, pacificTime),
        QStringLiteral("macbook-pro-m1pro.amazon.payload.json"));
}
