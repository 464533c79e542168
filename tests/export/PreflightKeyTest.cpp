/*
 * Fixes the exact text of the preflight key: serial, lot, category, asset tag and the diagnostics,
 * joined by bars. A commit is allowed by comparing an earlier key with one built afresh, so a
 * change in one of these parts has to show in the text, and equal input has to give equal text.
 */
#include "export/PreflightKey.h"

#include "SnapshotTable.h"

#include <gtest/gtest.h>

namespace VarneloRecovery {
namespace {

    using Testing::item;

    InventorySnapshot twoRows(const char* serial)
    {
        InventorySnapshot snapshot;
        snapshot.serial = QString::fromUtf8(serial);
        snapshot.diagnostics
            = { item("keyboard", DiagnosticState::pass), item("camera", DiagnosticState::notApplicable) };
        return snapshot;
    }

    TEST(PreflightKeyTest, JoinsTheFivePartsUntrimmed)
    {
        struct Row {
            const char* serial;
            std::optional<std::int64_t> category;
            const char* assetTag;
            const char* expected;
        };
        // A missing category leaves its place empty, so the bars around it remain. Bars and
        // semicolons inside values are not escaped: the key is made for comparing and cannot be
        // split back into its parts.
        const Row rows[] = {
            { "C02XK0ABJGH5", std::nullopt, "AT-7", "C02XK0ABJGH5|42||AT-7|keyboard=Pass;camera=N/A" },
            { "C02XK0ABJGH5", 3, "", "C02XK0ABJGH5|42|3||keyboard=Pass;camera=N/A" },
            { " C02 ", -1, "AT-7 ", " C02 |42|-1|AT-7 |keyboard=Pass;camera=N/A" },
            { "a|b", std::nullopt, "x;y", "a|b|42||x;y|keyboard=Pass;camera=N/A" },
        };
        for (const auto& row : rows)
            EXPECT_EQ(preflightKey(twoRows(row.serial), 42, row.category, QString::fromUtf8(row.assetTag)),
                QString::fromUtf8(row.expected));
    }

    TEST(PreflightKeyTest, EveryStateAndOrderCounts)
    {
        InventorySnapshot snapshot = twoRows("S");
        const QString before = preflightKey(snapshot, 1, std::nullopt, {});
        snapshot.diagnostics[0].state = DiagnosticState::review;
        EXPECT_NE(preflightKey(snapshot, 1, std::nullopt, {}), before);
        snapshot.diagnostics[0].state = DiagnosticState::pass;
        EXPECT_EQ(preflightKey(snapshot, 1, std::nullopt, {}), before);
        // Same rows and same states in another order. The key follows the list as it stands and
        // does not sort it.
        std::swap(snapshot.diagnostics[0], snapshot.diagnostics[1]);
        EXPECT_NE(preflightKey(snapshot, 1, std::nullopt, {}), before);

        InventorySnapshot states;
        states.serial = QStringLiteral("S");
        for (auto state : { DiagnosticState::ready, DiagnosticState::running, DiagnosticState::pass,
                 DiagnosticState::fail, DiagnosticState::review, DiagnosticState::notApplicable })
            states.diagnostics.append(item("t", state));
        // The three bars in a row are the ends of lot, empty category and empty asset tag.
        EXPECT_EQ(preflightKey(states, 9, std::nullopt, {}),
            QStringLiteral("S|9|||t=Ready;t=Running;t=Pass;t=Fail;t=Review;t=N/A"));
        states.diagnostics.clear();
        EXPECT_EQ(preflightKey(states, 9, std::nullopt, {}), QStringLiteral("S|9|||"));
    }

} // namespace
} // namespace VarneloRecovery
