#include "utils/OutsideJson.h"

#include <gtest/gtest.h>

#include <string>

using namespace VarneloRecovery;

namespace {

// Lists nested `levels` deep around a number: [[[1]]].
std::string nestedLists(int levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

// Objects nested `levels` deep: {"a":{"a":{}}}.
std::string nestedObjects(int levels)
{
    std::string text;
    for (int i = 1; i < levels; ++i)
        text += "{\"a\":";
    return text + "{}" + std::string(levels - 1, '}');
}

} // namespace

TEST(OutsideJson, RefusesWhatIsNotJsonOrNestsTooDeep)
{
    constexpr int limit = OutsideJson::maximumDepth;
    struct Row {
        const char* name;
        std::string text;
        bool accepted;
    };
    const Row rows[] = {
        { "lists at the limit", nestedLists(limit), true },
        { "lists one past the limit", nestedLists(limit + 1), false },
        { "objects at the limit", nestedObjects(limit), true },
        { "objects one past the limit", nestedObjects(limit + 1), false },
        { "deep in one corner of a wide reply", "{\"ok\":true,\"list\":[1,2," + nestedLists(limit) + "]}", false },
        { "a hundred thousand levels", nestedLists(100'000), false },
        { "brackets inside a text do not count", "[\"" + std::string(100'000, '[') + "\"]", true },
        { "a bare number", "42", true },
        { "white space around", " \n{\"a\":1}\t", true },
        { "empty", "", false },
        { "cut short", "{\"a\":", false },
        { "trailing bytes", "{} {}", false },
        { "not UTF-8", "[\"\xff\"]", false },
    };
    for (const Row& row : rows) {
        const auto value = OutsideJson::parse(QByteArray::fromStdString(row.text));
        EXPECT_EQ(value.has_value(), row.accepted) << row.name;
        if (value && row.accepted) {
            EXPECT_EQ(*value, nlohmann::json::parse(row.text)) << row.name;
        }
    }
}
