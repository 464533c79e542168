/*
 * Outside macOS, turns a key event into a Mac virtual key code by looking it up in one of two
 * constant tables. The native scan code picks the table: a reported position goes through the
 * evdev table, and only an event without one falls back to the table of Qt keys. The first path
 * ignores the keyboard layout, while the second assumes a US one. Either way a key that its table
 * lacks gives no code.
 */
#include "testwindows/MacKeyCode.h"

#include <QHash>
#include <QKeyEvent>

namespace VarneloRecovery {

namespace {

    // Linux input (evdev) key positions to Mac virtual key codes; X11 and Wayland
    // report the position as this code plus 8, synthesised events as 0.
    const QHash<quint32, quint16>& evdevToMac()
    {
        // Built on the first call and only read afterwards. Mac codes do not follow the order of
        // the keys, so they cannot be computed from the position: the neighbours 6 and 7 give 23
        // and 22. Left and right modifiers keep separate codes here, such as 42 to 56 and 54 to 60
        // for the two Shift keys.
        static const QHash<quint32, quint16> table = {
            { 1, 53 },
            { 2, 18 },
            { 3, 19 },
            { 4, 20 },
            { 5, 21 },
            { 6, 23 },
            { 7, 22 },
            { 8, 26 },
            { 9, 28 },
            { 10, 25 },
            { 11, 29 },
            { 12, 27 },
            { 13, 24 },
            { 14, 51 },
            { 15, 48 },
            { 16, 12 },
            { 17, 13 },
            { 18, 14 },
            { 19, 15 },
            { 20, 17 },
            { 21, 16 },
            { 22, 32 },
            { 23, 34 },
            { 24, 31 },
            { 25, 35 },
            { 26, 33 },
            { 27, 30 },
            { 28, 36 },
            { 29, 59 },
            { 30, 0 },
            { 31, 1 },
            { 32, 2 },
            { 33, 3 },
            { 34, 5 },
            { 35, 4 },
            { 36, 38 },
            { 37, 40 },
            { 38, 37 },
            { 39, 41 },
            { 40, 39 },
            { 41, 50 },
            { 42, 56 },
            { 43, 42 },
            { 44, 6 },
            { 45, 7 },
            { 46, 8 },
            { 47, 9 },
            { 48, 11 },
            { 49, 45 },
            { 50, 46 },
            { 51, 43 },
            { 52, 47 },
            { 53, 44 },
            { 54, 60 },
            { 56, 58 },
            { 57, 49 },
            { 58, 57 },
            { 97, 62 },
            { 100, 61 },
            { 103, 126 },
            { 105, 123 },
            { 106, 124 },
            { 108, 125 },
            { 125, 55 },
            { 126, 54 },
            { 464, 63 },
        };
        // The table lives until the program ends, so the reference and the iterators found through
        // it stay valid.
        return table;
    }

    // Qt keys to Mac virtual key codes on a US layout, shifted symbols included, for
    // platforms that report no key position.
    const QHash<int, quint16>& qtKeyToMac()
    {
        // Several Qt keys may share one code, because Shift changes the key that Qt reports but
        // not the key that was pressed: 1 and the exclamation mark both give 18, and Tab and
        // Backtab both give 48. Qt has a single key for both Shift keys, so this table can only
        // answer 56 for either of them.
        static const QHash<int, quint16> table = {
            { Qt::Key_A, 0 },
            { Qt::Key_S, 1 },
            { Qt::Key_D, 2 },
            { Qt::Key_F, 3 },
            { Qt::Key_H, 4 },
            { Qt::Key_G, 5 },
            { Qt::Key_Z, 6 },
            { Qt::Key_X, 7 },
            { Qt::Key_C, 8 },
            { Qt::Key_V, 9 },
            { Qt::Key_B, 11 },
            { Qt::Key_Q, 12 },
            { Qt::Key_W, 13 },
            { Qt::Key_E, 14 },
            { Qt::Key_R, 15 },
            { Qt::Key_Y, 16 },
            { Qt::Key_T, 17 },
            { Qt::Key_1, 18 },
            { Qt::Key_Exclam, 18 },
            { Qt::Key_2, 19 },
            { Qt::Key_At, 19 },
            { Qt::Key_3, 20 },
            { Qt::Key_NumberSign, 20 },
            { Qt::Key_4, 21 },
            { Qt::Key_Dollar, 21 },
            { Qt::Key_6, 22 },
            { Qt::Key_AsciiCircum, 22 },
            { Qt::Key_5, 23 },
            { Qt::Key_Percent, 23 },
            { Qt::Key_Equal, 24 },
            { Qt::Key_Plus, 24 },
            { Qt::Key_9, 25 },
            { Qt::Key_ParenLeft, 25 },
            { Qt::Key_7, 26 },
            { Qt::Key_Ampersand, 26 },
            { Qt::Key_Minus, 27 },
            { Qt::Key_Underscore, 27 },
            { Qt::Key_8, 28 },
            { Qt::Key_Asterisk, 28 },
            { Qt::Key_0, 29 },
            { Qt::Key_ParenRight, 29 },
            { Qt::Key_BracketRight, 30 },
            { Qt::Key_BraceRight, 30 },
            { Qt::Key_O, 31 },
            { Qt::Key_U, 32 },
            { Qt::Key_BracketLeft, 33 },
            { Qt::Key_BraceLeft, 33 },
            { Qt::Key_I, 34 },
            { Qt::Key_P, 35 },
            { Qt::Key_Return, 36 },
            { Qt::Key_L, 37 },
            { Qt::Key_J, 38 },
            { Qt::Key_Apostrophe, 39 },
            { Qt::Key_QuoteDbl, 39 },
            { Qt::Key_K, 40 },
            { Qt::Key_Semicolon, 41 },
            { Qt::Key_Colon, 41 },
            { Qt::Key_Backslash, 42 },
            { Qt::Key_Bar, 42 },
            { Qt::Key_Comma, 43 },
            { Qt::Key_Less, 43 },
            { Qt::Key_Slash, 44 },
            { Qt::Key_Question, 44 },
            { Qt::Key_N, 45 },
            { Qt::Key_M, 46 },
            { Qt::Key_Period, 47 },
            { Qt::Key_Greater, 47 },
            { Qt::Key_Tab, 48 },
            { Qt::Key_Backtab, 48 },
            { Qt::Key_Space, 49 },
            { Qt::Key_QuoteLeft, 50 },
            { Qt::Key_AsciiTilde, 50 },
            { Qt::Key_Backspace, 51 },
            { Qt::Key_Escape, 53 },
            { Qt::Key_Super_R, 54 },
            { Qt::Key_Super_L, 55 },
            { Qt::Key_Shift, 56 },
            { Qt::Key_CapsLock, 57 },
            { Qt::Key_Alt, 58 },
            { Qt::Key_AltGr, 61 },
            { Qt::Key_Enter, 76 },
#ifdef Q_OS_MACOS
            // Qt names the Command key Control and the Control key Meta here.
            { Qt::Key_Control, 55 },
            { Qt::Key_Meta, 59 },
#else
            { Qt::Key_Control, 59 },
            { Qt::Key_Meta, 55 },
#endif
            { Qt::Key_Left, 123 },
            { Qt::Key_Right, 124 },
            { Qt::Key_Down, 125 },
            { Qt::Key_Up, 126 },
        };
        return table;
    }

} // namespace

// Code 0 is a real answer, the A key, so callers must test whether there is a value and not
// whether it is zero.
std::optional<quint16> macKeyCode(const QKeyEvent& event)
{
#ifdef Q_OS_MACOS
    return quint16(event.nativeScanCode());
#else
    const quint32 scanCode = event.nativeScanCode();
    // Subtracting the offset of 8 gives the evdev position: scan code 38 becomes 30, which maps to
    // 0, the A key. Values up to 8 hold no position in the table, and the test also keeps the
    // unsigned subtraction from wrapping round.
    if (scanCode > 8) {
        const auto found = evdevToMac().constFind(scanCode - 8);
        // A known position that is not in the table ends the search. Falling back to the Qt key
        // would mix up keys that type the same character: scan code 90, keypad 0, becomes 82 and
        // gives none, where its digit would have given 29, the 0 of the top row.
        if (found == evdevToMac().constEnd())
            return std::nullopt;
        return *found;
    }
    // Qt uses the same key values for keypad and top row digits, so without this test a
    // synthesised keypad 1 would be taken for code 18.
    if (event.modifiers() & Qt::KeypadModifier)
        return std::nullopt;
    const auto found = qtKeyToMac().constFind(event.key());
    if (found == qtKeyToMac().constEnd())
        return std::nullopt;
    return *found;
#endif
}

} // namespace VarneloRecovery
