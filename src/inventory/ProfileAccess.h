#pragma once

// Small readers shared by the inventory's builders. The profile comes from an
// outside tool: anything of an unexpected JSON type reads as absent.
#include "inventory/MacInventoryLookups.h"
#include "utils/JsonLookups.h"

namespace VarneloRecovery::ProfileAccess {

inline const nlohmann::json& emptyObject()
{
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

using JsonLookups::member;
using JsonLookups::objectAt;

// The profile text under one key, empty when there is none.
inline QString textAt(const nlohmann::json& object, const char* key)
{
    return MacInventoryLookups::text(object, { QString::fromLatin1(key) }, QString());
}

} // namespace VarneloRecovery::ProfileAccess
