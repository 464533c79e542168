/*
 * Checks the rules that turn a JSON value into a number, mostly at the edges of the 64-bit range.
 * The first test puts one table of values to the three conversions, then tries the range check on
 * both sides of each bound. The second looks for a number that is not finite, under very deep
 * nesting and in ordinary objects.
 */
#include "utils/JsonNumbers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace VarneloRecovery;
using json = nlohmann::json;

TEST(JsonNumbers, EachRuleOverTheSameValues)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        json value;
        std::optional<qint64> whole;
        std::optional<qint64> integerPart;
        std::optional<double> finite;
    };
    // The largest qint64, 2^63 - 1, has no exact double, so its finite value rounds up to 2^63.
    // The smallest, -2^63, is exact and passes as a real too.
    const Row rows[] = {
        { 7, 7, 7, 7.0 },
        { -7, -7, -7, -7.0 },
        { 7.0, 7, 7, 7.0 },
        { 7.9, std::nullopt, 7, 7.9 },
        { -7.9, std::nullopt, -7, -7.9 },
        { json::parse("9223372036854775807"), max, max, 9223372036854775807.0 },
        { json::parse("9223372036854775808"), std::nullopt, std::nullopt, int64Bound },
        { json::parse("-9223372036854775808"), min, min, -int64Bound },
        { int64Bound, std::nullopt, std::nullopt, int64Bound }, // 2^63 as a real: one past the range
        { -int64Bound, min, min, -int64Bound },
        { 1e300, std::nullopt, std::nullopt, 1e300 },
        { nan, std::nullopt, std::nullopt, std::nullopt },
        { inf, std::nullopt, std::nullopt, std::nullopt },
        { -inf, std::nullopt, std::nullopt, std::nullopt },
        { true, std::nullopt, std::nullopt, std::nullopt },
        { "7", std::nullopt, std::nullopt, std::nullopt },
        { nullptr, std::nullopt, std::nullopt, std::nullopt },
        { json::array({ 7 }), std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Row& row : rows) {
        // nlohmann writes NaN and the infinities as null, so those rows show "null" in a failure.
        SCOPED_TRACE(row.value.dump());
        EXPECT_EQ(wholeNumber(row.value), row.whole);
        EXPECT_EQ(integerPart(row.value), row.integerPart);
        EXPECT_EQ(finiteNumber(row.value), row.finite);
    }
    // The nearest doubles inside and outside: 2^63 - 1024 fits, and -2^63 - 2048 in the last check
    // does not.
    EXPECT_TRUE(fitsInt64(std::nextafter(int64Bound, 0.0)));
    EXPECT_FALSE(fitsInt64(int64Bound));
    EXPECT_TRUE(fitsInt64(-int64Bound));
    EXPECT_FALSE(fitsInt64(std::nextafter(-int64Bound, -inf)));
}

TEST(JsonNumbers, AllNumbersFiniteLooksEverywhereHoweverDeep)
{
    json deep = json::array();
    // Points at the innermost list, so each step adds one level without walking down from the top.
    // A check that called itself per level would need 100,000 stack frames here.
    json* bottom = &deep;
    for (int i = 0; i < 100'000; ++i)
        bottom = &bottom->emplace_back(json::array());
    EXPECT_TRUE(allNumbersFinite(deep));
    bottom->push_back(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(allNumbersFinite(deep));

    EXPECT_TRUE(allNumbersFinite({ { "a", 1.5 }, { "b", { 1, 2, "x" } } }));
    EXPECT_FALSE(allNumbersFinite({ { "a", 1.5 }, { "b", { 1, std::numeric_limits<double>::quiet_NaN() } } }));
}
