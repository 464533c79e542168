#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// The rules for numbers read from outside: a value is used only when it is finite and,
// where a whole number is wanted, within the signed 64-bit range. Anything else counts
// as absent; nothing here throws.
namespace VarneloRecovery {

// 2^63, the first double past the signed 64-bit range (exact as a double, as is -2^63,
// the lowest value within it).
inline constexpr double int64Bound = 9223372036854775808.0;

// A double that converts to qint64 without overflow once its fraction is dropped.
inline bool fitsInt64(double value) { return std::isfinite(value) && value >= -int64Bound && value < int64Bound; }

// A number whose value is whole (7.0 counts) and within range; fractions, booleans,
// text and values out of range give none.
inline std::optional<qint64> wholeNumber(const nlohmann::json& value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(u);
        return std::nullopt;
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (fitsInt64(d) && std::trunc(d) == d)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

// The whole part of a number (7.9 gives 7, -7.9 gives -7) when within range; booleans,
// text and values out of range give none.
inline std::optional<qint64> integerPart(const nlohmann::json& value)
{
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        return fitsInt64(d) ? std::optional<qint64>(static_cast<qint64>(d)) : std::nullopt;
    }
    return wholeNumber(value);
}

// A number as a finite double (integers beyond 2^53 rounded); booleans, text, NaN and
// infinities give none.
inline std::optional<double> finiteNumber(const nlohmann::json& value)
{
    if (!value.is_number())
        return std::nullopt;
    const double d = value.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// False when the tree holds a NaN or an infinity, which JSON text cannot carry. Walks
// the tree with its own stack, however deep it is.
inline bool allNumbersFinite(const nlohmann::json& tree)
{
    std::vector<const nlohmann::json*> pending { &tree };
    while (!pending.empty()) {
        const nlohmann::json* value = pending.back();
        pending.pop_back();
        if (value->is_number_float() && !std::isfinite(value->get<double>()))
            return false;
        if (value->is_structured())
            for (const auto& child : *value)
                pending.push_back(&child);
    }
    return true;
}

} // namespace VarneloRecovery
