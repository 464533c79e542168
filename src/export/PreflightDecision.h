#pragma once

#include "records/InventoryRecords.h"

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

// What a resolve reply means for the commit, and what a commit press would send.
// Pure: no window, no request, nothing thrown.
namespace VarneloRecovery {

// The export window's choices that go into a resolve body and into the commit after it.
struct PreflightSelection {
    std::int64_t lotId = 0;
    std::optional<std::int64_t> categoryId;
    QString assetTag; // as typed, untrimmed

    bool operator==(const PreflightSelection&) const = default;
};

// The keys of a resolve reply the window reads; a value of another JSON type counts as absent.
struct ResolveReply {
    QString status = QStringLiteral("unknown");
    std::int64_t matchCount = 0; // a fraction is cut to its whole part
    bool requiresReview = false;
    std::optional<std::int64_t> unitId;
    bool creationAllowed = false; // true only for the boolean true
    std::optional<QString> policyReason;

    static ResolveReply read(const nlohmann::json& reply);
};

struct PreflightDecision {
    ResolveReply reply;
    bool canUpdate = false;
    bool canCreate = false;
    // The key that arms the commit; present exactly when the unit is ready to commit.
    std::optional<QString> key;

    bool ready() const { return key.has_value(); }
    // "Update Existing Unit", "Create New Unit", or "Commit to Kelvane" when not ready.
    QString commitTitle() const;
    // The Kelvane status line: the catalogue's wording of the reply as the server sent it.
    QString statusText() const;
};

// `selection` is what the resolve body was built from: the key and "can create" follow it.
PreflightDecision decidePreflight(
    const InventorySnapshot& snapshot, const PreflightSelection& selection, const nlohmann::json& reply);

struct CommitPlan {
    PreflightSelection selection;
    std::optional<std::int64_t> unitId; // an update when present

    bool isUpdate() const { return unitId.has_value(); }
    // A missing submission id is a fresh random one; the caller resends the same bytes on retries.
    nlohmann::json body(const InventorySnapshot& snapshot, std::optional<QUuid> submissionId = std::nullopt) const;
};

// The commit a press may make with the snapshot and selection of the moment: none when no key is
// armed, when the key they make differs from it, or when there is neither a matched unit nor a category.
std::optional<CommitPlan> planCommit(const std::optional<QString>& armedKey, std::optional<std::int64_t> matchedUnitId,
    const InventorySnapshot& snapshot, const PreflightSelection& now);

} // namespace VarneloRecovery
