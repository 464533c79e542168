/*
 * Puts one table of containers and keys to six JSON lookups. A row holds what every lookup must
 * give for the same pair, so it states both which one finds the value and that the others take it
 * as absent. The last rows use a missing key and containers that are not objects.
 */
#include "utils/JsonLookups.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using json = nlohmann::json;

TEST(JsonLookups, AValueOfAnotherTypeReadsAsAbsent)
{
    // nlohmann makes an object of a braced list only when all its elements are pairs that start
    // with a text: "child" becomes an object, "list" an array.
    const json object = { { "text", "x" }, { "flag", true }, { "whole", 7 }, { "real", 7.5 },
        { "child", { { "a", 1 } } }, { "none", nullptr }, { "list", { 1, 2 } } };
    struct Row {
        const json* container;
        const char* key;
        // Also true for "none": a key that holds null is present, though no typed lookup gives a
        // value.
        bool member;
        bool object;
        std::optional<QString> text;
        std::optional<bool> boolean;
        std::optional<qint64> whole;
        std::optional<qint64> integerPart; // a fraction cut towards zero
    };
    // The list holds an object with the key "text", and the text below equals that key; neither
    // may count as a match.
    const json list = json::array({ object });
    const json text = "text";
    const Row rows[] = {
        { &object, "text", true, false, "x", std::nullopt, std::nullopt, std::nullopt },
        { &object, "flag", true, false, std::nullopt, true, std::nullopt, std::nullopt },
        { &object, "whole", true, false, std::nullopt, std::nullopt, 7, 7 },
        { &object, "real", true, false, std::nullopt, std::nullopt, std::nullopt, 7 },
        { &object, "child", true, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { &object, "none", true, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { &object, "list", true, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { &object, "missing", false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { &list, "text", false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { &text, "text", false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.container->dump() + " " + row.key);
        EXPECT_EQ(JsonLookups::member(*row.container, row.key) != nullptr, row.member);
        EXPECT_EQ(JsonLookups::objectAt(*row.container, row.key) != nullptr, row.object);
        EXPECT_EQ(JsonLookups::stringAt(*row.container, row.key), row.text);
        EXPECT_EQ(JsonLookups::booleanAt(*row.container, row.key), row.boolean);
        EXPECT_EQ(JsonLookups::wholeNumberAt(*row.container, row.key), row.whole);
        EXPECT_EQ(JsonLookups::integerPartAt(*row.container, row.key), row.integerPart);
    }
}
