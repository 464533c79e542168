#pragma once

#include "records/InventoryRecords.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace VarneloRecovery {

// Fingerprint of what a commit would send and of every test state at the moment of a
// preflight: serial | lot | category | asset tag | id=State;… . Nothing is trimmed or
// escaped; a key is only ever compared with another key built the same way.
QString preflightKey(const InventorySnapshot& snapshot, std::int64_t lotId, std::optional<std::int64_t> categoryId,
    const QString& assetTag);

} // namespace VarneloRecovery
