/*
 * Checks which bytes are accepted as JSON, how too deep a nesting is told apart from broken text,
 * and what the depth check costs. The two helpers build texts of an exact depth, so the table can
 * sit right at the limit and one past it. The last test times the parse against the library's own
 * on a long, flat list.
 */
#include "utils/OutsideJson.h"

#include "CpuCost.h"

#include <gtest/gtest.h>

#include <string>

using namespace VarneloRecovery;

namespace {

// Lists nested `levels` deep around a number: [[[1]]].
std::string nestedLists(int levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

// Objects nested `levels` deep: {"a":{"a":{}}}.
std::string nestedObjects(int levels)
{
    // Opens levels - 1 objects and lets the closing {} be the last level: 3 gives two openings, {}
    // and two closing braces. `levels` must be at least 1, as a negative count cannot size a
    // string.
    std::string text;
    for (int i = 1; i < levels; ++i)
        text += "{\"a\":";
    return text + "{}" + std::string(levels - 1, '}');
}

} // namespace

TEST(OutsideJson, RefusesWhatIsNotJsonOrNestsTooDeep)
{
    // Each list or object counts as one level and the number inside as none, so `limit` lists
    // around a 1 are still accepted.
    constexpr int limit = OutsideJson::maximumDepth;
    // Broken text wins over depth: a text that is both too deep and malformed is notJson, with
    // tooDeep false.
    enum Outcome { accepted, tooDeep, notJson };
    struct Row {
        const char* name;
        std::string text;
        Outcome outcome;
    };
    const Row rows[] = {
        { "lists at the limit", nestedLists(limit), accepted },
        { "lists one past the limit", nestedLists(limit + 1), tooDeep },
        { "objects at the limit", nestedObjects(limit), accepted },
        { "objects one past the limit", nestedObjects(limit + 1), tooDeep },
        { "deep in one corner of a wide reply", "{\"ok\":true,\"list\":[1,2," + nestedLists(limit) + "]}", tooDeep },
        { "a hundred thousand levels", nestedLists(100'000), tooDeep },
        { "too deep, then cut short", std::string(limit + 1, '['), notJson },
        { "too deep, then broken", nestedLists(limit + 1) + ",", notJson },
        { "brackets inside a text do not count", "[\"" + std::string(100'000, '[') + "\"]", accepted },
        { "a bare number", "42", accepted },
        { "white space around", " \n{\"a\":1}\t", accepted },
        { "empty", "", notJson },
        { "cut short", "{\"a\":", notJson },
        { "trailing bytes", "{} {}", notJson },
        { "not UTF-8", "[\"\xff\"]", notJson },
    };
    for (const Row& row : rows) {
        const OutsideJson::Reading reading = OutsideJson::read(QByteArray::fromStdString(row.text));
        EXPECT_EQ(reading.value.has_value(), row.outcome == accepted) << row.name;
        EXPECT_EQ(reading.tooDeep, row.outcome == tooDeep) << row.name;
        // parse() must give the same value as read(), and nothing in both refused cases.
        EXPECT_EQ(OutsideJson::parse(QByteArray::fromStdString(row.text)), reading.value) << row.name;
        if (reading.value && row.outcome == accepted) {
            // An accepted text must also come out with the same content as from the library's
            // parser.
            EXPECT_EQ(*reading.value, nlohmann::json::parse(row.text)) << row.name;
        }
    }
}

TEST(OutsideJson, ALongListOfObjectsCostsAboutWhatTheLibrarysOwnParseDoes)
{
    // 100,000 empty objects in one list (300 KB). A depth check through the library's
    // parse callback makes the parser scan the list each time one of them ends: hundreds
    // of times the cost of the plain parse.
    std::string text = "[{}";
    for (int i = 1; i < 100'000; ++i)
        text += ",{}";
    text += "]";
    // The false turns the library's exceptions off, so a failed parse would show as a discarded
    // value.
    const auto plain
        = Testing::cheapestRun([&] { ASSERT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded()); });
    // The fixed 50 ms keep timer noise from deciding when the plain parse is very quick: 5 ms
    // gives a bound of 100 ms.
    const auto bound = 10 * plain + std::chrono::milliseconds(50);
    const auto outside = Testing::cheapestRun(
        [&] { ASSERT_TRUE(OutsideJson::parse(text.data(), text.data() + text.size())); }, 10 * bound);
    EXPECT_LT(outside, bound) << "the plain parse took " << plain.count() << " µs";
}
