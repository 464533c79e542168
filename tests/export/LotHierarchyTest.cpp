/*
 * Checks how a flat list of lots, each perhaps naming a parent id, is arranged into rows for
 * display. arrange puts families first, each parent directly above its branch, and lots without a
 * usable link after them as standalone rows; allRows joins the two lists in that order. The tests
 * flatten rows to strings or ids so that one comparison covers both content and order. Bad links,
 * repeated ids and very large lists must neither lose a lot nor show it twice.
 */
#include "export/LotHierarchy.h"
#include "Lots.h"

#include <gtest/gtest.h>

#include <QSet>

namespace VarneloRecovery {
namespace {

    using Testing::lotOf;

    // One row written compactly: "name@depth/children" plus its path.
    QStringList describe(const QList<LotHierarchy::Row>& rows)
    {
        QStringList out;
        for (const auto& row : rows)
            out.append(
                QStringLiteral("%1@%2/%3 %4").arg(row.lot.name).arg(row.depth).arg(row.childCount).arg(row.path()));
        return out;
    }

    QStringList ids(const QList<LotHierarchy::Row>& rows)
    {
        QStringList out;
        for (const auto& row : rows)
            out.append(QString::number(row.lot.lotId));
        return out;
    }

    TEST(LotHierarchyTest, EmptyListGivesEmptyLayout)
    {
        const auto layout = LotHierarchy::arrange({});
        EXPECT_TRUE(layout.groupedRows.isEmpty());
        EXPECT_TRUE(layout.standaloneRows.isEmpty());
        EXPECT_TRUE(layout.allRows().isEmpty());
        EXPECT_EQ(layout.groupCount(), 0);
    }

    TEST(LotHierarchyTest, FamiliesComeFirstDepthFirstThenStandaloneLots)
    {
        // D comes before C, though it is later in the input, because B's whole branch is finished
        // first. The number after the slash counts direct children only, so A shows 2 and not 3.
        const auto layout = LotHierarchy::arrange(
            { lotOf(1, "A"), lotOf(2, "B", 1), lotOf(3, "C", 1), lotOf(4, "D", 2), lotOf(5, "E") });
        EXPECT_EQ(describe(layout.groupedRows),
            (QStringList { QStringLiteral("A@0/2 A"), QStringLiteral("B@1/1 A › B"), QStringLiteral("D@2/0 A › B › D"),
                QStringLiteral("C@1/0 A › C") }));
        EXPECT_EQ(describe(layout.standaloneRows), QStringList { QStringLiteral("E@0/0 E") });
        EXPECT_EQ(layout.groupCount(), 1);
        EXPECT_EQ(layout.groupedRows[2].ancestors(), (QStringList { QStringLiteral("A"), QStringLiteral("B") }));
        // Flags in the order A, B, D, C, E: a standalone lot starts a group of its own but is no
        // parent.
        QList<bool> parents, starts;
        for (const auto& row : layout.allRows()) {
            parents.append(row.isParent());
            starts.append(row.startsGroup);
        }
        EXPECT_EQ(parents, (QList<bool> { true, true, false, false, false }));
        EXPECT_EQ(starts, (QList<bool> { true, false, false, false, true }));
    }

    struct Case {
        const char* name;
        QList<OrvekLot> lots;
        QStringList grouped; // ids in row order
        QStringList standalone; // ids in row order
    };

    class LotHierarchyCases : public ::testing::TestWithParam<Case> { };

    TEST_P(LotHierarchyCases, ArrangesAndRefusesBadLinks)
    {
        const Case& c = GetParam();
        const auto layout = LotHierarchy::arrange(c.lots);
        EXPECT_EQ(ids(layout.groupedRows), c.grouped);
        EXPECT_EQ(ids(layout.standaloneRows), c.standalone);
        for (const auto& row : layout.standaloneRows) {
            EXPECT_EQ(row.depth, 0);
            EXPECT_TRUE(row.startsGroup);
        }
        for (const auto& row : layout.groupedRows) {
            // A root without children belongs among the standalone rows, so a grouped row at depth
            // 0 has at least one.
            if (row.depth == 0) {
                EXPECT_GE(row.childCount, 1);
            }
        }
    }

    // A lot joins a family only if its chain of parents ends at a lot with no listed parent. In
    // chainIntoLoop, Z leads to X, then Y, then X again, so Z stands alone although its parent is
    // listed. In rootWithUnlistedParent, Dock's parent 99 is missing, yet Bay hangs below Dock, so
    // Dock becomes a root at depth 0. The case names become test names, so they must be unique and
    // hold only letters, digits and underscores.
    INSTANTIATE_TEST_SUITE_P(Links, LotHierarchyCases,
        ::testing::Values(Case { "childBeforeParent", { lotOf(2, "B", 1), lotOf(1, "A") }, { "1", "2" }, {} },
            Case { "selfParent", { lotOf(7, "Self", 7) }, {}, { "7" } },
            Case { "unlistedParent", { lotOf(8, "Orphan", 99) }, {}, { "8" } },
            Case { "twoLoop", { lotOf(10, "X", 11), lotOf(11, "Y", 10) }, {}, { "10", "11" } },
            Case { "chainIntoLoop", { lotOf(10, "X", 11), lotOf(11, "Y", 10), lotOf(12, "Z", 10) }, {},
                { "10", "11", "12" } },
            Case { "chainIntoSelfLink", { lotOf(20, "X", 21), lotOf(21, "Y", 21) }, {}, { "20", "21" } },
            Case { "rootWithUnlistedParent", { lotOf(30, "Bay", 31), lotOf(31, "Dock", 99) }, { "31", "30" }, {} },
            Case { "threeLoopWithTail",
                { lotOf(1, "a", 3), lotOf(2, "b", 1), lotOf(3, "c", 2), lotOf(4, "d", 1), lotOf(5, "e") }, {},
                { "1", "2", "3", "4", "5" } }),
        [](const auto& info) { return std::string(info.param.name); });

    TEST(LotHierarchyTest, FirstOccurrenceOfAnIdWins)
    {
        // The second lot 7 is dropped together with its link to lot 1, so Root gets no child and
        // both rows stand alone.
        const auto layout = LotHierarchy::arrange({ lotOf(1, "Root"), lotOf(7, "First"), lotOf(7, "Second", 1) });
        const auto rows = layout.allRows();
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].lot.name, QStringLiteral("First"));
        EXPECT_FALSE(rows[1].lot.parentLotId.has_value());
        EXPECT_EQ(rows[0].childCount, 0);
    }

    TEST(LotHierarchyTest, RefusedParentStaysOnTheLot)
    {
        // The link is refused for the layout only; the lot keeps the parent id, so a display can
        // still name it.
        const auto rows = LotHierarchy::arrange({ lotOf(7, "Self", 7), lotOf(8, "Orphan", 99) }).allRows();
        EXPECT_EQ(rows[0].lot.parentLotId, 7);
        EXPECT_EQ(rows[1].lot.parentLotId, 99);
    }

    TEST(LotHierarchyTest, EmptyMiddleNameLeavesAnEmptyPathSegment)
    {
        const auto rows = LotHierarchy::arrange({ lotOf(1, "A"), lotOf(2, "", 1), lotOf(3, "D", 2) }).groupedRows;
        EXPECT_EQ(rows[2].path(), QStringLiteral("A \u203A  \u203A D"));
        EXPECT_EQ(rows[2].path().toUtf8().count("\xE2\x80\xBA"), 2);
    }

    TEST(LotHierarchyTest, LargeReplies)
    {
        // As many lots as a reply of about 1.5 MB holds, in the shapes that cost the most.
        constexpr int count = 16'000;
        // topParent is the link of lot 0 and sets the shape: none makes it a root, -1 names an
        // unlisted lot, and count - 1 closes the chain into a loop. A walk that recursed once per
        // level would go 16,000 deep here, and a full path stored in every row would take about
        // 128 million names.
        const auto chain = [](std::optional<qint64> topParent) {
            QList<OrvekLot> lots { lotOf(0, "n0", topParent) };
            for (int i = 1; i < count; ++i)
                lots.append(lotOf(i, "n", i - 1));
            return lots;
        };
        QList<OrvekLot> star { lotOf(0, "hub") };
        for (int i = 1; i < count; ++i)
            star.append(lotOf(i, "leaf", 0));
        // grouped is the number of rows in families. lastDepth is the depth of the last row:
        // 15,999 in a chain, 1 under the hub, and 0 for the loop, whose lots all stand alone.
        struct Row {
            const char* name;
            QList<OrvekLot> lots;
            qsizetype grouped;
            int lastDepth;
        };
        const Row rows[] = {
            { "a chain", chain(std::nullopt), count, count - 1 },
            { "a chain below an unlisted lot", chain(-1), count, count - 1 },
            { "a chain closed into a loop", chain(count - 1), 0, 0 },
            { "one parent of all", star, count, 1 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const auto layout = LotHierarchy::arrange(row.lots);
            ASSERT_EQ(layout.allRows().size(), count);
            ASSERT_EQ(layout.groupedRows.size(), row.grouped);
            const LotHierarchy::Row last = layout.allRows().last();
            EXPECT_EQ(last.depth, row.lastDepth);
            EXPECT_EQ(last.ancestors().size(), row.lastDepth);
            EXPECT_EQ(last.path().count(QStringLiteral(" \u203A ")), row.lastDepth);
            if (row.lastDepth > 0) {
                EXPECT_EQ(last.ancestors().first(), row.lots.first().name);
            }
        }
    }

    TEST(LotHierarchyTest, EveryIdOnceWhateverTheLinks)
    {
        // Every lot names some other (or no) lot in a scrambled way; each id must appear once.
        QList<OrvekLot> lots;
        // Ids repeat from i = 150 on, and multiples of 7 get no parent. The rest name an id below
        // 170, while the listed ids end at 149: i = 1 names 53, i = 3 names the unlisted 159, and
        // i = 85 names itself.
        for (int i = 0; i < 200; ++i)
            lots.append(lotOf(i % 150, "x", (i * 37) % 7 == 0 ? std::nullopt : std::optional<qint64>((i * 53) % 170)));
        const auto rows = LotHierarchy::arrange(lots).allRows();
        QSet<qint64> seen;
        for (const auto& row : rows) {
            EXPECT_FALSE(seen.contains(row.lot.lotId)) << row.lot.lotId;
            seen.insert(row.lot.lotId);
        }
        // 150 distinct ids mean that none was lost; 150 rows mean that none came twice.
        EXPECT_EQ(seen.size(), 150);
        EXPECT_EQ(rows.size(), 150);
    }

} // namespace
} // namespace VarneloRecovery
