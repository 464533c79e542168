#include "export/PreflightDecision.h"

#include "export/PreflightKey.h"
#include "gateway/MacCanonicalInventoryBuilder.h"
#include "gateway/RecoveryMessages.h"

#include <cmath>
#include <limits>

namespace VarneloRecovery {

using nlohmann::json;

namespace {

const json& member(const json& object, const char* key)
{
    static const json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// The number's integer value, a fraction cut towards zero; out of the int64 range counts as absent.
std::optional<std::int64_t> integerValue(const json& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::int64_t(number);
        return std::nullopt;
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        if (std::isfinite(number) && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return std::int64_t(number);
    }
    return std::nullopt;
}

std::optional<QString> textValue(const json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

bool isTrue(const json& value) { return value.is_boolean() && value.get<bool>(); }

} // namespace

ResolveReply ResolveReply::read(const json& reply)
{
    ResolveReply result;
    if (const auto status = textValue(member(reply, "status")))
        result.status = *status;
    result.matchCount = integerValue(member(reply, "match_count")).value_or(0);
    result.requiresReview = isTrue(member(reply, "requires_user_review"));
    result.unitId = integerValue(member(member(reply, "unit"), "unit_id"));
    const json& policy = member(reply, "creation_policy");
    result.creationAllowed = isTrue(member(policy, "creation_allowed"));
    result.policyReason = textValue(member(policy, "reason"));
    return result;
}

QString PreflightDecision::commitTitle() const
{
    if (!ready())
        return QStringLiteral("Commit to Kelvane");
    return canUpdate ? QStringLiteral("Update Existing Unit") : QStringLiteral("Create New Unit");
}

QString PreflightDecision::statusText() const
{
    return RecoveryMessages::resolve(reply.status, reply.matchCount, reply.requiresReview, reply.unitId,
                                     reply.creationAllowed, reply.policyReason);
}

PreflightDecision decidePreflight(const InventorySnapshot& snapshot, const PreflightSelection& selection,
                                  const json& reply)
{
    PreflightDecision decision;
    decision.reply = ResolveReply::read(reply);
    const ResolveReply& read = decision.reply;
    decision.canUpdate = read.unitId && read.matchCount == 1;
    decision.canCreate = read.matchCount == 0 && RecoveryMessages::normalize(read.status) == QLatin1String("NOT_FOUND")
                         && !read.unitId && read.creationAllowed && selection.categoryId;
    if (!read.requiresReview && (decision.canUpdate || decision.canCreate))
        decision.key = preflightKey(snapshot, selection.lotId, selection.categoryId, selection.assetTag);
    return decision;
}

json CommitPlan::body(const InventorySnapshot& snapshot, std::optional<QUuid> submissionId) const
{
    return MacCanonicalInventoryBuilder::buildCommit(snapshot, selection.lotId, selection.categoryId,
                                                     selection.assetTag, unitId, false, submissionId);
}

std::optional<CommitPlan> planCommit(const std::optional<QString>& armedKey, std::optional<std::int64_t> matchedUnitId,
                                     const InventorySnapshot& snapshot, const PreflightSelection& now)
{
    if (!armedKey || *armedKey != preflightKey(snapshot, now.lotId, now.categoryId, now.assetTag))
        return std::nullopt;
    if (!matchedUnitId && !now.categoryId)
        return std::nullopt;
    return CommitPlan{now, matchedUnitId};
}

} // namespace VarneloRecovery
