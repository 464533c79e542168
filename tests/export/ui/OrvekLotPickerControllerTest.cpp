#include "ExportWindowFixture.h"
#include "Patience.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>

namespace VarneloRecovery::Testing {
namespace {

    class LotPickerTest : public ExportWindowFixture { };

    int rowOf(OrvekLotPickerController* picker, qint64 lotId)
    {
        for (int row = 0; row < picker->entries().size(); ++row)
            if (picker->entries()[row].lot && picker->entries()[row].lot->lotId == lotId)
                return row;
        return -1;
    }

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
        EXPECT_EQ(window->findChild<QLabel*>("pickerSummary")->text(),
            QStringLiteral("4 available lots  •  2 parent links  •  2 without parent information"));

        // Search narrows to the grandchild; select it by clicking and choose with the button.
        QTest::keyClicks(picker->search(), QStringLiteral("bay"));
        ASSERT_EQ(picker->entries().size(), 2);
        EXPECT_EQ(picker->status()->text(), QStringLiteral("Select a matching lot or clear the search."));
        QTableWidget* table = picker->table();
        EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("        ↳  Bay B"));
        EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("CHILD • LEVEL 2"));
        EXPECT_EQ(table->item(1, 2)->text(), QStringLiteral("#3"));
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(table->item(1, column)->toolTip(),
                QStringLiteral("Receiving › Dock 4 › Bay B  •  CHILD • LEVEL 2  •  #3"));
        EXPECT_EQ(table->item(0, 0)->toolTip(), QString());
        table->selectRow(1);
        EXPECT_TRUE(picker->chooseButton()->isEnabled());
        // Clicking the section header above it leaves the selection as it was.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 0)).center());
        EXPECT_TRUE(table->item(1, 0)->isSelected());
        EXPECT_TRUE(picker->chooseButton()->isEnabled());
        EXPECT_EQ(picker->status()->text(),
            QStringLiteral("Selected: Receiving › Dock 4 › Bay B   •   CHILD • LEVEL 2   •   Lot #3"));
        QTest::mouseClick(picker->chooseButton(), Qt::LeftButton);

        EXPECT_EQ(controller->selectedOrvekLotId(), 3);
        EXPECT_EQ(find<QPushButton>("lotButton")->text(), QStringLiteral("Bay B   •   #3    ▾"));
        EXPECT_EQ(
            find<QPushButton>("lotButton")->toolTip(), QStringLiteral("Selected: Receiving › Dock 4 › Bay B • Lot #3"));
        EXPECT_EQ(orvekStatus(),
            QStringLiteral("Selected: Receiving › Dock 4 › Bay B  •  Lot #3. Resolve this Mac before committing."));
        // The picker window closes and the controller drops the picker afterwards.
        ASSERT_TRUE(QTest::qWaitFor([this] { return controller->lotPicker() == nullptr; }, Testing::patienceMs));

        // A new picker preselects the chosen lot.
        controller->openLotPicker();
        picker = controller->lotPicker();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->initiallySelectedId(), 3);
        EXPECT_TRUE(picker->chooseButton()->isEnabled());
        EXPECT_TRUE(picker->status()->text().startsWith(QStringLiteral("Selected: ")));
        EXPECT_EQ(table = picker->table(), picker->table());
        EXPECT_TRUE(table->item(rowOf(picker, 3), 0)->isSelected());
    }

    TEST_F(LotPickerTest, BothWindowsCloseAndResizeButDoNotMinimiseAndThePickerOpensCentred)
    {
        signIn();
        open();
        click(find<QPushButton>("lotButton"));
        ASSERT_NE(controller->lotPicker(), nullptr);
        QWidget* picker = controller->lotPicker()->window();
        for (QWidget* window : { controller->window(), picker }) {
            EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint) << window->objectName().toStdString();
            EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint) << window->objectName().toStdString();
            EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint) << window->objectName().toStdString();
        }
        const QPoint centre = controller->window()->screen()->availableGeometry().center();
        EXPECT_LE((picker->frameGeometry().center() - centre).manhattanLength(), 6);
        EXPECT_LE((controller->window()->frameGeometry().center() - centre).manhattanLength(), 6);
    }

    TEST_F(LotPickerTest, EscapeClosesWithoutChoosingAndReturnChooses)
    {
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
        ASSERT_TRUE(QTest::qWaitForWindowActive(picker.window(), Testing::patienceMs));
        EXPECT_FALSE(picker.chooseButton()->isEnabled()); // 99 is not listed
        EXPECT_EQ(picker.status()->text(), QStringLiteral("Choose a lot to see its full path and ID."));
        // Return does nothing while nothing is selected.
        QTest::keyClick(picker.window(), Qt::Key_Return);
        EXPECT_EQ(chosen, 0);
        QTest::keyClick(picker.window(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, Testing::patienceMs));
        EXPECT_EQ(chosen, 0);
        EXPECT_EQ(picker.window(), nullptr);

        // A new window starts over; Return chooses the selected row, whole and unchanged.
        picker.show(&parent);
        ASSERT_TRUE(QTest::qWaitForWindowActive(picker.window(), Testing::patienceMs));
        picker.table()->selectRow(rowOf(&picker, 2));
        QTest::keyClick(picker.window(), Qt::Key_Return);
        EXPECT_EQ(chosen, 1);
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(*last, sampleOptions().lots[1]);
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 2; }, Testing::patienceMs));
    }

    TEST_F(LotPickerTest, EmptyListShowsOnlyHeadersAndNoMatchRow)
    {
        OrvekLotPickerController picker(
            {}, std::nullopt, [](const OrvekLot&) {}, [] {});
        picker.show(&parent);
        ASSERT_EQ(picker.table()->rowCount(), 1);
        EXPECT_EQ(picker.table()->item(0, 0)->text(), QStringLiteral("NO KELVANE LOTS AVAILABLE"));
        picker.search()->setText(QStringLiteral("x"));
        ASSERT_EQ(picker.table()->rowCount(), 1);
        EXPECT_EQ(picker.table()->item(0, 0)->text(), QStringLiteral("NO MATCHING LOTS • TRY ANOTHER SEARCH"));
        picker.confirmSelection(); // nothing selected: nothing happens
    }

    TEST_F(LotPickerTest, SaveLocalReportWritesWhereChosenAndReportsFailures)
    {
        open();
        QTemporaryDir dir;
        QString proposed;
        QString target = dir.filePath(QStringLiteral("out.json"));
        controller->setSavePathChooser([&](QWidget*, const QString& caption, const QString& name) {
            EXPECT_EQ(caption, QStringLiteral("Save Orvek diagnostic report"));
            proposed = name;
            return target;
        });
        find<QPushButton>("saveLocalButton")->click();
        EXPECT_EQ(proposed, QStringLiteral("Orvek-Varnelo-C02XK0ABJGH5.json"));
        EXPECT_EQ(orvekStatus(), QStringLiteral("Local report saved."));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto report = nlohmann::json::parse(file.readAll().toStdString());
        EXPECT_EQ(report["serial"], "C02XK0ABJGH5");

        target = dir.filePath(QStringLiteral("missing/folder/out.json"));
        controller->saveLocal();
        EXPECT_TRUE(orvekStatus().startsWith(QStringLiteral("Could not save report: "))) << orvekStatus().toStdString();
        EXPECT_GT(orvekStatus().size(), QStringLiteral("Could not save report: ").size());

        // Cancelled: nothing written, status kept.
        target.clear();
        controller->saveLocal();
        EXPECT_TRUE(orvekStatus().startsWith(QStringLiteral("Could not save report: ")));

        snapshot.reset();
        controller->saveLocal();
        EXPECT_EQ(orvekStatus(), QStringLiteral("Hardware inventory has not completed."));
    }

    TEST_F(LotPickerTest, ClosingTheExportWindowCallsOnCloseOnce)
    {
        open();
        QWidget* window = controller->window();
        controller->show(&parent); // only brings it forward
        EXPECT_EQ(controller->window(), window);
        find<QPushButton>("closeButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return closes == 1; }, Testing::patienceMs));
        EXPECT_EQ(controller->window(), nullptr);
        controller->close(); // no window: nothing
        QTest::qWait(20);
        EXPECT_EQ(closes, 1);
    }

    TEST_F(LotPickerTest, EmpIdEditsAndHiddenSheetsResetTheProjects)
    {
        open(sampleOptions(), QStringLiteral("jdoe"));
        QTest::keyClicks(find<QLineEdit>("empIdField"), QStringLiteral("1"));
        EXPECT_EQ(find<QLabel>("sheetsStatus")->text(),
            QStringLiteral("EMP ID changed. Load projects to verify this employee's Sheets access."));
        EXPECT_EQ(find<QComboBox>("projectPopUp")->itemText(0), QStringLiteral("Load projects"));
        controller->hiddenSheetsChanged();
        EXPECT_EQ(find<QLabel>("sheetsStatus")->text(),
            QStringLiteral("Sign in and enter an EMP ID before loading Sheets projects."));
        controller->setBusy(false); // signed out: the EMP ID field is disabled after an action
        EXPECT_FALSE(find("empIdField")->isEnabled());
    }

    // Pictures of both windows for a person to look at (written when VARNELO_SCREENSHOT_DIR is set).
    TEST_F(LotPickerTest, Screenshots)
    {
        signIn();
        open();
        choose(3, 1);
        resolveWith(R"({"status":"MATCHED","match_count":1,"unit":{"unit_id":77}})");
        controller->openLotPicker();
        OrvekLotPickerController* picker = controller->lotPicker();
        ASSERT_NE(picker, nullptr);
        QCoreApplication::processEvents();
        const QPixmap exportShot = controller->window()->grab();
        const QPixmap pickerShot = picker->window()->grab();
        EXPECT_EQ(exportShot.size(), QSize(940, 686) * exportShot.devicePixelRatio());
        EXPECT_FALSE(pickerShot.isNull());
        const QString folder = qEnvironmentVariable("VARNELO_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            EXPECT_TRUE(exportShot.save(QDir(folder).filePath(QStringLiteral("export-window.png"))));
            EXPECT_TRUE(pickerShot.save(QDir(folder).filePath(QStringLiteral("lot-picker.png"))));
        }
    }

} // namespace
} // namespace VarneloRecovery::Testing
