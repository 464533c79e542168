#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace VarneloRecovery {

// A JSON number with a whole value within the signed 64-bit range (7.0 counts);
// booleans, fractions and values out of range give none.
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
        // 2^63 is exactly representable; the valid range is [-2^63, 2^63).
        constexpr double limit = 9223372036854775808.0;
        if (std::isfinite(d) && std::trunc(d) == d && d >= -limit && d < limit)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

} // namespace VarneloRecovery
