#include "testwindows/KeyboardTestController.h"

#include "testwindows/KeyboardKeyTile.h"
#include "testwindows/ManualTestModal.h"
#include "testwindows/TechnicianDecisionWindow.h"
#include "testwindows/TestWindowStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VarneloRecovery {

namespace {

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

// Linux input (evdev) key positions to Mac virtual key codes; X11 and Wayland
// report the position as this code plus 8, synthesised events as 0.
const QHash<quint32, quint16>& evdevToMac()
{
    static const QHash<quint32, quint16> table = {
        {1, 53},   {2, 18},   {3, 19},   {4, 20},   {5, 21},   {6, 23},   {7, 22},   {8, 26},   {9, 28},
        {10, 25},  {11, 29},  {12, 27},  {13, 24},  {14, 51},  {15, 48},  {16, 12},  {17, 13},  {18, 14},
        {19, 15},  {20, 17},  {21, 16},  {22, 32},  {23, 34},  {24, 31},  {25, 35},  {26, 33},  {27, 30},
        {28, 36},  {29, 59},  {30, 0},   {31, 1},   {32, 2},   {33, 3},   {34, 5},   {35, 4},   {36, 38},
        {37, 40},  {38, 37},  {39, 41},  {40, 39},  {41, 50},  {42, 56},  {43, 42},  {44, 6},   {45, 7},
        {46, 8},   {47, 9},   {48, 11},  {49, 45},  {50, 46},  {51, 43},  {52, 47},  {53, 44},  {54, 60},
        {56, 58},  {57, 49},  {58, 57},  {97, 62},  {100, 61}, {103, 126}, {105, 123}, {106, 124}, {108, 125},
        {125, 55}, {126, 54}, {464, 63},
    };
    return table;
}

// Qt keys to Mac virtual key codes on a US layout, shifted symbols included, for
// platforms that report no key position.
const QHash<int, quint16>& qtKeyToMac()
{
    static const QHash<int, quint16> table = {
        {Qt::Key_A, 0}, {Qt::Key_S, 1}, {Qt::Key_D, 2}, {Qt::Key_F, 3}, {Qt::Key_H, 4}, {Qt::Key_G, 5},
        {Qt::Key_Z, 6}, {Qt::Key_X, 7}, {Qt::Key_C, 8}, {Qt::Key_V, 9}, {Qt::Key_B, 11}, {Qt::Key_Q, 12},
        {Qt::Key_W, 13}, {Qt::Key_E, 14}, {Qt::Key_R, 15}, {Qt::Key_Y, 16}, {Qt::Key_T, 17},
        {Qt::Key_1, 18}, {Qt::Key_Exclam, 18}, {Qt::Key_2, 19}, {Qt::Key_At, 19}, {Qt::Key_3, 20},
        {Qt::Key_NumberSign, 20}, {Qt::Key_4, 21}, {Qt::Key_Dollar, 21}, {Qt::Key_6, 22},
        {Qt::Key_AsciiCircum, 22}, {Qt::Key_5, 23}, {Qt::Key_Percent, 23}, {Qt::Key_Equal, 24},
        {Qt::Key_Plus, 24}, {Qt::Key_9, 25}, {Qt::Key_ParenLeft, 25}, {Qt::Key_7, 26}, {Qt::Key_Ampersand, 26},
        {Qt::Key_Minus, 27}, {Qt::Key_Underscore, 27}, {Qt::Key_8, 28}, {Qt::Key_Asterisk, 28},
        {Qt::Key_0, 29}, {Qt::Key_ParenRight, 29}, {Qt::Key_BracketRight, 30}, {Qt::Key_BraceRight, 30},
        {Qt::Key_O, 31}, {Qt::Key_U, 32}, {Qt::Key_BracketLeft, 33}, {Qt::Key_BraceLeft, 33}, {Qt::Key_I, 34},
        {Qt::Key_P, 35}, {Qt::Key_Return, 36}, {Qt::Key_L, 37}, {Qt::Key_J, 38}, {Qt::Key_Apostrophe, 39},
        {Qt::Key_QuoteDbl, 39}, {Qt::Key_K, 40}, {Qt::Key_Semicolon, 41}, {Qt::Key_Colon, 41},
        {Qt::Key_Backslash, 42}, {Qt::Key_Bar, 42}, {Qt::Key_Comma, 43}, {Qt::Key_Less, 43},
        {Qt::Key_Slash, 44}, {Qt::Key_Question, 44}, {Qt::Key_N, 45}, {Qt::Key_M, 46}, {Qt::Key_Period, 47},
        {Qt::Key_Greater, 47}, {Qt::Key_Tab, 48}, {Qt::Key_Backtab, 48}, {Qt::Key_Space, 49},
        {Qt::Key_QuoteLeft, 50}, {Qt::Key_AsciiTilde, 50}, {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53},
        {Qt::Key_Super_R, 54}, {Qt::Key_Super_L, 55}, {Qt::Key_Shift, 56}, {Qt::Key_CapsLock, 57},
        {Qt::Key_Alt, 58}, {Qt::Key_AltGr, 61}, {Qt::Key_Enter, 76},
#ifdef Q_OS_MACOS
        // Qt names the Command key Control and the Control key Meta here.
        {Qt::Key_Control, 55}, {Qt::Key_Meta, 59},
#else
        {Qt::Key_Control, 59}, {Qt::Key_Meta, 55},
#endif
        {Qt::Key_Left, 123}, {Qt::Key_Right, 124}, {Qt::Key_Down, 125}, {Qt::Key_Up, 126},
    };
    return table;
}

} // namespace

// Watches the application's key events; acts only while the test window is the
// active window, and then consumes every key press and modifier change.
class KeyboardTestController::KeyMonitor final : public QObject {
public:
    explicit KeyMonitor(KeyboardTestController* owner) : m_owner(owner) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return m_owner->handleKey(static_cast<QKeyEvent*>(event));
        default:
            return false;
        }
    }

private:
    KeyboardTestController* const m_owner;
};

KeyboardTestController::KeyboardTestController() = default;

KeyboardTestController::~KeyboardTestController()
{
    if (m_monitor)
        qApp->removeEventFilter(m_monitor.get());
}

const QList<QList<KeyboardTestController::Key>>& KeyboardTestController::keyRows()
{
    static const QList<QList<Key>> rows = {
        {{"esc", 53}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28},
         {"9", 25}, {"0", 29}, {"-", 27}, {"=", 24}, {"delete", 51}},
        {{"tab", 48}, {"Q", 12}, {"W", 13}, {"E", 14}, {"R", 15}, {"T", 17}, {"Y", 16}, {"U", 32}, {"I", 34},
         {"O", 31}, {"P", 35}, {"[", 33}, {"]", 30}, {"\\", 42}},
        {{"caps", 57}, {"A", 0}, {"S", 1}, {"D", 2}, {"F", 3}, {"G", 5}, {"H", 4}, {"J", 38}, {"K", 40},
         {"L", 37}, {";", 41}, {"'", 39}, {"return", 36}},
        {{"shift", 56}, {"Z", 6}, {"X", 7}, {"C", 8}, {"V", 9}, {"B", 11}, {"N", 45}, {"M", 46}, {",", 43},
         {".", 47}, {"/", 44}, {"shift", 60}},
        {{"fn", 63}, {"ctrl", 59}, {"option", 58}, {"cmd", 55}, {"space", 49}, {"cmd", 54}, {"option", 61},
         {QStringLiteral("\u2190"), 123}, {QStringLiteral("\u2193"), 125}, {QStringLiteral("\u2191"), 126},
         {QStringLiteral("\u2192"), 124}},
    };
    return rows;
}

std::optional<quint16> KeyboardTestController::macKeyCode(const QKeyEvent& event)
{
#ifdef Q_OS_MACOS
    return quint16(event.nativeScanCode());
#else
    const quint32 scanCode = event.nativeScanCode();
    if (scanCode > 8) {
        const auto found = evdevToMac().constFind(scanCode - 8);
        if (found == evdevToMac().constEnd())
            return std::nullopt;
        return *found;
    }
    if (event.modifiers() & Qt::KeypadModifier)
        return std::nullopt;
    const auto found = qtKeyToMac().constFind(event.key());
    if (found == qtKeyToMac().constEnd())
        return std::nullopt;
    return *found;
#endif
}

void KeyboardTestController::present(QWidget* over, TestCompletion completion)
{
    using namespace TestWindowStyle;
    m_completion = std::move(completion);

    m_testWindow = std::make_unique<TechnicianDecisionWindow>(QSize(980, 520));
    TechnicianDecisionWindow* window = m_testWindow.get();
    window->setObjectName(QStringLiteral("keyboardTestWindow"));
    window->setWindowTitle(QStringLiteral("Keyboard Test"));
    if (over)
        window->setPalette(over->palette());

    auto* root = new QVBoxLayout(window);
    root->setSpacing(12);
    root->setContentsMargins(22, 22, 22, 22);
    root->addWidget(makeLabel(QStringLiteral("Press physical keys to test them. Detected keys stay bright green."),
                              systemFont(16, QFont::DemiBold), "keyboardPrompt"));
    QLabel* legend = makeLabel(QStringLiteral("GRAY  =  not yet tested     \u2022     BRIGHT GREEN  =  key detected"),
                               systemFont(11, QFont::Medium), "keyboardLegend");
    QPalette legendPalette = legend->palette();
    legendPalette.setColor(QPalette::WindowText, secondaryLabelColor(window->palette()));
    legend->setPalette(legendPalette);
    root->addWidget(legend);

    for (const QList<Key>& row : keyRows()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        for (const auto& [name, code] : row) {
            auto* tile = new KeyboardKeyTile(name);
            m_keyViews.insert(code, tile);
            line->addWidget(tile);
        }
        line->addStretch(1);
        root->addLayout(line);
    }
    root->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    m_countLabel = makeLabel(countText(), systemFont(12, QFont::DemiBold), "count");
    bottom->addWidget(m_countLabel);
    bottom->addStretch(1);
    const std::pair<const char*, void (KeyboardTestController::*)()> buttons[] = {
        {"Fail", &KeyboardTestController::keyboardFail},
        {"Review", &KeyboardTestController::keyboardReview},
        {"Pass", &KeyboardTestController::keyboardPass},
    };
    for (const auto& [title, action] : buttons) {
        QPushButton* button = makeButton(QLatin1String(title), title);
        connect(button, &QPushButton::clicked, this, action);
        bottom->addWidget(button);
    }
    root->addLayout(bottom);

    m_monitor = std::make_unique<KeyMonitor>(this);
    qApp->installEventFilter(m_monitor.get());

    ManualTestModal::run(window, over);
}

bool KeyboardTestController::handleKey(QKeyEvent* event)
{
    if (!m_testWindow || QApplication::activeWindow() != m_testWindow.get())
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // No shortcut acts on the test window; the key press itself follows.
        event->accept();
        return true;
    }
    // Key releases other than modifier changes pass on as usual.
    if (event->type() == QEvent::KeyRelease && !isModifierKey(event->key()))
        return false;
    const std::optional<quint16> code = macKeyCode(*event);
    if (!code)
        return true;
    KeyboardKeyTile* tile = m_keyViews.value(*code);
    if (!tile)
        return true;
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

void KeyboardTestController::keyboardPass()
{
    finish(TestStatus::pass, QStringLiteral("Keyboard test passed. ") + QString::number(m_pressed.size())
                                 + QStringLiteral(" unique key codes detected."));
}

void KeyboardTestController::keyboardFail()
{
    finish(TestStatus::fail, QStringLiteral("Keyboard test failed by technician. ")
                                 + QString::number(m_pressed.size()) + QStringLiteral(" unique key codes detected."));
}

void KeyboardTestController::keyboardReview()
{
    finish(TestStatus::review, QStringLiteral("Keyboard requires review. ") + QString::number(m_pressed.size())
                                   + QStringLiteral(" unique key codes detected."));
}

void KeyboardTestController::finish(TestStatus status, const QString& detail)
{
    TestCompletion completion = std::exchange(m_completion, {});
    if (m_monitor) {
        qApp->removeEventFilter(m_monitor.get());
        m_monitor.reset();
    }
    QWidget* window = m_testWindow.get();
    ManualTestModal::end(window);
    ManualTestModal::afterEnd(window, [self = QPointer<KeyboardTestController>(this), completion, status, detail] {
        if (self)
            self->m_testWindow.reset();
        if (completion)
            completion(status, detail);
    });
}

} // namespace VarneloRecovery
