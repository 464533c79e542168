/*
 * Turns the JSON reply of a resolve into a decision, and later into the commit a press may send.
 * ResolveReply::read fills defaults for what the reply lacks, decidePreflight judges update or
 * create from it and makes a key, and planCommit lets the commit through just while a freshly
 * built key still equals that one. CommitPlan::body then builds the JSON from the plan's own
 * selection.
 */
#include "export/PreflightDecision.h"

#include "export/PreflightKey.h"
#include "gateway/MacCanonicalInventoryBuilder.h"
#include "gateway/RecoveryMessages.h"
#include "utils/JsonLookups.h"

namespace VarneloRecovery {

using nlohmann::json;

ResolveReply ResolveReply::read(const json& reply)
{
    using namespace JsonLookups;
    ResolveReply result;
    if (const auto status = stringAt(reply, "status"))
        result.status = *status;
    // A missing count reads as 0, the same as no match, so decidePreflight also asks for the
    // not-found status before it allows a create.
    result.matchCount = integerPartAt(reply, "match_count").value_or(0);
    result.requiresReview = booleanAt(reply, "requires_user_review").value_or(false);
    const json* unit = member(reply, "unit");
    // A reply without a unit, or with one that has no usable unit_id, leaves the id empty, which
    // rules out an update.
    result.unitId = unit ? integerPartAt(*unit, "unit_id") : std::nullopt;
    const json* policy = member(reply, "creation_policy");
    result.creationAllowed = policy && booleanAt(*policy, "creation_allowed").value_or(false);
    result.policyReason = policy ? stringAt(*policy, "reason") : std::nullopt;
    return result;
}

QString PreflightDecision::commitTitle() const
{
    // canUpdate can be true while the reply asks for review; testing ready() first keeps the
    // button from promising an update then.
    if (!ready())
        return QStringLiteral("Commit to Kelvane");
    return canUpdate ? QStringLiteral("Update Existing Unit") : QStringLiteral("Create New Unit");
}

QString PreflightDecision::statusText() const
{
    return RecoveryMessages::resolve(
        reply.status, reply.matchCount, reply.requiresReview, reply.unitId, reply.creationAllowed, reply.policyReason);
}

PreflightDecision decidePreflight(
    const InventorySnapshot& snapshot, const PreflightSelection& selection, const json& reply)
{
    PreflightDecision decision;
    decision.reply = ResolveReply::read(reply);
    const ResolveReply& read = decision.reply;
    // One match with its id is an update, no match a possible create, so the two can't both be
    // true; a count of 2 allows neither.
    decision.canUpdate = read.unitId && read.matchCount == 1;
    decision.canCreate = read.matchCount == 0 && RecoveryMessages::normalize(read.status) == QLatin1String("NOT_FOUND")
        && !read.unitId && read.creationAllowed && selection.categoryId;
    // A required review leaves the key empty whatever the match says, and so the commit stays
    // unarmed.
    if (!read.requiresReview && (decision.canUpdate || decision.canCreate))
        decision.key = preflightKey(snapshot, selection.lotId, selection.categoryId, selection.assetTag);
    return decision;
}

json CommitPlan::body(const InventorySnapshot& snapshot, std::optional<QUuid> submissionId) const
{
    return MacCanonicalInventoryBuilder::buildCommit(
        snapshot, selection.lotId, selection.categoryId, selection.assetTag, unitId, false, submissionId);
}

std::optional<CommitPlan> planCommit(const std::optional<QString>& armedKey, std::optional<std::int64_t> matchedUnitId,
    const InventorySnapshot& snapshot, const PreflightSelection& now)
{
    // The key is rebuilt from the present values, so a test state, lot, category or asset tag
    // changed since the preflight stops the commit until another one is made.
    if (!armedKey || *armedKey != preflightKey(snapshot, now.lotId, now.categoryId, now.assetTag))
        return std::nullopt;
    // An update can go without a category, as the matched unit exists already; a create can't.
    if (!matchedUnitId && !now.categoryId)
        return std::nullopt;
    return CommitPlan { now, matchedUnitId };
}

} // namespace VarneloRecovery
