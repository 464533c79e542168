/*
 * Drives the lot picker with clicks, key presses and typed searches, then reads back its table,
 * status line and callbacks. Some tests open it from the export window and follow the chosen lot
 * back into the controller; others construct the picker directly with two lambdas, one taking the
 * chosen lot and one told of the close. The table mixes section headers with lots, so a row number
 * is not an index into the lot list, and tests use lotRow or allow for the header. A close may
 * finish after the click or key returns, so tests that depend on it wait up to
 * Testing::patienceMs.
 */
#include "ExportWindowFixture.h"
#include "Patience.h"
#include "ScaleRounding.h"
#include "Screenshots.h"

#include <QHeaderView>
#include <QScreen>
#include <QTableView>

namespace VarneloRecovery::Testing {
namespace {

    // Adds nothing to the fixture; deriving from it gives these tests a suite name of their own.
    class LotPickerTest : public ExportWindowFixture { };

    QTableView* lotTable(OrvekLotPickerController* picker)
    {
        // Looks the table up by object name among the window's children. The picker's window is
        // null once closed, so call this only while the picker is shown, and again for each new
        // window.
        return picker->window()->findChild<QTableView*>(QStringLiteral("lotTable"));
    }

    // What the table shows in a cell, as its view asks for it.
    QString cell(const QTableView* table, int row, int column, int role = Qt::DisplayRole)
    {
        // toString turns a missing value into an empty string, so a cell without a tooltip and one
        // with an empty tooltip read the same.
        return table->model()->index(row, column).data(role).toString();
    }

    bool rowSelected(const QTableView* table, int row)
    {
        // Column 0 stands for the row: the check looks at that one cell and relies on the table
        // selecting whole rows.
        return table->selectionModel()->isSelected(table->model()->index(row, 0));
    }

    // Follows one choice from the button in the export window, through search and selection, to
    // the controller's stored lot ID, and then opens a second picker to see that the choice is
    // carried into it.
    TEST_F(LotPickerTest, ChoosingANestedLotFromTheExportWindow)
    {
        signIn();
        open();
        QTest::mouseClick(find<QPushButton>("lotButton"), Qt::LeftButton);
        OrvekLotPickerController* picker = controller->lotPicker();
        ASSERT_NE(picker, nullptr);
        QWidget* window = picker->window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvek Varnelo | Select Lot"));
        EXPECT_EQ(window->size(), QSize(790, 625));
        EXPECT_FALSE(picker->chooseButton()->isEnabled());
        EXPECT_EQ(picker->status()->text(), QStringLiteral("Choose a lot to see its full path and ID."));
        // The two last counts split the first: of the 4 sample lots, 2 name a parent and 2 do not.
        EXPECT_EQ(window->findChild<QLabel*>("pickerSummary")->text(),
            QStringLiteral("4 available lots  •  2 parent links  •  2 without parent information"));

        // Search narrows to the grandchild; select it by clicking and choose with the button.
        QTest::keyClicks(picker->search(), QStringLiteral("bay"));
        // Entries include section headers, so the single lot matching "bay" gives two: the header
        // at row 0 and Bay B at row 1.
        ASSERT_EQ(picker->entries().size(), 2);
        EXPECT_EQ(picker->status()->text(), QStringLiteral("Select a matching lot or clear the search."));
        QTableView* table = lotTable(picker);
        ASSERT_NE(table, nullptr);
        // The indent is four spaces for each level below the top. Bay B sits under Dock 4, which
        // sits under Receiving, so it has two levels and eight spaces, and keeps them although the
        // search hides both ancestors.
        EXPECT_EQ(cell(table, 1, 0), QStringLiteral("        ↳  Bay B"));
        EXPECT_EQ(cell(table, 1, 1), QStringLiteral("CHILD • LEVEL 2"));
        EXPECT_EQ(cell(table, 1, 2), QStringLiteral("#3"));
        // The tooltip belongs to the row and not the column, so hovering over any of the three
        // cells gives the full path, which the indented name alone does not show.
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(cell(table, 1, column, Qt::ToolTipRole),
                QStringLiteral("Receiving › Dock 4 › Bay B  •  CHILD • LEVEL 2  •  #3"));
        // Row 0 is the section header, which has no lot to describe.
        EXPECT_EQ(cell(table, 0, 0, Qt::ToolTipRole), QString());
        table->selectRow(1);
        EXPECT_TRUE(picker->chooseButton()->isEnabled());
        // Clicking the section header above it leaves the selection as it was.
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
        // A header cannot take the selection. If the click cleared it instead, the button would go
        // off and the user would lose the lot just picked.
        EXPECT_TRUE(rowSelected(table, 1));
        EXPECT_TRUE(picker->chooseButton()->isEnabled());
        EXPECT_EQ(picker->status()->text(),
            QStringLiteral("Selected: Receiving › Dock 4 › Bay B   •   CHILD • LEVEL 2   •   Lot #3"));
        QTest::mouseClick(picker->chooseButton(), Qt::LeftButton);

        // Read without waiting: the controller has the lot as soon as the click returns, even
        // though the picker itself goes away later.
        EXPECT_EQ(controller->selectedOrvekLotId(), 3);
        // The button has room for the lot's own name and ID only; the full path goes to its
        // tooltip and to the status line.
        EXPECT_EQ(find<QPushButton>("lotButton")->text(), QStringLiteral("Bay B   •   #3    ▾"));
        EXPECT_EQ(
            find<QPushButton>("lotButton")->toolTip(), QStringLiteral("Selected: Receiving › Dock 4 › Bay B • Lot #3"));
        EXPECT_EQ(orvekStatus(),
            QStringLiteral("Selected: Receiving › Dock 4 › Bay B  •  Lot #3. Resolve this Mac before committing."));
        // The picker window closes and the controller drops the picker afterwards.
        ASSERT_TRUE(QTest::qWaitFor([this] { return controller->lotPicker() == nullptr; }, Testing::patienceMs));

        // A new picker preselects the chosen lot.
        press("lotButton");
        // The earlier pointer belonged to the picker that was dropped, so it has to be fetched
        // again before use. The same goes for the table below, which was a child of the old
        // window.
        picker = controller->lotPicker();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->initiallySelectedId(), 3);
        EXPECT_TRUE(picker->chooseButton()->isEnabled());
        EXPECT_TRUE(picker->status()->text().startsWith(QStringLiteral("Selected: ")));
        table = lotTable(picker);
        // lotRow finds the row for a lot ID; the headers between the lots would make a fixed
        // number fragile.
        EXPECT_TRUE(rowSelected(table, lotRow(*picker, 3)));
    }

    // Checks the window flags of the export window and the picker together, then that both sit in
    // the middle of the same screen area.
    TEST_F(LotPickerTest, BothWindowsCloseAndResizeButDoNotMinimiseAndThePickerOpensCentred)
    {
        signIn();
        open();
        click(find<QPushButton>("lotButton"));
        ASSERT_NE(controller->lotPicker(), nullptr);
        QWidget* picker = controller->lotPicker()->window();
        // The object name is streamed into each check so that a failure tells which of the two
        // windows lacks or has the flag.
        for (QWidget* window : { controller->window(), picker }) {
            EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint) << window->objectName().toStdString();
            EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint) << window->objectName().toStdString();
            EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint) << window->objectName().toStdString();
        }
        // The available geometry leaves out space the system reserves, such as the menu bar, so
        // its centre can differ from the centre of the whole screen.
        const QPoint centre = controller->window()->screen()->availableGeometry().center();
        // The window manager's slack, and on each axis the frame's position, its length and
        // its two margins, each kept in whole device pixels by the platform.
        const int allowed = 6 + 8 * scaleRounding(picker->devicePixelRatioF());
        EXPECT_LE((picker->frameGeometry().center() - centre).manhattanLength(), allowed);
        EXPECT_LE((controller->window()->frameGeometry().center() - centre).manhattanLength(), allowed);
    }

    // Shows the same picker object twice: the first window is left with Escape, the second with a
    // choice, and the counters run on across both.
    TEST_F(LotPickerTest, EscapeClosesWithoutChoosingAndReturnChooses)
    {
        // The picker's callbacks capture these by reference, so they are declared before it and
        // outlive it.
        int chosen = 0, closed = 0;
        std::optional<OrvekLot> last;
        OrvekLotPickerController picker(
            sampleOptions().lots, 99,
            [&](const OrvekLot& lot) {
                ++chosen;
                last = lot;
            },
            [&] { ++closed; });
        picker.show(&parent);
        // Keyboard focus and shortcuts depend on the window being active, so the key presses below
        // have to wait for this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(picker.window(), Testing::patienceMs));
        EXPECT_FALSE(picker.chooseButton()->isEnabled()); // 99 is not listed
        EXPECT_EQ(picker.status()->text(), QStringLiteral("Choose a lot to see its full path and ID."));
        // Return does nothing while nothing is selected.
        QTest::keyClick(picker.window(), Qt::Key_Return);
        EXPECT_EQ(chosen, 0);
        QTest::keyClick(picker.window(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, Testing::patienceMs));
        EXPECT_EQ(chosen, 0);
        // The picker lets go of its window on closing, which is what allows show to build a fresh
        // one below.
        EXPECT_EQ(picker.window(), nullptr);

        // A new window starts over; Return chooses the selected row, whole and unchanged.
        picker.show(&parent);
        ASSERT_TRUE(QTest::qWaitForWindowActive(picker.window(), Testing::patienceMs));
        picker.table()->selectRow(lotRow(picker, 2));
        QTest::keyClick(picker.window(), Qt::Key_Return);
        // The choice arrives during the key press, so it is checked at once; the close is waited
        // for separately.
        EXPECT_EQ(chosen, 1);
        ASSERT_TRUE(last.has_value());
        // Index 1 of the sample lots holds lot 2. The whole value is compared, so a picker that
        // passed on only the ID or a shortened name would fail.
        EXPECT_EQ(*last, sampleOptions().lots[1]);
        // The count is 2 because Escape gave the first close and choosing gave the second: the
        // close callback runs after a choice too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 2; }, Testing::patienceMs));
    }

    // Every row the table shows, as "lot cell|relationship|id".
    QStringList shownRows(const QTableView* table)
    {
        QStringList rows;
        // A header fills only its first cell, so its line ends in two bars, as in "PARENTS AND
        // THEIR CHILD LOTS||".
        for (int row = 0; row < table->model()->rowCount(); ++row)
            rows.append(QStringList { cell(table, row, 0), cell(table, row, 1), cell(table, row, 2) }.join('|'));
        return rows;
    }

    // A search shows exactly its matches, each section's header once above them, in the
    // order of the whole list, and clearing it shows every row again.
    TEST_F(LotPickerTest, ASearchShowsExactlyItsMatchesInListOrder)
    {
        // Covers the three sections. Lot 1 has no parent but is one, because 2 and 4 point to it;
        // lot 10 names parent 99, which is not listed; lots 11 and 12 have neither parent nor
        // children.
        const QList<OrvekLot> lots { lotOf(1, "Receiving"), lotOf(2, "Dock 4", 1), lotOf(3, "Bay B", 2),
            lotOf(4, "Bay C", 1), lotOf(10, "Bay Overflow", 99), lotOf(11, "Returns"), lotOf(12, "Bay Returns") };
        OrvekLotPickerController picker(
            lots, std::nullopt, [](const OrvekLot&) {}, [] {});
        picker.show(&parent);
        ASSERT_TRUE(QTest::qWaitForWindowActive(picker.window(), Testing::patienceMs));
        QTableView* table = lotTable(&picker);
        // Kept as the state that clearing a search has to restore.
        const QStringList all = shownRows(table);
        EXPECT_EQ(all,
            (QStringList { "PARENTS AND THEIR CHILD LOTS||", "Receiving|PARENT LOT|#1",
                "    ↳  Dock 4|CHILD + SUBLOTS|#2", "        ↳  Bay B|CHILD • LEVEL 2|#3", "    ↳  Bay C|CHILD LOT|#4",
                "CHILD LOTS • PARENT #99 NOT IN THIS LIST||", "↳  Bay Overflow|CHILD OF #99|#10",
                "RELATIONSHIP NOT PROVIDED BY KELVANE||", "Returns|NOT PROVIDED|#11",
                "Bay Returns|NOT PROVIDED|#12" }));

        // "RETURNS" shows that case is ignored, and "99" finds lot 10 by its parent's ID alone.
        // "dock 4 receiving" needs its words in no fixed order and matches Dock 4 with its
        // parent's name, but not Bay B, for which Receiving is a grandparent.
        const struct {
            const char* query;
            QStringList shown;
        } searches[] = {
            { "bay",
                { "PARENTS AND THEIR CHILD LOTS||", "        ↳  Bay B|CHILD • LEVEL 2|#3", "    ↳  Bay C|CHILD LOT|#4",
                    "CHILD LOTS • PARENT #99 NOT IN THIS LIST||", "↳  Bay Overflow|CHILD OF #99|#10",
                    "RELATIONSHIP NOT PROVIDED BY KELVANE||", "Bay Returns|NOT PROVIDED|#12" } },
            { "RETURNS",
                { "RELATIONSHIP NOT PROVIDED BY KELVANE||", "Returns|NOT PROVIDED|#11",
                    "Bay Returns|NOT PROVIDED|#12" } },
            { "99", { "CHILD LOTS • PARENT #99 NOT IN THIS LIST||", "↳  Bay Overflow|CHILD OF #99|#10" } },
            { "dock 4 receiving", { "PARENTS AND THEIR CHILD LOTS||", "    ↳  Dock 4|CHILD + SUBLOTS|#2" } },
            { "nowhere", { "NO MATCHING LOTS • TRY ANOTHER SEARCH||" } },
        };
        for (const auto& search : searches) {
            typeAsUser(picker.search(), QString::fromUtf8(search.query));
            EXPECT_EQ(shownRows(table), search.shown) << search.query;
            // Ties the picker's own entries to the filter run afresh on the full list, so a search
            // narrowing the previous result instead of the whole list would show up.
            EXPECT_EQ(picker.entries(), OrvekLotPickerEntries::filter(picker.allEntries(), picker.search()->text()))
                << search.query;
            // Selecting the text and pressing Backspace clears the field by keyboard. The key goes
            // to the native window, which passes it to the focused widget, so this also needs the
            // search field to have kept the focus.
            picker.search()->selectAll();
            QTest::keyClick(picker.window()->windowHandle(), Qt::Key_Backspace);
            EXPECT_EQ(shownRows(table), all) << search.query;
        }
        // The columns keep their titles and widths through every search.
        const QAbstractItemModel* model = table->model();
        EXPECT_EQ(
            QStringList({ model->headerData(0, Qt::Horizontal).toString(),
                model->headerData(1, Qt::Horizontal).toString(), model->headerData(2, Qt::Horizontal).toString() }),
            QStringList({ "Lot name / hierarchy", "Relationship", "Lot ID" }));
        EXPECT_EQ(table->columnWidth(1), 178);
        EXPECT_EQ(table->columnWidth(2), 78);
    }

    // Down in the search field goes to the first matching lot, selected, and Return chooses it.
    // Down keeps a lot already selected; with no match it stays in the field, and Return there
    // with nothing selected does nothing.
    TEST_F(LotPickerTest, DownFromTheSearchReachesTheFirstMatchAndReturnChoosesIt)
    {
        const QList<OrvekLot> lots = sampleOptions().lots;
        // Each round builds its own picker. The first starts with no selection and searches; the
        // second starts on lot 3 with the full list.
        for (const std::optional<qint64> preselected : { std::optional<qint64>(), std::optional<qint64>(3) }) {
            SCOPED_TRACE(preselected ? "lot 3 preselected" : "nothing preselected");
            QList<OrvekLot> chosen;
            int closed = 0;
            OrvekLotPickerController picker(
                lots, preselected, [&](const OrvekLot& lot) { chosen.append(lot); }, [&] { ++closed; });
            picker.show(&parent);
            QWindow* window = picker.window()->windowHandle();
            ASSERT_TRUE(QTest::qWaitForWindowActive(picker.window(), Testing::patienceMs));
            QTableView* table = lotTable(&picker);

            if (!preselected) {
                // With no match the table holds just a message row, which Down must not enter or
                // select.
                typeAsUser(picker.search(), QStringLiteral("zz"));
                QTest::keyClick(window, Qt::Key_Down);
                EXPECT_EQ(QApplication::focusWidget(), picker.search());
                EXPECT_FALSE(table->selectionModel()->hasSelection());
                QTest::keyClick(window, Qt::Key_Return);
                EXPECT_TRUE(chosen.isEmpty());
                // Without this the next characters would be added to "zz" and match nothing.
                picker.search()->clear();
                // "4": Dock 4, then Bay B below it, under their section's header.
                typeAsUser(picker.search(), QStringLiteral("4"));
                // Bay B has no 4 in its name or ID; it matches through its parent Dock 4. With the
                // header that makes three entries.
                ASSERT_EQ(picker.entries().size(), 3);
            } else {
                clickAsUser(picker.search());
                ASSERT_EQ(QApplication::focusWidget(), picker.search());
            }
            // In the filtered list row 0 is the header, so the first match is row 1. The
            // preselected round has not searched, so the row is looked up in the full list.
            const int expectedRow = preselected ? lotRow(picker, 3) : 1;
            QTest::keyClick(window, Qt::Key_Down);
            EXPECT_EQ(QApplication::focusWidget(), table);
            // Qt keeps the current cell and the selection apart, so moving one does not prove the
            // other; Return and the button depend on a selected lot.
            EXPECT_EQ(table->currentIndex().row(), expectedRow);
            EXPECT_TRUE(rowSelected(table, expectedRow));
            EXPECT_TRUE(picker.chooseButton()->isEnabled());
            EXPECT_EQ(picker.status()->text(),
                preselected ? QStringLiteral("Selected: Receiving › Dock 4 › Bay B   •   CHILD • LEVEL 2   •   Lot #3")
                            : QStringLiteral("Selected: Receiving › Dock 4   •   CHILD + SUBLOTS   •   Lot #2"));

            QTest::keyClick(window, Qt::Key_Return);
            ASSERT_EQ(chosen.size(), 1);
            // Index 2 is lot 3 and index 1 is lot 2, the first match for "4".
            EXPECT_EQ(chosen.first(), lots[preselected ? 2 : 1]);
            // Waiting here lets the close finish while the picker and the variables its callbacks
            // use still exist; they go at the end of this round.
            ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, Testing::patienceMs));
        }
    }

    TEST_F(LotPickerTest, EmptyListShowsOnlyHeadersAndNoMatchRow)
    {
        OrvekLotPickerController picker(
            {}, std::nullopt, [](const OrvekLot&) {}, [] {});
        picker.show(&parent);
        QTableView* table = lotTable(&picker);
        // The one row is a message, not a lot, and its text tells an empty list apart from a
        // search without matches.
        ASSERT_EQ(table->model()->rowCount(), 1);
        EXPECT_EQ(cell(table, 0, 0), QStringLiteral("NO KELVANE LOTS AVAILABLE"));
        // Set from code and not typed: the filter follows any change of the text.
        picker.search()->setText(QStringLiteral("x"));
        ASSERT_EQ(table->model()->rowCount(), 1);
        EXPECT_EQ(cell(table, 0, 0), QStringLiteral("NO MATCHING LOTS • TRY ANOTHER SEARCH"));
        picker.confirmSelection(); // nothing selected: nothing happens
    }

    // Pictures of both windows for a person to look at (see Screenshots.h).
    TEST_F(LotPickerTest, Screenshots)
    {
        signIn();
        open();
        // Picks lot 3 and the first real category, so the picture shows a filled-in form with a
        // matched unit.
        choose(3, 1);
        resolveWith(R"({"status":"MATCHED","match_count":1,"unit":{"unit_id":77}})");
        press("lotButton");
        OrvekLotPickerController* picker = controller->lotPicker();
        ASSERT_NE(picker, nullptr);
        // Lets the newly opened picker lay itself out and paint before it is grabbed.
        QCoreApplication::processEvents();
        const QPixmap exportShot = controller->window()->grab();
        const QPixmap pickerShot = picker->window()->grab();
        // A grabbed picture is measured in device pixels: at a ratio of 2 the window's 940 by 686
        // becomes 1880 by 1372.
        EXPECT_EQ(exportShot.size(), QSize(940, 686) * exportShot.devicePixelRatio());
        EXPECT_FALSE(pickerShot.isNull());
        EXPECT_TRUE(saveScreenshot(exportShot, QStringLiteral("export-window.png")));
        EXPECT_TRUE(saveScreenshot(pickerShot, QStringLiteral("lot-picker.png")));
    }

} // namespace
} // namespace VarneloRecovery::Testing
