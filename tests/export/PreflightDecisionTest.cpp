/*
 * Checks the rules between a resolve reply and the commit that may follow it, with no window and
 * no gateway. A table feeds reply texts to decidePreflight with the selection they answer, and
 * compares the permissions, title, status line and key that come out. Later tests hand such a key
 * to planCommit with a changed selection or snapshot, and turn plans into JSON bodies. Both sides
 * of a key comparison start from equal snapshots, so a mismatch comes from the value a row
 * changed.
 */
#include "export/PreflightDecision.h"

#include "SnapshotTable.h"
#include "export/PreflightKey.h"
#include "records/RowIds.h"

#include <gtest/gtest.h>

namespace VarneloRecovery {
namespace {

    using nlohmann::json;
    using Testing::item;

    // Has to give equal values on every call, since the expected key is built from a second call.
    // The keyboard row must stay first and passed: a later test changes diagnostics[0] to make the
    // key differ.
    InventorySnapshot mac()
    {
        InventorySnapshot snapshot = Testing::snapshotOf({ { "identity", { { "Serial number", "C02XK0ABJGH5" } } } });
        snapshot.serial = QStringLiteral("C02XK0ABJGH5");
        snapshot.diagnostics
            = { item(RowIds::keyboard, DiagnosticState::pass), item(RowIds::camera, DiagnosticState::notApplicable) };
        return snapshot;
    }

    const PreflightSelection withCategory { 3, 11, QStringLiteral("AT-7") };
    const PreflightSelection withoutCategory { 3, std::nullopt, QString() };

    // The flags and the title are separate claims. A reply can allow an update and still leave the
    // decision not ready: the row with requires_user_review expects canUpdate true under the title
    // of an unready decision.
    struct DecisionRow {
        const char* name;
        PreflightSelection sent;
        const char* reply;
        bool canUpdate;
        bool canCreate;
        const char* title; // "Commit to Kelvane" when not ready
        const char* status;
    };

    // Some values are read less literally than they look. The status "not found" counts as
    // NOT_FOUND, a count of 1.9 is cut to 1 and a unit id of 8.2 to 8. The strings "0", "77" and
    // "true" have the wrong type and count as absent, while a reason given as text replaces the
    // general advice. Creation needs a category in the selection and no unit id in the reply: with
    // unit 4 the status line still speaks of permission, yet canCreate is false.
    const DecisionRow decisionRows[] = {
        { "update", withoutCategory, R"({"status":"MATCHED","match_count":1,"unit":{"unit_id":77}})", true, false,
            "Update Existing Unit", "Existing Kelvane unit #77 matched. Review its details before updating." },
        { "create", withCategory,
            R"({"status":"not found","match_count":0,"creation_policy":{"creation_allowed":true}})", false, true,
            "Create New Unit",
            "New unit: no inventory record matched this serial in the selected lot. Creation is permitted after "
            "diagnostics and confirmation." },
        { "createNeedsTheCategorySent", withoutCategory,
            R"({"status":"NOT_FOUND","match_count":0,"creation_policy":{"creation_allowed":true}})", false, false,
            "Commit to Kelvane",
            "New unit: no inventory record matched this serial in the selected lot. Creation is permitted after "
            "diagnostics and confirmation." },
        { "reviewRequested", withCategory,
            R"({"status":"MATCHED","match_count":1,"requires_user_review":true,"unit":{"unit_id":77}})", true, false,
            "Commit to Kelvane",
            "Multiple or uncertain inventory matches were found. Review the existing records before creating or "
            "updating a unit." },
        { "twoMatches", withCategory, R"({"status":"MATCHED","match_count":2,"unit":{"unit_id":5}})", false, false,
            "Commit to Kelvane",
            "Multiple or uncertain inventory matches were found. Review the existing records before creating or "
            "updating a unit." },
        { "fractionalCountIsCut", withoutCategory, R"({"status":"MATCHED","match_count":1.9,"unit":{"unit_id":8.2}})",
            true, false, "Update Existing Unit",
            "Existing Kelvane unit #8 matched. Review its details before updating." },
        { "wrongTypesCountAsAbsent", withCategory,
            R"({"status":"NOT_FOUND","match_count":"0","unit":{"unit_id":"77"},)"
            R"("creation_policy":{"creation_allowed":"true","reason":"Lot is closed for intake."}})",
            false, false, "Commit to Kelvane",
            "No inventory match was found, and Kelvane has not authorized creating a unit here. Lot is closed for "
            "intake." },
        { "createWithAUnitId", withCategory,
            R"({"status":"NOT_FOUND","match_count":0,"unit":{"unit_id":4},"creation_policy":{"creation_allowed":true}})",
            false, false, "Commit to Kelvane",
            "New unit: no inventory record matched this serial in the selected lot. Creation is permitted after "
            "diagnostics and confirmation." },
        { "emptyReply", withCategory, "{}", false, false, "Commit to Kelvane",
            "No inventory match was found, and Kelvane has not authorized creating a unit here. Verify the lot, "
            "category, and access permissions." },
        { "notAnObject", withCategory, "[1]", false, false, "Commit to Kelvane",
            "No inventory match was found, and Kelvane has not authorized creating a unit here. Verify the lot, "
            "category, and access permissions." },
    };

    class PreflightDecisions : public ::testing::TestWithParam<DecisionRow> { };

    TEST_P(PreflightDecisions, DecideFromTheValuesSent)
    {
        const DecisionRow& row = GetParam();
        const PreflightDecision decision = decidePreflight(mac(), row.sent, json::parse(row.reply));
        EXPECT_EQ(decision.canUpdate, row.canUpdate);
        EXPECT_EQ(decision.canCreate, row.canCreate);
        EXPECT_EQ(decision.commitTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(decision.statusText(), QString::fromUtf8(row.status));
        const bool ready = QString::fromUtf8(row.title) != QLatin1String("Commit to Kelvane");
        // An ASSERT, because the dereference below must not be reached when a row expects a key
        // and the decision is not ready.
        ASSERT_EQ(decision.ready(), ready);
        if (ready) {
            EXPECT_EQ(*decision.key, preflightKey(mac(), row.sent.lotId, row.sent.categoryId, row.sent.assetTag));
        }
    }

    // Row names become part of the test names, where GoogleTest takes only letters, digits and
    // underscores and wants each name once. Keep blanks out of them.
    INSTANTIATE_TEST_SUITE_P(Replies, PreflightDecisions, ::testing::ValuesIn(decisionRows),
        [](const auto& info) { return std::string(info.param.name); });

    TEST(PreflightDecision, ReadsTheReplyDefaults)
    {
        // The unit is an array where an object is expected, and the reason is a number. Both must
        // read as absent without an exception, like the fields that are missing.
        const ResolveReply read = ResolveReply::read(json::parse(R"({"unit":[],"creation_policy":{"reason":7}})"));
        EXPECT_EQ(read.status, QStringLiteral("unknown"));
        EXPECT_EQ(read.matchCount, 0);
        EXPECT_FALSE(read.requiresReview);
        EXPECT_EQ(read.unitId, std::nullopt);
        EXPECT_FALSE(read.creationAllowed);
        EXPECT_EQ(read.policyReason, std::nullopt);
        EXPECT_EQ(ResolveReply::read(json::parse(R"({"match_count":1e300})")).matchCount, 0); // out of range
    }

    TEST(PreflightDecision, ACommitSendsOnlyWhatWasResolved)
    {
        const InventorySnapshot resolved = mac();
        // The optional is dereferenced unchecked, so reply and selection must make a ready
        // decision. With withoutCategory in this place there would be no key to read.
        const QString key = *decidePreflight(resolved, withCategory,
            json::parse(R"({"status":"NOT_FOUND","match_count":0,)"
                        R"("creation_policy":{"creation_allowed":true}})"))
                                 .key;
        InventorySnapshot retested = resolved;
        retested.diagnostics[0].state = DiagnosticState::review;

        struct Row {
            const char* name;
            std::optional<QString> armed;
            std::optional<std::int64_t> unitId;
            InventorySnapshot snapshot;
            PreflightSelection now;
            bool commits;
        };
        // No row has a unit id, so the one plan expected is a creation. The blank after AT-7 is
        // enough to refuse a commit, because the key takes the tag untrimmed.
        const Row rows[] = {
            { "unchanged", key, std::nullopt, resolved, withCategory, true },
            { "no preflight", std::nullopt, std::nullopt, resolved, withCategory, false },
            { "other category", key, std::nullopt, resolved, { 3, 12, QStringLiteral("AT-7") }, false },
            { "other lot", key, std::nullopt, resolved, { 4, 11, QStringLiteral("AT-7") }, false },
            { "asset tag with a blank", key, std::nullopt, resolved, { 3, 11, QStringLiteral("AT-7 ") }, false },
            { "a test changed", key, std::nullopt, retested, withCategory, false },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const std::optional<CommitPlan> plan = planCommit(row.armed, row.unitId, row.snapshot, row.now);
            ASSERT_EQ(plan.has_value(), row.commits);
            if (plan) {
                EXPECT_EQ(plan->selection, withCategory);
                EXPECT_FALSE(plan->isUpdate());
            }
        }

        // An update needs its matched unit; without one and without a category nothing is sent.
        const QString updateKey = preflightKey(resolved, 3, std::nullopt, QString());
        // The key matches in both calls, so the unit id alone decides: none gives no plan, 77
        // gives one.
        EXPECT_FALSE(planCommit(updateKey, std::nullopt, resolved, withoutCategory).has_value());
        ASSERT_TRUE(planCommit(updateKey, 77, resolved, withoutCategory).has_value());
    }

    TEST(PreflightDecision, CommitBodiesOfAnUpdateAndACreation)
    {
        const QUuid id = QUuid::fromString(QStringLiteral("{8D3C1F52-6A0B-4E57-9C1D-2B7E5A4F9E01}"));
        // The plan holds category 11 as well as unit 77. The unit id makes it an update, so the
        // category stays out of the body; the blanks around the tag are cut.
        const json update = CommitPlan { { 3, 11, QStringLiteral(" AT-7 ") }, 77 }.body(mac(), id);
        EXPECT_EQ(update["unit_id"], 77);
        EXPECT_EQ(update["asset_tag"], "AT-7");
        EXPECT_EQ(update["lot_id"], 3);
        EXPECT_FALSE(update.contains("unit_category_config_value_id"));
        EXPECT_EQ(update["submission_id"], "8d3c1f52-6a0b-4e57-9c1d-2b7e5a4f9e01");
        EXPECT_EQ(update["confirm_duplicate_match_creation"], false);

        const json creation = CommitPlan { { 3, 11, QStringLiteral("AT-7") }, std::nullopt }.body(mac());
        EXPECT_EQ(creation["unit_category_config_value_id"], 11);
        EXPECT_FALSE(creation.contains("unit_id"));
        EXPECT_FALSE(creation.contains("asset_tag"));
        // An equal plan gets another submission id when none is passed in. A retry of the same
        // submission therefore has to resend the body already built, not call body() again.
        const json again = CommitPlan { { 3, 11, QStringLiteral("AT-7") }, std::nullopt }.body(mac());
        EXPECT_NE(creation["submission_id"], again["submission_id"]);
    }

} // namespace
} // namespace VarneloRecovery
