/*
 * Checks the entries and texts of a lot picker. makeEntries turns the lots into one flat list, in
 * which headers carry a title but no lot, and the lot rows below them carry role, relationship,
 * path and depth. filter takes such a list and returns one of the same kind, with the matching
 * rows and the headers above them. The remaining functions turn an entry, a row or a summary into
 * display text. Entries are mostly flattened to strings here, so that order and wording are
 * compared together.
 */
#include "export/OrvekLotPickerEntries.h"
#include "Lots.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace VarneloRecovery {
namespace {

    using namespace OrvekLotPickerEntries;

    using Testing::lotOf;

    // "H:title" for headers, "title|relationship" for lots.
    QStringList describe(const QList<Entry>& entries)
    {
        QStringList out;
        for (const auto& e : entries)
            out.append(
                e.role == Role::header ? QStringLiteral("H:") + e.title : e.title + QLatin1Char('|') + e.relationship);
        return out;
    }

    struct EntryCase {
        const char* name;
        QList<OrvekLot> lots;
        QStringList expected;
    };

    class PickerEntryCases : public ::testing::TestWithParam<EntryCase> { };

    TEST_P(PickerEntryCases, SectionsAndRelationships)
    {
        EXPECT_EQ(describe(makeEntries(GetParam().lots)), GetParam().expected);
    }

    // Families come first, then standalone lots grouped by the parent id they name, in order of
    // first appearance, then lots that name none. In standaloneGroups, Thirteen therefore moves up
    // beside Ten under #99, and Eleven goes last although it was second. A family root with an
    // unlisted parent gets a header of its own below the section header. In chain, L2 and L3 have
    // children and read CHILD + SUBLOTS at either depth, while the leaf L4 at depth 3 shows its
    // level.
    INSTANTIATE_TEST_SUITE_P(Lists, PickerEntryCases,
        ::testing::Values(EntryCase { "empty", {}, { "H:NO KELVANE LOTS AVAILABLE" } },
            EntryCase { "rootWithUnlistedParent", { lotOf(5, "Five", 99), lotOf(6, "Six", 5) },
                { "H:PARENTS AND THEIR CHILD LOTS", "H:CHILD LOTS • PARENT #99 NOT LISTED",
                    "Five|CHILD OF #99 + SUBLOTS", "Six|CHILD LOT" } },
            EntryCase { "standaloneGroups",
                { lotOf(10, "Ten", 99), lotOf(11, "Eleven"), lotOf(12, "Twelve", 98), lotOf(13, "Thirteen", 99) },
                { "H:CHILD LOTS • PARENT #99 NOT IN THIS LIST", "Ten|CHILD OF #99", "Thirteen|CHILD OF #99",
                    "H:CHILD LOTS • PARENT #98 NOT IN THIS LIST", "Twelve|CHILD OF #98",
                    "H:RELATIONSHIP NOT PROVIDED BY KELVANE", "Eleven|NOT PROVIDED" } },
            EntryCase { "loop", { lotOf(1, "One", 2), lotOf(2, "Two", 1), lotOf(3, "Three", 1) },
                { "H:CHILD LOTS • PARENT #2 NOT IN THIS LIST", "One|CHILD OF #2",
                    "H:CHILD LOTS • PARENT #1 NOT IN THIS LIST", "Two|CHILD OF #1", "Three|CHILD OF #1" } },
            EntryCase { "chain", { lotOf(1, "L1"), lotOf(2, "L2", 1), lotOf(3, "L3", 2), lotOf(4, "L4", 3) },
                { "H:PARENTS AND THEIR CHILD LOTS", "L1|PARENT LOT", "L2|CHILD + SUBLOTS", "L3|CHILD + SUBLOTS",
                    "L4|CHILD • LEVEL 3" } },
            EntryCase { "negativeId", { lotOf(-4, "Neg", -1000000) },
                { "H:CHILD LOTS • PARENT #-1000000 NOT IN THIS LIST", "Neg|CHILD OF #-1000000" } }),
        [](const auto& info) { return std::string(info.param.name); });

    TEST(PickerEntriesTest, RolesAndFieldsOfRows)
    {
        // Entry 0 is the family header and entry 3 the header above Solo, which names no parent
        // and has no children, and so is unclassified.
        const auto entries = makeEntries({ lotOf(1, "A"), lotOf(2, "B", 1), lotOf(3, "Solo") });
        ASSERT_EQ(entries.size(), 5);
        EXPECT_EQ(entries[1].role, Role::parent);
        EXPECT_EQ(entries[2].role, Role::child);
        EXPECT_EQ(entries[2].path(), QStringLiteral("A › B"));
        EXPECT_EQ(entries[2].depth, 1);
        EXPECT_EQ(entries[4].role, Role::unclassified);
        for (const auto& e : entries)
            EXPECT_EQ(e.lot.has_value(), e.role != Role::header);
    }

    // Each lot row's path, the texts read from it and equality, for the shapes a reply may
    // take: siblings under one parent, an orphan whose parent is not listed, a loop and a
    // self-link (each lot on its own), and a deep chain.
    TEST(PickerEntriesTest, PathsOfEveryShape)
    {
        // "title=path" per lot row, in display order.
        const auto paths = [](const QList<Entry>& entries) {
            QStringList out;
            for (const auto& e : entries)
                if (e.lot)
                    out.append(e.title + QLatin1Char('=') + e.path());
            return out;
        };
        struct Row {
            const char* name;
            QList<OrvekLot> lots;
            QStringList expected;
        };
        // Paths hold only links that were accepted. Grandkid's path starts at Kid because lot 70
        // is not listed, and in the loop each path is the lot's own name. Hangs comes before Self,
        // against the input order, because it names lot 1 as Two does and joins Two's group.
        const Row rows[] = {
            { "siblings", { lotOf(1, "A"), lotOf(2, "B", 1), lotOf(3, "C", 1), lotOf(4, "D", 3), lotOf(5, "E", 2) },
                { "A=A", "B=A › B", "E=A › B › E", "C=A › C", "D=A › C › D" } },
            { "orphans", { lotOf(7, "Kid", 70), lotOf(8, "Grandkid", 7), lotOf(9, "Lone", 90) },
                { "Kid=Kid", "Grandkid=Kid › Grandkid", "Lone=Lone" } },
            { "loopAndSelfLink", { lotOf(1, "One", 2), lotOf(2, "Two", 1), lotOf(3, "Self", 3), lotOf(4, "Hangs", 1) },
                { "One=One", "Two=Two", "Hangs=Hangs", "Self=Self" } },
            { "repeatedId", { lotOf(1, "First"), lotOf(1, "Again"), lotOf(2, "Kid", 1) },
                { "First=First", "Kid=First › Kid" } },
        };
        for (const auto& row : rows)
            EXPECT_EQ(paths(makeEntries(row.lots)), row.expected) << row.name;

        QList<OrvekLot> chain;
        QStringList names;
        // Lot i has the id i and the name L followed by i, so behind the single header entries[k]
        // is lot k - 1 at depth k - 1.
        for (qint64 i = 0; i < 500; ++i) {
            chain.append(lotOf(i, "", i > 0 ? std::optional<qint64>(i - 1) : std::nullopt));
            chain.last().name = QStringLiteral("L%1").arg(i);
            names.append(chain.last().name);
        }
        const auto entries = makeEntries(chain);
        ASSERT_EQ(entries.size(), 501);
        EXPECT_EQ(entries[1].path(), QStringLiteral("L0"));
        EXPECT_EQ(entries[250].path(), names.mid(0, 250).join(QStringLiteral(" › ")));
        EXPECT_EQ(entries[500].path(), names.join(QStringLiteral(" › ")));
        EXPECT_EQ(entries[500].relationship, QStringLiteral("CHILD • LEVEL 499"));
        EXPECT_EQ(cellToolTip(entries[2]), QStringLiteral("L0 › L1  •  CHILD + SUBLOTS  •  #1"));
        // Lots 0 to 5 have paths too short to hold all four names; the other 494 match, and the
        // header makes 495.
        EXPECT_EQ(describe(filter(entries, QStringLiteral("L3 › L4 › L5 › L6"))).size(), 1 + 500 - 6);

        // An entry made from a row equals one given the same path outright.
        const Entry given(Role::child, chain[2], QStringLiteral("L2"), QStringLiteral("CHILD + SUBLOTS"),
            QStringLiteral("L0 › L1 › L2"), 2);
        EXPECT_EQ(entries[3], given);
        EXPECT_NE(entries[4], given);
    }

    TEST(PickerEntriesTest, FilterKeepsOnlyHeadersWithMatches)
    {
        const auto all = makeEntries({ lotOf(1, "Receiving"), lotOf(2, "Dock", 1), lotOf(3, "Bench") });
        // "bench" matches only under the second section: its header once, right above it.
        EXPECT_EQ(describe(filter(all, QStringLiteral("  bench "))),
            (QStringList { "H:RELATIONSHIP NOT PROVIDED BY KELVANE", "Bench|NOT PROVIDED" }));
        // A query of nothing but spaces trims to nothing and gives back the whole list.
        EXPECT_EQ(filter(all, QStringLiteral("   ")), all);
        EXPECT_EQ(describe(filter(all, QStringLiteral("nothing here"))),
            QStringList { "H:NO MATCHING LOTS • TRY ANOTHER SEARCH" });
        // Ids are matched as bare digits; "#1" only matches relationship texts holding it.
        EXPECT_EQ(describe(filter(all, QStringLiteral("2"))),
            (QStringList { "H:PARENTS AND THEIR CHILD LOTS", "Dock|CHILD LOT" }));
        // A query may span neighbouring fields: the end of the title, a space, the path.
        EXPECT_EQ(filter(all, QStringLiteral("dock receiving")).size(), 2);
        EXPECT_EQ(describe(filter(makeEntries({ lotOf(1, "Root"), lotOf(5, "Kid", 1) }), QStringLiteral("#1"))),
            QStringList { "H:NO MATCHING LOTS • TRY ANOTHER SEARCH" });
        // With the parent unlisted, the relationship reads CHILD OF #1 and does hold the query;
        // header and lot make two.
        EXPECT_EQ(filter(makeEntries({ lotOf(5, "Kid", 1) }), QStringLiteral("#1")).size(), 2);
    }

    // A row is found exactly when its whole search text holds the query, also where the
    // query runs from the title into the path, from one name to the next, or from the path
    // into the relationship and ids, on short paths and on paths far longer than the query,
    // and with letters beyond ASCII folded as a plain case-insensitive search folds them.
    TEST(PickerEntriesTest, FilterFindsWhatTheWholeSearchTextHolds)
    {
        QList<OrvekLot> chain;
        // Lots 3, 8, 13 and so on stay unnamed, so lot 4's path holds "Lot 2 ›  › Lot 4", which
        // one of the chain queries looks for.
        for (qint64 i = 0; i < 120; ++i) {
            chain.append(lotOf(i, "", i > 0 ? std::optional<qint64>(i - 1) : std::nullopt));
            if (i % 5 != 3) // some empty names: separators stand side by side
                chain.last().name = QStringLiteral("Lot %1").arg(i);
        }
        // Every path below lot 1 begins with its name of more than 300 characters, so a match may
        // lie far into the text or cross the end of that name.
        QList<OrvekLot> longNames { lotOf(1, ""), lotOf(2, "Dock", 1), lotOf(3, "Shelf", 2), lotOf(4, "Bin", 1) };
        longNames[0].name = QStringLiteral("Receiving ") + QString(300, QLatin1Char('x')) + QStringLiteral(" Bay");

        struct Shape {
            const char* name;
            QList<OrvekLot> lots;
            QStringList queries;
        };
        // The queries carry no expected ids; those are worked out below. They show the order of
        // the search text: title, path, relationship, id, parent id. For B among the siblings that
        // is "B A › B CHILD LOT 2 1", which one query spells out in full. Some are near misses:
        // "lot 120" is one past the last lot, and "lot 0 › lot 2" skips the name between.
        const Shape shapes[] = {
            { "siblings", { lotOf(1, "A"), lotOf(2, "B", 1), lotOf(3, "C", 1), lotOf(4, "D", 3) },
                { "a › c", "c › d", "d a", "4 3", "b a › b child lot 2 1", "e" } },
            { "orphans", { lotOf(7, "Kid", 70), lotOf(8, "Grandkid", 7), lotOf(9, "Lone", 90) },
                { "kid › grand", "70", "lone lone", "grandkid kid" } },
            { "loopsAndSelfLink", { lotOf(1, "One", 2), lotOf(2, "Two", 1), lotOf(3, "Self", 3), lotOf(4, "Hangs", 1) },
                { "one one", "self self child of #3 3 3", "#1", "two › one" } },
            { "longNames", longNames,
                { "bay › dock", "shelf receiving", "x bay › dock › shelf child", "bay › bin child lot 4 1",
                    "bay parent", "dock › bin" } },
            { "beyondAscii",
                { lotOf(1, "Ärger Straße"), lotOf(2, "Łódź", 1), lotOf(3, "İzmir ǅ", 2),
                    lotOf(4, "\xF0\x9D\x90\x80 Ωmega", 1) },
                { "ärger", "STRASSE", "straße › łÓdŹ", "i̇zmir", "ǆ", "ǅ", "\xF0\x9D\x90\x80 ω", "ΩMEGA" } },
            { "chain", chain,
                { "lot 118 › lot 119", "lot 119 lot 0 › lot 1", "› lot 119 child", "level 119 119 118", " ›  › ",
                    "lot 2 ›  › lot 4", "LOT 57 › LOT 58 › LOT 59", "lot 120", "lot 0 › lot 2" } },
        };
        for (const auto& shape : shapes) {
            const auto entries = makeEntries(shape.lots);
            // ids and texts run in step: position i in both belongs to the same lot, in display
            // order.
            QList<qint64> ids;
            QStringList texts;
            for (const auto& e : entries)
                if (e.lot) {
                    ids.append(e.lot->lotId);
                    texts.append(searchText(e));
                }
            // Besides the named queries, every row's whole text, and stretches of the longest
            // text and the first, from one character to longer than a row's own path, in
            // either case.
            QStringList queries = shape.queries + texts;
            // Each shape has at least one lot, so texts is not empty and both the longest and the
            // first text exist.
            const auto longest = std::max_element(
                texts.cbegin(), texts.cend(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
            // Starts are 29 characters apart, an odd step, so even and odd starts take turns, and
            // with them original and upper case. mid cuts off at the end of the text, so a length
            // of 300 may give just what is left.
            for (const QString& text : { *longest, texts.first() })
                for (qsizetype at = 0; at < text.size(); at += 29)
                    for (qsizetype length : { 1, 3, 11, 40, 300 })
                        queries.append(at % 2 ? text.mid(at, length).toUpper() : text.mid(at, length));

            for (const QString& query : std::as_const(queries)) {
                const QString needle = query.trimmed();
                // A stretch of spaces trims to nothing, which asks for the whole list and is no
                // search.
                if (needle.isEmpty())
                    continue;
                // The reference is a plain contains over each full search text. However filter
                // finds its matches, it must give the same lots in the same order.
                QList<qint64> expected;
                for (qsizetype i = 0; i < texts.size(); ++i)
                    if (texts[i].contains(needle, Qt::CaseInsensitive))
                        expected.append(ids[i]);
                QList<qint64> found;
                // Headers hold no lot, so a search without matches leaves found empty even though
                // filter returns its no-match header.
                for (const auto& e : filter(entries, query))
                    if (e.lot)
                        found.append(e.lot->lotId);
                EXPECT_EQ(found, expected) << shape.name << ": \"" << query.toStdString() << '"';
            }
        }
    }

    TEST(PickerEntriesTest, SummaryCountsTheListAsGiven)
    {
        // Nothing is arranged or dropped before counting: the repeated id 1 counts again, and both
        // the link to the unlisted lot 4 and B's link to itself count as parent links. That gives
        // 3 lots, 2 links and 1 without.
        const auto summary = summarize({ lotOf(1, "A"), lotOf(1, "A again", 4), lotOf(2, "B", 2) });
        EXPECT_EQ(summaryText(summary),
            QStringLiteral("3 available lots  •  2 parent links  •  1 without parent information"));
        EXPECT_FALSE(summary.warns());
        // Neither an empty list nor a list without a single parent link goes by without a warning.
        EXPECT_TRUE(summarize({}).warns());
        EXPECT_TRUE(summarize({ lotOf(1, "A") }).warns());
    }

    TEST(PickerEntriesTest, CellTexts)
    {
        // At depth 9 the indent is 24 spaces, which nine levels don't divide evenly, so it is no
        // plain multiple of the depth. The parent below, at depth 0, gets neither indent nor
        // arrow.
        Entry deep(Role::child, lotOf(9, "Deep", 8), QStringLiteral("Deep"), QStringLiteral("CHILD LOT"),
            QStringLiteral("P › Deep"), 9);
        EXPECT_EQ(lotCellText(deep), QString(24, QLatin1Char(' ')) + QStringLiteral("↳  Deep"));
        Entry parent(Role::parent, lotOf(1, "Top"), QStringLiteral("Top"), QStringLiteral("PARENT LOT"),
            QStringLiteral("Top"), 0);
        EXPECT_EQ(lotCellText(parent), QStringLiteral("Top"));
        EXPECT_EQ(idCellText(parent), QStringLiteral("#1"));
        EXPECT_EQ(cellToolTip(deep), QStringLiteral("P › Deep  •  CHILD LOT  •  #9"));
        EXPECT_EQ(selectedStatus(deep), QStringLiteral("Selected: P › Deep   •   CHILD LOT   •   Lot #9"));
        // A header has no lot, so there is no path or id to show and the tooltip stays empty.
        EXPECT_EQ(cellToolTip(header(QStringLiteral("H"))), QString());
    }

    TEST(PickerEntriesTest, LotButtonAndStatusTexts)
    {
        // The button title puts "Unnamed lot" in place of an empty name, but the tooltip shows the
        // path as it is, which leaves two spaces before the bullet.
        const LotHierarchy::Row unnamed(lotOf(42, ""), 0, {}, 0, true);
        EXPECT_EQ(lotButtonTitle(unnamed), QStringLiteral("Unnamed lot   •   #42    ▾"));
        EXPECT_EQ(lotButtonToolTip(unnamed), QStringLiteral("Selected:  • Lot #42"));
        // A name of two spaces is not empty, so it gets no substitute: the title starts with those
        // two spaces and the three before the bullet. In the status text they follow the separator
        // after Dock.
        const LotHierarchy::Row spaces(lotOf(3, "  "), 1, { QStringLiteral("Dock") }, 0, false);
        EXPECT_EQ(lotButtonTitle(spaces), QStringLiteral("     •   #3    ▾"));
        EXPECT_EQ(lotButtonTitle(std::nullopt), QStringLiteral("Choose Kelvane Lot…"));
        EXPECT_EQ(lotSelectionStatus(spaces),
            QStringLiteral("Selected: Dock ›   ") + QStringLiteral("  •  Lot #3. Resolve this Mac before committing."));
        EXPECT_EQ(lotSelectionStatus(std::nullopt),
            QStringLiteral("Select a Kelvane lot, then resolve this Mac before committing."));
    }

} // namespace
} // namespace VarneloRecovery
