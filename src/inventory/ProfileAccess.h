#pragma once

// Small readers shared by the inventory's builders. The profile comes from an
// outside tool: anything of an unexpected JSON type reads as absent.
#include "inventory/MacInventoryService.h"

namespace VarneloRecovery::ProfileAccess {

inline const nlohmann::json& emptyObject()
{
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

// The value under the key of an object, or null when the object is no object or lacks the key.
inline const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object() || key == nullptr)
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The value under the key when it is an object, else null.
inline const nlohmann::json* objectAt(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

// The profile text under one key, empty when there is none.
inline QString textAt(const nlohmann::json& object, const char* key)
{
    return MacInventoryService::text(object, {QString::fromLatin1(key)}, QString());
}

} // namespace VarneloRecovery::ProfileAccess
