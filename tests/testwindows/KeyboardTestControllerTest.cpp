/*
 * Checks the keyboard tile table, the look of a single tile and the keyboard test session that
 * lights tiles as keys arrive. The session tests hand a controller and a callback to
 * presentAndDrive; the callback sends key events to the shown window, reads the count label and
 * ends the test with a verdict button. The returned Verdict and the controller's set of pressed
 * codes are checked afterwards, but the tiles have to be read inside the callback, as they go with
 * the window.
 */
#include "TestWindowDriver.h"

#include "Patience.h"
#include "testwindows/KeyboardKeyTile.h"
#include "testwindows/KeyboardTestController.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;

namespace {

// The label is found by its object name and not checked for null, so renaming it in the window
// crashes these tests instead of failing them.
QString countText(QWidget* window) { return window->findChild<QLabel*>(QStringLiteral("count"))->text(); }

// A key as the platform reports it, with the key's position as X11 gives it.
void sendPositionedKey(QWidget* window, QEvent::Type type, Qt::Key key, quint32 evdevCode)
{
    // X11 keycodes are evdev codes plus 8, so 54 is sent as scan code 62. The native virtual key
    // and modifiers stay 0, which leaves the scan code as the only native hint of the key's place.
    QKeyEvent event(type, key, Qt::NoModifier, evdevCode + 8, 0, 0);
    QApplication::sendEvent(window, &event);
}

} // namespace

TEST(KeyboardTestController, KeyTableHas64DistinctCodesInFiveRows)
{
    QList<int> sizes;
    QSet<quint16> codes;
    for (const auto& row : KeyboardTestController::keyRows()) {
        sizes << row.size();
        for (const auto& [name, code] : row)
            codes.insert(code);
    }
    // 14 + 14 + 13 + 12 + 11 is 64, and the set drops duplicates, so 64 codes in the set prove
    // that no two tiles share one.
    EXPECT_EQ(sizes, (QList<int> { 14, 14, 13, 12, 11 }));
    EXPECT_EQ(codes.size(), 64);
}

TEST(KeyboardKeyTile, WidthFollowsTheLabelAndDetectionTurnsItGreenForGood)
{
    const std::pair<QString, int> widths[] = { { "space", 88 }, { "fn", 47 }, { "esc", 70 }, { "return", 70 },
        { QStringLiteral("\u2190"), 47 }, { "\\", 47 } };
    for (const auto& [name, width] : widths) {
        KeyboardKeyTile tile(name);
        EXPECT_EQ(tile.size(), QSize(width, 37)) << name.toStdString();
    }

    QWidget dark;
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(16, 25, 36));
    dark.setPalette(darkPalette);
    // Owned by dark and given no palette of its own, the tile gets its window colour by
    // inheritance, which the later palette changes rely on.
    auto* tile = new KeyboardKeyTile(QStringLiteral("A"), &dark);
    EXPECT_EQ(tile->backgroundColor(), QColor::fromRgbF(0.19f, 0.19f, 0.19f));
    EXPECT_EQ(tile->borderColor(), QColor::fromRgbF(0.44f, 0.44f, 0.44f));
    EXPECT_EQ(tile->textField()->palette().color(QPalette::WindowText), QColor::fromRgbF(0.88f, 0.88f, 0.88f));
    EXPECT_EQ(tile->accessibleName(), "A, not yet detected");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tile);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);

    // Moved into a light window, the undetected tile follows it.
    dark.setPalette(QPalette(QColor(240, 244, 249)));
    EXPECT_EQ(tile->backgroundColor(), QColor::fromRgbF(0.94f, 0.94f, 0.94f));
    EXPECT_EQ(tile->textField()->palette().color(QPalette::WindowText), QColor::fromRgbF(0.27f, 0.27f, 0.27f));

    tile->markDetected();
    tile->markDetected();
    EXPECT_TRUE(tile->isDetected());
    EXPECT_EQ(tile->backgroundColor(), QColor::fromRgbF(0.53f, 1.0f, 0.23f));
    EXPECT_EQ(tile->borderColor(), QColor::fromRgbF(0.16f, 0.59f, 0.07f));
    EXPECT_EQ(tile->borderWidth(), 2.0);
    EXPECT_TRUE(tile->textField()->font().bold());
    EXPECT_EQ(tile->accessibleName(), "A, detected");
    // Unlike the undetected tile above, a detected one keeps its green when the window's palette
    // changes.
    dark.setPalette(darkPalette);
    EXPECT_EQ(tile->backgroundColor(), QColor::fromRgbF(0.53f, 1.0f, 0.23f));
}

TEST(KeyboardTestController, KeyPressesMarkTilesAndAreConsumed)
{
    KeyboardTestController controller;
    int shortcutFired = 0;
    QString before;
    const Verdict verdict = presentAndDrive(controller, [&](TechnicianDecisionWindow* window) {
        EXPECT_EQ(window->windowTitle(), "Keyboard Test");
        EXPECT_EQ(window->size(), QSize(980, 520));
        EXPECT_EQ(countText(window), "0 of 64 shown keys detected");
        // Space is also a window shortcut here: if the session let key events through, the presses
        // below could trigger it and the counter would not stay 0.
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Space), window);
        QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });

        QTest::keyClick(window, Qt::Key_A);
        QTest::keyClick(window, Qt::Key_A, Qt::NoModifier);
        QTest::keyPress(window, Qt::Key_Space);
        QTest::keyPress(window, Qt::Key_Space); // auto-repeat counts once
        QTest::keyRelease(window, Qt::Key_Space);
        QTest::keyClick(window, Qt::Key_Exclam, Qt::ShiftModifier); // shift+1 lights "1" and "shift"
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::keyClick(window, Qt::Key_Left);
        EXPECT_TRUE(window->isVisible()) << "Escape lights its tile and does not dismiss";
        // A, space, 1, shift, escape and left make six; the second A and the repeated space add
        // nothing.
        EXPECT_EQ(countText(window), "6 of 64 shown keys detected");

        // A key without a tile changes nothing.
        before = countText(window);
        QTest::keyClick(window, Qt::Key_F5);
        // The keypad's 5 must not light the 5 of the number row, although both carry the same Qt
        // key.
        QTest::keyClick(window, Qt::Key_5, Qt::KeypadModifier);
        EXPECT_EQ(countText(window), before);
        // The tiles go with the window: read them while it is shown.
        EXPECT_TRUE(controller.keyViews().value(56)->isDetected());
        // A shift sent without a key position counts as 56; 60 turns up in the next test, where
        // positions are sent.
        EXPECT_FALSE(controller.keyViews().value(60)->isDetected());
        click(window, "Pass");
    });
    EXPECT_EQ(shortcutFired, 0);
    for (quint16 code : { 0, 49, 18, 56, 53, 123 })
        EXPECT_TRUE(controller.pressed().contains(code)) << code;
    // Six codes and no more: the keys without a tile left no trace here either.
    EXPECT_EQ(controller.pressed().size(), 6);
    EXPECT_EQ(verdict.calls, 1);
    EXPECT_TRUE(verdict.afterPresentReturned);
    EXPECT_EQ(verdict.status, TestStatus::pass);
    EXPECT_EQ(verdict.detail, "Keyboard test passed. 6 unique key codes detected.");
}

TEST(KeyboardTestController, KeyPositionsTellLeftFromRightModifiers)
{
    KeyboardTestController controller;
    const Verdict verdict = presentAndDrive(controller, [&](TechnicianDecisionWindow* window) {
        // Right shift pressed and released: one modifier change lights one tile once.
        sendPositionedKey(window, QEvent::KeyPress, Qt::Key_Shift, 54);
        sendPositionedKey(window, QEvent::KeyRelease, Qt::Key_Shift, 54);
        sendPositionedKey(window, QEvent::KeyPress, Qt::Key_Alt, 100);
        sendPositionedKey(window, QEvent::KeyPress, Qt::Key_Super_L, 125);
        sendPositionedKey(window, QEvent::KeyPress, Qt::Key_CapsLock, 58);
        // The key left of "1" and the right control key have no tile.
        sendPositionedKey(window, QEvent::KeyPress, Qt::Key_QuoteLeft, 41);
        sendPositionedKey(window, QEvent::KeyPress, Qt::Key_Control, 97);
        // Six presses and one release went in; the release and the two presses without a tile add
        // nothing, which leaves 4.
        EXPECT_EQ(countText(window), "4 of 64 shown keys detected");
        EXPECT_FALSE(controller.keyViews().value(56)->isDetected());
        click(window, "Review");
    });
    EXPECT_EQ(controller.pressed(), (QSet<quint16> { 60, 61, 55, 57 }));
    EXPECT_EQ(verdict.status, TestStatus::review);
    EXPECT_EQ(verdict.detail, "Keyboard requires review. 4 unique key codes detected.");
}

TEST(KeyboardTestController, FailWithoutKeysAndKeysPassAgainAfterTheTest)
{
    KeyboardTestController controller;
    const Verdict verdict
        = presentAndDrive(controller, [&](TechnicianDecisionWindow* window) { click(window, "Fail"); });
    EXPECT_EQ(verdict.calls, 1);
    EXPECT_EQ(verdict.status, TestStatus::fail);
    EXPECT_EQ(verdict.detail, "Keyboard test failed by technician. 0 unique key codes detected.");

    // The monitor is gone: keys reach other windows as usual.
    QLineEdit field;
    // The controller is still in scope, so it is the end of the test, not the controller's
    // destruction, that has to give the keys back.
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, Testing::patienceMs));
    QTest::keyClicks(&field, QStringLiteral("ab"));
    EXPECT_EQ(field.text(), "ab");
}
