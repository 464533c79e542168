/*
 * Shows a tile for each key and marks it when that key is pressed. start() lays out keyRows(),
 * files the tiles in m_keyViews by key code and installs an application-wide event filter before
 * it blocks in runWindow(). The filter hands key events to handleKey(), which finds the code,
 * records it in m_pressed, marks the tile and updates the count. releaseDevices() takes the filter
 * away when the test ends.
 */
#include "testwindows/KeyboardTestController.h"

#include "testwindows/KeyboardKeyTile.h"
#include "testwindows/MacKeyCode.h"
#include "testwindows/TechnicianDecisionWindow.h"
#include "testwindows/TestWindowStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VarneloRecovery {

namespace {

    // Keys whose release handleKey() treats like a press; releases of other keys are passed on.
    bool isModifierKey(int key)
    {
        switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return true;
        default:
            return false;
        }
    }

} // namespace

// Watches the application's key events; acts only while the test window is the
// active window, and then consumes every key press and modifier change.
class KeyboardTestController::KeyMonitor final : public QObject {
public:
    // The owner is not passed on as QObject parent, because the controller's unique_ptr already
    // owns the monitor.
    explicit KeyMonitor(KeyboardTestController* owner)
        : m_owner(owner)
    {
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // True stops the event from reaching its receiver; false lets it pass.
            return m_owner->handleKey(static_cast<QKeyEvent*>(event));
        default:
            return false;
        }
    }

private:
    // Stays valid because the controller owns the monitor and removes it in its destructor.
    KeyboardTestController* const m_owner;
};

KeyboardTestController::KeyboardTestController() = default;

// Covers a controller deleted while its test still runs. The class is named because virtual calls
// in a destructor do not reach subclasses anyway.
KeyboardTestController::~KeyboardTestController() { KeyboardTestController::releaseDevices(); }

const QList<QList<KeyboardTestController::Key>>& KeyboardTestController::keyRows()
{
    // Each entry pairs the tile's text with its Mac key code. The code is the identity, not the
    // text: "shift" appears twice, as 56 and 60, and each has its own tile. A code used twice
    // would leave one tile that never lights up.
    static const QList<QList<Key>> rows = {
        { { "esc", 53 }, { "1", 18 }, { "2", 19 }, { "3", 20 }, { "4", 21 }, { "5", 23 }, { "6", 22 }, { "7", 26 },
            { "8", 28 }, { "9", 25 }, { "0", 29 }, { "-", 27 }, { "=", 24 }, { "delete", 51 } },
        { { "tab", 48 }, { "Q", 12 }, { "W", 13 }, { "E", 14 }, { "R", 15 }, { "T", 17 }, { "Y", 16 }, { "U", 32 },
            { "I", 34 }, { "O", 31 }, { "P", 35 }, { "[", 33 }, { "]", 30 }, { "\\", 42 } },
        { { "caps", 57 }, { "A", 0 }, { "S", 1 }, { "D", 2 }, { "F", 3 }, { "G", 5 }, { "H", 4 }, { "J", 38 },
            { "K", 40 }, { "L", 37 }, { ";", 41 }, { "'", 39 }, { "return", 36 } },
        { { "shift", 56 }, { "Z", 6 }, { "X", 7 }, { "C", 8 }, { "V", 9 }, { "B", 11 }, { "N", 45 }, { "M", 46 },
            { ",", 43 }, { ".", 47 }, { "/", 44 }, { "shift", 60 } },
        { { "fn", 63 }, { "ctrl", 59 }, { "option", 58 }, { "cmd", 55 }, { "space", 49 }, { "cmd", 54 },
            { "option", 61 }, { QStringLiteral("\u2190"), 123 }, { QStringLiteral("\u2193"), 125 },
            { QStringLiteral("\u2191"), 126 }, { QStringLiteral("\u2192"), 124 } },
    };
    return rows;
}

std::optional<quint16> KeyboardTestController::macKeyCode(const QKeyEvent& event)
{
    // The qualified name picks the free function; unqualified, the call would find this method and
    // recurse.
    return VarneloRecovery::macKeyCode(event);
}

void KeyboardTestController::start(QWidget* over)
{
    using namespace TestWindowStyle;
    TechnicianDecisionWindow* window
        = makeWindow(QSize(980, 520), "keyboardTestWindow", QStringLiteral("Keyboard Test"), over);

    auto* root = new QVBoxLayout(window);
    root->setSpacing(12);
    root->setContentsMargins(22, 22, 22, 22);
    root->addWidget(makeLabel(QStringLiteral("Press physical keys to test them. Detected keys stay bright green."),
        systemFont(16, QFont::DemiBold), "keyboardPrompt"));
    QLabel* legend = makeLabel(QStringLiteral("GRAY  =  not yet tested     \u2022     BRIGHT GREEN  =  key detected"),
        systemFont(11, QFont::Medium), "keyboardLegend");
    QPalette legendPalette = legend->palette();
    // Takes the window's palette because the label is not part of the window yet and has not
    // inherited its colours.
    legendPalette.setColor(QPalette::WindowText, secondaryLabelColor(window->palette()));
    legend->setPalette(legendPalette);
    root->addWidget(legend);

    for (const QList<Key>& row : keyRows()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        for (const auto& [name, code] : row) {
            // Created without a parent; the window becomes its owner when the row joins the root
            // layout.
            auto* tile = new KeyboardKeyTile(name);
            m_keyViews.insert(code, tile);
            line->addWidget(tile);
        }
        line->addStretch(1);
        root->addLayout(line);
    }
    root->addStretch(1);

    // Must follow the loop, since countText() takes its total from m_keyViews: with the rows above
    // it starts as "0 of 64 shown keys detected".
    m_countLabel = makeLabel(countText(), systemFont(12, QFont::DemiBold), "count");
    root->addLayout(makeVerdictRow({ m_countLabel }));

    m_monitor = std::make_unique<KeyMonitor>(this);
    // Installed on the application to see keys before the focused widget does; otherwise space
    // could click a focused verdict button and tab would move the focus. It has to precede
    // runWindow(), which blocks.
    qApp->installEventFilter(m_monitor.get());

    runWindow(over);
}

bool KeyboardTestController::handleKey(QKeyEvent* event)
{
    // Keys meant for other windows pass untouched, as do those that arrive when there is no test
    // window.
    if (!testWindow() || QApplication::activeWindow() != testWindow())
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // No shortcut acts on the test window; the key press itself follows.
        event->accept();
        return true;
    }
    // Key releases other than modifier changes pass on as usual.
    if (event->type() == QEvent::KeyRelease && !isModifierKey(event->key()))
        return false;
    // Presses, auto-repeats and modifier releases get here. A modifier held down before the window
    // became active is therefore still detected when it is let go.
    const std::optional<quint16> code = macKeyCode(*event);
    // Tests for a missing code, not for zero: 0 is the code of "A". Keys without a code or a tile
    // are still consumed, so they have no effect on the window.
    if (!code)
        return true;
    KeyboardKeyTile* tile = m_keyViews.value(*code);
    if (!tile)
        return true;
    // Only codes that have a tile are recorded, so the count cannot exceed the number of tiles.
    m_pressed.insert(*code);
    tile->markDetected();
    if (m_countLabel)
        m_countLabel->setText(countText());
    return true;
}

QString KeyboardTestController::countText() const
{
    return QString::number(m_pressed.size()) + QStringLiteral(" of ") + QString::number(m_keyViews.size())
        + QStringLiteral(" shown keys detected");
}

QString KeyboardTestController::verdictDetail(TestStatus status) const
{
    QString opening;
    switch (status) {
    case TestStatus::pass:
        opening = QStringLiteral("Keyboard test passed. ");
        break;
    case TestStatus::fail:
        opening = QStringLiteral("Keyboard test failed by technician. ");
        break;
    default:
        opening = QStringLiteral("Keyboard requires review. ");
        break;
    }
    // The number comes from the same set as the label, so keys without a tile are not part of it.
    return opening + QString::number(m_pressed.size()) + QStringLiteral(" unique key codes detected.");
}

void KeyboardTestController::releaseDevices()
{
    // Runs from finish() and again from the destructor; the second time the monitor is already
    // null.
    if (m_monitor) {
        // Removed while the monitor still exists, before reset() deletes it.
        qApp->removeEventFilter(m_monitor.get());
        m_monitor.reset();
    }
}

} // namespace VarneloRecovery
