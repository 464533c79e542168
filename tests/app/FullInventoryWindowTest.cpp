#include "app/FullInventoryWindow.h"
#include "AppTestSupport.h"
#include "Patience.h"
#include "StandInMac.h"
#include "app/VarneloRecoveryApp.h"
#include "inventory/MacInventoryService.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

using namespace VarneloRecovery;

namespace {

// Width matters: each heading must sit between two lines of exactly 55 equals signs, both in the
// expected text and in the scanned one.
const QString rule(55, QLatin1Char('='));

InventorySnapshot handMadeSnapshot()
{
    InventorySnapshot snapshot;
    snapshot.model = QStringLiteral("MacBook Pro MKGR3LL/A");
    snapshot.serial = QStringLiteral("Not reported");
    snapshot.osVersion = QStringLiteral("macOS Sonoma 14.5 (23F79)");
    // The sections cover the combinations of values and notes: values with no note, a note with no
    // values, values with a present but empty note, and both together. The stray spaces around
    // "Model number" and "MKGR3LL/A" are deliberate, since the text must keep them untrimmed.
    snapshot.sections = {
        InventorySection(QStringLiteral("identity"), QStringLiteral("Identity"), QStringLiteral("laptopcomputer"),
            { { QStringLiteral("Model"), QStringLiteral("MacBook Pro") },
                { QStringLiteral(" Model number "), QStringLiteral("MKGR3LL/A ") } },
            std::nullopt),
        InventorySection(QStringLiteral("battery"), QStringLiteral("Battery"), QStringLiteral("battery.100"), {},
            QStringLiteral("No internal battery telemetry was exposed.")),
        InventorySection(QStringLiteral("macos"), QStringLiteral("Installed macOS"), QStringLiteral("apple.logo"),
            { { QStringLiteral("Version Name"), QStringLiteral("Sonoma") } }, QString()),
        InventorySection(QStringLiteral("graphics"), QStringLiteral("Graphics"), QStringLiteral("display"),
            { { QStringLiteral("Graphics"), QStringLiteral("Not reported") } },
            QStringLiteral("Module 2 was skipped.")),
    };
    // Present only so that its detail would show up in the exact comparison if diagnostics were
    // ever written into the text.
    snapshot.diagnostics = { DiagnosticItem(QStringLiteral("keyboard"), QStringLiteral("Keyboard"),
        DiagnosticState::ready, QStringLiteral("Diagnostics stay out."), QStringLiteral("keyboard")) };
    return snapshot;
}

} // namespace

TEST(FullInventoryText, EverySectionValueAndNoteAsStoredAndNoDiagnostics)
{
    // The empty macOS note produces no "Note:" line at all. A blank line separates one section
    // from the next, but the last section ends with a single newline.
    const QString expected = QStringLiteral("VARNELO FOR MAC | HARDWARE INVENTORY\n"
                                            "Model: MacBook Pro MKGR3LL/A\n"
                                            "Serial: Not reported\n"
                                            "macOS: macOS Sonoma 14.5 (23F79)\n"
                                            "\n")
        + rule + "\nIDENTITY\n" + rule + "\nModel: MacBook Pro\n Model number : MKGR3LL/A \n\n" //
        + rule + "\nBATTERY\n" + rule + "\nNote: No internal battery telemetry was exposed.\n\n" //
        + rule + "\nINSTALLED MACOS\n" + rule + "\nVersion Name: Sonoma\n\n" //
        + rule + "\nGRAPHICS\n" + rule + "\nGraphics: Not reported\nNote: Module 2 was skipped.\n";
    EXPECT_EQ(FullInventoryWindow::inventoryText(handMadeSnapshot()), expected);
}

// The fifth line is the empty one after the final newline. Once a section follows, that same empty
// line becomes the gap between the macOS line and the first rule.
TEST(FullInventoryText, NoSectionsGivesTheFiveOpeningLines)
{
    InventorySnapshot snapshot;
    snapshot.model = QStringLiteral("Mac");
    snapshot.serial = QStringLiteral("C02XYZ");
    snapshot.osVersion = QStringLiteral("Not reported");
    EXPECT_EQ(FullInventoryWindow::inventoryText(snapshot),
        QStringLiteral("VARNELO FOR MAC | HARDWARE INVENTORY\nModel: Mac\nSerial: C02XYZ\nmacOS: Not reported\n"));
}

TEST(FullInventoryWindow, ShowsTheStandInMacsWholeScanAsPlainMonospacedText)
{
    Testing::StandInMac mac("macbook-pro-m1pro");
    QThreadPool pool;
    const InventorySnapshot snapshot = MacInventoryService(mac.fixtureDir() + "/root").scan(pool).result();
    // An empty scan would let the section loop below pass without checking anything, so the test
    // stops here.
    ASSERT_FALSE(snapshot.sections.isEmpty());

    const QPalette dark = Theme::palette(Theme::Appearance::dark);
    FullInventoryWindow window(snapshot, dark, nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Varnelo for MAC | Complete Hardware Inventory"));
    EXPECT_EQ(window.size(), QSize(820, 700));
    EXPECT_EQ(window.minimumWidth(), 650);
    // The window lives on the stack here, so an attribute that made closing delete it would free
    // memory it doesn't own.
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(window.palette().color(QPalette::Window), dark.color(QPalette::Window));

    QTextEdit* text = window.textView();
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_FALSE(text->acceptRichText());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->font().pixelSize(), 12);
    EXPECT_EQ(text->palette().color(QPalette::Base), dark.color(QPalette::Base));

    const QString shown = text->toPlainText();
    EXPECT_EQ(shown, FullInventoryWindow::inventoryText(snapshot));
    // Monospaced as drawn, which is what lines the values up: every character of the scan
    // advances as far as any other in the font the text is laid out in. A font's fixed-pitch
    // flag says less: fontconfig leaves it unset on some monospaced fonts (Noto Sans Mono).
    const QFont drawn = text->document()->defaultFont();
    const QFontMetricsF metrics(drawn);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
    EXPECT_GT(advance, 0);
    QString otherWidths;
    // Each character is measured alone against the advance of "0". Newlines are skipped because
    // they are not drawn. Offending characters are collected once each, so a failure prints the
    // exact set along with the font family in use.
    for (const QChar c : shown) {
        if (c != QLatin1Char('\n') && metrics.horizontalAdvance(c) != advance && !otherWidths.contains(c))
            otherWidths += c;
    }
    EXPECT_EQ(otherWidths, QString()) << "in " << QFontInfo(drawn).family().toStdString();
    EXPECT_TRUE(shown.startsWith("VARNELO FOR MAC | HARDWARE INVENTORY\nModel: " + snapshot.model
        + "\nSerial: " + snapshot.serial + "\nmacOS: " + snapshot.osVersion + "\n\n"));
    const QStringList lines = shown.split(QLatin1Char('\n'));
    for (const InventorySection& section : snapshot.sections) {
        SCOPED_TRACE(section.key.toStdString());
        const qsizetype heading = lines.indexOf(section.title.toUpper());
        // A missing heading gives -1 and a heading on the first line gives 0; either would make
        // the lookup of the rule above it go out of range.
        ASSERT_GT(heading, 0);
        EXPECT_EQ(lines[heading - 1], rule);
        EXPECT_EQ(lines[heading + 1], rule);
        for (qsizetype i = 0; i < section.values.size(); ++i)
            EXPECT_EQ(lines[heading + 2 + i], section.values[i].label + ": " + section.values[i].value);
    }
    // The detail has to be non-empty for this to hold, because every string contains the empty
    // string.
    for (const DiagnosticItem& item : snapshot.diagnostics)
        EXPECT_FALSE(shown.contains(item.detail)) << item.id.toStdString();
}

// Launches the app for each test and keeps non-owning pointers to its main window and inventory
// button. The gateway is declared before the app because the app's configuration is built from it,
// and it is therefore also destroyed after the app.
class InventoryWindowFromApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.applicationDidFinishLaunching();
        mainWindow = app.window();
        button = mainWindow->findChild<QPushButton*>(QStringLiteral("fullInventoryButton"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // button without checking it.
        ASSERT_NE(button, nullptr);
    }

    // Searches the main window's child objects, which include separate top-level windows parented
    // to it. Returns null when no inventory window exists.
    FullInventoryWindow* inventoryWindow() const { return mainWindow->findChild<FullInventoryWindow*>(); }

    Testing::FakeGateway gateway;
    VarneloRecoveryApp app { Testing::gatewayConfigFor(gateway) };
    QWidget* mainWindow = nullptr;
    QPushButton* button = nullptr;
};

TEST_F(InventoryWindowFromApp, BeforeTheScanAnAlertExplainsAndNoWindowOpens)
{
    // The second press shows that dismissing the alert doesn't use it up: it comes back while
    // there is still no snapshot.
    for (int press = 0; press < 2; ++press) {
        QString text, informative;
        bool applicationModal = false;
        // Queued before the press because the alert has to be read and dismissed while click() is
        // still running. The lambda writes to this iteration's locals, which are checked as soon
        // as click() returns. If no alert appears they stay empty and the checks fail.
        QTimer::singleShot(0, mainWindow, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* alert = qobject_cast<QMessageBox*>(top); alert && alert->isVisible()) {
                    text = alert->text();
                    informative = alert->informativeText();
                    applicationModal = alert->windowModality() == Qt::ApplicationModal;
                    alert->button(QMessageBox::Ok)->click();
                }
            }
        });
        button->click();
        EXPECT_EQ(text, QStringLiteral("Hardware inventory is still loading"));
        EXPECT_EQ(informative, QStringLiteral("Wait for the gathered information panel to finish scanning."));
        EXPECT_TRUE(applicationModal);
        EXPECT_EQ(inventoryWindow(), nullptr);
    }
}

TEST_F(InventoryWindowFromApp, OpensAboveTheMainWindowInItsThemeAndAPressBringsTheSameWindowForward)
{
    AppTestAccess::storeSnapshot(app, handMadeSnapshot());
    app.toggleTheme(); // dark when it opens

    button->click();
    // A QPointer turns null when its window is destroyed, so a replaced window can't be mistaken
    // for the first one.
    QPointer<FullInventoryWindow> first = inventoryWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->parentWidget(), mainWindow);
    EXPECT_EQ(first->textView()->toPlainText(), FullInventoryWindow::inventoryText(handMadeSnapshot()));
    const QColor darkWindow = Theme::windowBackground(Theme::Appearance::dark);
    EXPECT_EQ(first->palette().color(QPalette::Window), darkWindow);

    // Kept: a later theme switch and a later press leave it as it opened.
    app.toggleTheme();
    // Both changes are ones a rebuild or refill would undo: a new window opens at 820 by 700 and
    // shows the inventory text. Their survival shows that the second press reuses the window as it
    // stands.
    first->resize(700, 560);
    first->textView()->setPlainText(QStringLiteral("marker"));
    button->click();
    EXPECT_EQ(mainWindow->findChildren<FullInventoryWindow*>().size(), 1);
    EXPECT_EQ(inventoryWindow(), first.data());
    EXPECT_EQ(first->size(), QSize(700, 560));
    EXPECT_EQ(first->textView()->toPlainText(), QStringLiteral("marker"));
    EXPECT_EQ(first->palette().color(QPalette::Window), darkWindow);
}

TEST_F(InventoryWindowFromApp, ClosingDropsTheWindowAndTheNextPressBuildsAFreshOne)
{
    AppTestAccess::storeSnapshot(app, handMadeSnapshot());
    button->click();
    QPointer<FullInventoryWindow> first = inventoryWindow();
    ASSERT_NE(first, nullptr);
    first->resize(700, 560);

    first->close();
    EXPECT_FALSE(first.isNull()); // not from inside its own close
    // Destruction comes later through the event loop, so the wait keeps processing events until
    // the pointer clears or the time limit passes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, Testing::patienceMs));
    EXPECT_TRUE(mainWindow->isVisible());

    button->click();
    FullInventoryWindow* second = inventoryWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    // The default size, not the 700 by 560 given to the first window, shows that nothing was
    // carried over.
    EXPECT_EQ(second->size(), QSize(820, 700));
}

TEST_F(InventoryWindowFromApp, ClosingTheMainWindowEndsTheProgramWhileTheInventoryIsOpen)
{
    AppTestAccess::storeSnapshot(app, handMadeSnapshot());
    button->click();
    ASSERT_NE(inventoryWindow(), nullptr);
    // The inventory is a top-level window of its own, yet it must not keep the event loop alive
    // once the main window closes; the expected exit code is 0.
    EXPECT_EQ(Testing::closeAndRunUntilQuit(mainWindow), 0);
}
