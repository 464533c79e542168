/*
 * Checks which keys the resolve and commit bodies add to the canonical record, and that they leave
 * the record's own entries as they were. A fixed snapshot goes through buildResolveBody or
 * buildCommit, then added() splits the body against a fresh build() of the same snapshot,
 * comparing the shared keys and returning the rest. The cases vary category, asset tag, unit id
 * and confirmation, because these decide which keys appear. The last test lets the builder choose
 * the submission id, while the other commit tests pass a fixed one.
 */
#include "gateway/MacCanonicalInventoryBuilder.h"

#include "SnapshotTable.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QRegularExpression>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;
using nlohmann::json;

namespace {

// A known id makes whole commit bodies comparable. The bodies must carry it in lower case and
// without the braces.
const QUuid fixedId(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));

// Serial and UUID are parameters so that a test can put placeholders or blanks in their place. The
// one serial appears in the bodies twice, as unit_serial_number and bios_serial_number.
InventorySnapshot identified(
    const char* serial = "FVFXC2MFQ6L4", const char* uuid = "2B05150B-FA33-45BD-90F0-3369BF908E3E")
{
    return snapshotOf(
        { { "identity",
            { { "Manufacturer", "Apple" }, { "Model", "MacBook Pro" }, { "Model identifier", "MacBookPro18,3" },
                { "Serial number", serial }, { "System UUID", uuid } } } },
        QStringLiteral("MacBook Pro A2442"));
}

// The keys a body adds beside the record's own.
json added(const json& body, const InventorySnapshot& snapshot)
{
    json extra = json::object();
    const json record = MacCanonicalInventoryBuilder::build(snapshot);
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (!record.contains(it.key()))
            extra[it.key()] = it.value();
        else
            EXPECT_EQ(it.value(), record[it.key()]) << it.key();
    }
    // The loop sees only keys the body has, so a record key that went missing would pass it. The
    // sizes catch that: with a record of 11 keys and 6 added ones, a body that lost one record key
    // has 16 entries instead of 17.
    EXPECT_EQ(body.size(), record.size() + extra.size());
    return extra;
}

} // namespace

TEST(CanonicalBodies, ResolveBodyKeys)
{
    const auto snapshot = identified();
    // The asset tag is trimmed, and one that is blank after trimming leaves its key out. A
    // category of 0 is still sent, because an empty optional, not zero, means that there is none.
    const struct {
        std::optional<std::int64_t> category;
        const char* assetTag;
        const char* expected;
    } cases[] = {
        { 7, "AT-100", R"({"lot_id": 42, "unit_category_config_value_id": 7, "asset_tag": "AT-100",
                          "unit_serial_number": "FVFXC2MFQ6L4", "bios_serial_number": "FVFXC2MFQ6L4",
                          "system_uuid": "2B05150B-FA33-45BD-90F0-3369BF908E3E"})" },
        { std::nullopt, "  AT-100\n", R"({"lot_id": 42, "asset_tag": "AT-100",
                          "unit_serial_number": "FVFXC2MFQ6L4", "bios_serial_number": "FVFXC2MFQ6L4",
                          "system_uuid": "2B05150B-FA33-45BD-90F0-3369BF908E3E"})" },
        { 0, " \t ", R"({"lot_id": 42, "unit_category_config_value_id": 0,
                          "unit_serial_number": "FVFXC2MFQ6L4", "bios_serial_number": "FVFXC2MFQ6L4",
                          "system_uuid": "2B05150B-FA33-45BD-90F0-3369BF908E3E"})" },
    };
    for (const auto& c : cases) {
        const json body
            = MacCanonicalInventoryBuilder::buildResolveBody(snapshot, 42, c.category, QString::fromUtf8(c.assetTag));
        EXPECT_EQ(added(body, snapshot), json::parse(c.expected)) << body.dump();
        EXPECT_EQ(body["diagnostics"]["override_used"], false);
    }
}

TEST(CanonicalBodies, CommitBodyKeys)
{
    const auto snapshot = identified();
    const json identity = json::parse(R"({"unit_serial_number": "FVFXC2MFQ6L4", "bios_serial_number": "FVFXC2MFQ6L4",
                                          "system_uuid": "2B05150B-FA33-45BD-90F0-3369BF908E3E",
                                          "submission_id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "lot_id": 42})");
    // The unit id chooses between creation and update by being set, not by its value: the last
    // case passes 0 and still gets an update body.
    const struct {
        std::optional<std::int64_t> category;
        const char* assetTag;
        std::optional<std::int64_t> unitId;
        bool confirm;
        const char* expected; // besides the identity keys above
    } cases[] = {
        // A creation carries the category, never the asset tag.
        { 7, "AT-100", std::nullopt, false,
            R"({"unit_category_config_value_id": 7, "confirm_duplicate_match_creation": false})" },
        { std::nullopt, "AT-100", std::nullopt, true, R"({"confirm_duplicate_match_creation": true})" },
        // An update carries the unit and the asset tag, never the category.
        { 7, "AT-100", 815, false,
            R"({"unit_id": 815, "asset_tag": "AT-100", "confirm_duplicate_match_creation": false})" },
        { 7, "   ", 815, false, R"({"unit_id": 815, "confirm_duplicate_match_creation": false})" },
        { std::nullopt, " AT-7 ", 0, true,
            R"({"unit_id": 0, "asset_tag": "AT-7", "confirm_duplicate_match_creation": true})" },
    };
    for (const auto& c : cases) {
        const json body = MacCanonicalInventoryBuilder::buildCommit(
            snapshot, 42, c.category, QString::fromUtf8(c.assetTag), c.unitId, c.confirm, fixedId);
        json expected = identity;
        expected.update(json::parse(c.expected));
        EXPECT_EQ(added(body, snapshot), expected) << body.dump();
        // Confirming a duplicate match is separate from overriding diagnostics, so this stays
        // false in the cases where confirm is true.
        EXPECT_EQ(body["diagnostics"]["override_used"], false);
        EXPECT_TRUE(body["confirm_duplicate_match_creation"].is_boolean());
    }
}

TEST(CanonicalBodies, MissingIdentityLeavesTheSerialKeysOut)
{
    // Three ways to have no identity: a placeholder with a blank UUID, a placeholder in other case
    // with spaces around it, and a section keyed "Identity", which the exact lookup of "identity"
    // does not find.
    for (const auto& snapshot : { identified("Not reported", "  "), identified(" cannot calculate ", ""),
             snapshotOf({ { "Identity", { { "Serial number", "X1" } } } }) }) {
        const json resolve = MacCanonicalInventoryBuilder::buildResolveBody(snapshot, 1, std::nullopt, QString());
        EXPECT_EQ(added(resolve, snapshot), (json { { "lot_id", 1 } }));
        const json commit = MacCanonicalInventoryBuilder::buildCommit(
            snapshot, 1, std::nullopt, QString(), std::nullopt, false, fixedId);
        EXPECT_EQ(added(commit, snapshot),
            (json { { "lot_id", 1 }, { "submission_id", "6f9619ff-8b86-d011-b42d-00c04fc964ff" },
                { "confirm_duplicate_match_creation", false } }));
    }
}

TEST(CanonicalBodies, EachCommitGetsAFreshLowerCaseSubmissionId)
{
    const auto snapshot = identified();
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QStringList ids;
    for (int i = 0; i < 2; ++i) {
        // Without the last argument the builder makes its own id. Everything else is the same in
        // both rounds, so only that id can tell the two submissions apart.
        const json body
            = MacCanonicalInventoryBuilder::buildCommit(snapshot, 42, 7, QStringLiteral("AT-100"), std::nullopt, false);
        const QString id = QString::fromStdString(body["submission_id"].get<std::string>());
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        EXPECT_EQ(QUuid(id).version(), QUuid::Random);
        ids.append(id);
    }
    EXPECT_NE(ids[0], ids[1]);
}
