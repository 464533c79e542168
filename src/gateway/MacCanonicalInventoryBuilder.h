#pragma once

#include "records/InventoryRecords.h"

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

// Turns one inventory snapshot into the canonical unit record, schema
// "varnelo-unit-v1", and the resolve and commit bodies built on top of it.
// Values are found by section key and value label only; nothing here throws.
namespace VarneloRecovery::MacCanonicalInventoryBuilder {

// The record. `overrideUsed` only reaches "diagnostics"; every caller leaves it false.
nlohmann::json build(const InventorySnapshot& snapshot, bool overrideUsed = false);

// The record plus the preflight's selection keys.
nlohmann::json buildResolveBody(const InventorySnapshot& snapshot, std::int64_t lotId,
    std::optional<std::int64_t> unitCategoryConfigValueId, const QString& assetTag);

// The record plus the commit's selection keys. A missing submission id is a fresh
// random one; the caller keeps the body and resends it unchanged on retries.
nlohmann::json buildCommit(const InventorySnapshot& snapshot, std::int64_t lotId,
    std::optional<std::int64_t> unitCategoryConfigValueId, const QString& assetTag, std::optional<std::int64_t> unitId,
    bool confirmDuplicateMatchCreation, std::optional<QUuid> submissionId = std::nullopt);

} // namespace VarneloRecovery::MacCanonicalInventoryBuilder
