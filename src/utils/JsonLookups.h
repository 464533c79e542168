#pragma once

#include "utils/JsonNumbers.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Lenient reading of outside JSON: a missing key, a container that is not an object or
// a value of another type all read as absent. Nothing here throws.
namespace VarneloRecovery::JsonLookups {

// The value under the key, or null when the object is no object or lacks the key.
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

// The text under the key, as it stands.
inline std::optional<QString> stringAt(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string&>());
}

// true or false under the key; no other value counts.
inline std::optional<bool> booleanAt(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// A whole number within the signed 64-bit range under the key (see wholeNumber).
inline std::optional<qint64> wholeNumberAt(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = member(object, key);
    return value ? wholeNumber(*value) : std::nullopt;
}

// The whole part of a number within the signed 64-bit range under the key (see integerPart).
inline std::optional<qint64> integerPartAt(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = member(object, key);
    return value ? integerPart(*value) : std::nullopt;
}

} // namespace VarneloRecovery::JsonLookups
