/*
 * Checks that a model name counts as a laptop when it contains "macbook" in any letter case,
 * wherever that stands in the name.
 */
#include "records/LaptopRule.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;

TEST(LaptopRule, MacBookAnywhereInAnyCase)
{
    struct Row {
        const char* model;
        bool laptop;
    };
    // "MacBookPro18,3" passes because no word boundary is needed, and an empty model is no laptop.
    const Row rows[] = {
        { "MacBook Pro", true },
        { "macbook air", true },
        { "Apple MACBOOK", true },
        { "MacBookPro18,3", true },
        { "Mac mini", false },
        { "iMac", false },
        { "Mac Book Pro", false }, // the word split in two is not the rule
        { "", false },
    };
    for (const auto& row : rows)
        EXPECT_EQ(isLaptopModel(QString::fromUtf8(row.model)), row.laptop) << row.model;
}
