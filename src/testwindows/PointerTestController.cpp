/*
 * Counts pointer moves, left and right presses and scrolls over a test window, and shows the
 * totals while the technician tries the device. start() builds the window and puts an event filter
 * on the whole application; the filter hands pointer events to handlePointer(), which picks those
 * of the test window and updates the counters. verdictDetail() later writes the same counters into
 * the result. The filter must be taken off before the controller goes, which releaseDevices()
 * does.
 */
#include "testwindows/PointerTestController.h"

#include "testwindows/TechnicianDecisionWindow.h"
#include "testwindows/TestWindowStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace VarneloRecovery {

namespace {

    // The box the technician aims at: a titled, rounded panel. Events are counted in the
    // whole window, not only here.
    class PointerTestArea final : public QWidget {
    public:
        PointerTestArea()
        {
            setObjectName(QStringLiteral("pointerTestArea"));
            setFixedHeight(260);
            // Without tracking, a widget gets moves only while a button is held.
            setMouseTracking(true);
        }

        static QString title() { return QStringLiteral("Pointer test area"); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // Read at each paint, so the panel follows a change between light and dark at its next
            // repaint.
            const QPalette& colors = palette();
            QColor separator = TestWindowStyle::isDark(colors) ? QColor(255, 255, 255) : QColor(0, 0, 0);
            separator.setAlpha(26);
            // A pen one unit wide is centred on its path. Moving the edges in by half keeps the
            // line whole: at a height of 260 the bottom edge lies at 259.5 and the line covers 259
            // to 260. Without this, its outer half would be clipped.
            const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.setPen(QPen(separator, 1));
            painter.setBrush(colors.color(QPalette::Base));
            painter.drawRoundedRect(frame, 16, 16);
            painter.setPen(colors.color(QPalette::WindowText));
            painter.setFont(TestWindowStyle::systemFont(11, QFont::Normal));
            painter.drawText(rect().adjusted(16, 10, -16, -10), Qt::AlignLeft | Qt::AlignTop, title());
        }
    };

} // namespace

// Sees every pointer event on its way to the test window and passes it on.
class PointerTestController::PointerMonitor final : public QObject {
public:
    explicit PointerMonitor(PointerTestController* owner)
        : m_owner(owner)
    {
    }

    // As a filter on the application it is called for events of other objects and windows too, so
    // it only sorts by type and leaves the choice of window to the owner.
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            m_owner->handlePointer(receiver, event);
            break;
        default:
            break;
        }
        // False lets the event travel on; true would swallow it, and the verdict buttons could no
        // longer be clicked.
        return false;
    }

private:
    // Not owned. The controller owns this monitor and removes it in releaseDevices(), so the
    // pointer stays valid while the filter is installed.
    PointerTestController* const m_owner;
};

PointerTestController::PointerTestController() = default;

// The class name is spelled out because virtual dispatch in a destructor stops at this class.
PointerTestController::~PointerTestController() { PointerTestController::releaseDevices(); }

void PointerTestController::start(QWidget* over)
{
    using namespace TestWindowStyle;
    TechnicianDecisionWindow* window
        = makeWindow(QSize(760, 470), "pointerTestWindow", QStringLiteral("Trackpad / Mouse Test"), over);
    window->setMouseTracking(true);

    auto* root = new QVBoxLayout(window);
    root->setSpacing(18);
    root->setContentsMargins(28, 28, 28, 28);
    root->addWidget(
        makeLabel(QStringLiteral("Move the pointer, left-click, right-click, and scroll inside this window."),
            systemFont(17, QFont::DemiBold), "pointerPrompt"));
    root->addWidget(new PointerTestArea);
    m_statusLabel = makeLabel(
        QStringLiteral("Move: 0   Left: 0   Right: 0   Scroll: 0"), monospacedFont(13, QFont::Medium), "pointerStatus");
    root->addWidget(m_statusLabel);

    root->addLayout(makeVerdictRow({}));
    root->addStretch(1);

    m_monitor = std::make_unique<PointerMonitor>(this);
    // Installed once the status label exists and before the window runs, so the first events
    // already have somewhere to be shown.
    qApp->installEventFilter(m_monitor.get());

    runWindow(over);
}

void PointerTestController::handlePointer(QObject* receiver, QEvent* event)
{
    // Pointer events are ignored while another window is active, even when they land on this one.
    if (!testWindow() || QApplication::activeWindow() != testWindow())
        return;
    // Each pointer event reaches the native window once, before it is handed on to
    // (and possibly propagated between) the widgets: count it there only.
    if (!receiver->isWindowType() || receiver != testWindow()->windowHandle())
        return;
    switch (event->type()) {
    case QEvent::MouseMove:
        // A move with a button held is a drag, not a pointer move.
        if (static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton)
            return;
        ++m_moves;
        break;
    case QEvent::MouseButtonPress: {
        // Other buttons, such as the middle one, leave both the counts and the text as they are.
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton)
            ++m_leftClicks;
        else if (button == Qt::RightButton)
            ++m_rightClicks;
        else
            return;
        break;
    }
    case QEvent::Wheel:
        // Counts wheel events, not distance: one long swipe on a trackpad can add many.
        ++m_scrolls;
        break;
    default:
        return;
    }
    if (m_statusLabel) {
        m_statusLabel->setText(QStringLiteral("Move: ") + QString::number(m_moves) + QStringLiteral("   Left: ")
            + QString::number(m_leftClicks) + QStringLiteral("   Right: ") + QString::number(m_rightClicks)
            + QStringLiteral("   Scroll: ") + QString::number(m_scrolls));
    }
}

QString PointerTestController::verdictDetail(TestStatus status) const
{
    switch (status) {
    case TestStatus::pass:
        // The counts are given as they stand, zeros included: 12 moves, 2 left, 1 right and 5
        // scrolls give "movement 12, left 2, right 1, scroll 5."
        return QStringLiteral("Pointer test passed: movement ") + QString::number(m_moves) + QStringLiteral(", left ")
            + QString::number(m_leftClicks) + QStringLiteral(", right ") + QString::number(m_rightClicks)
            + QStringLiteral(", scroll ") + QString::number(m_scrolls) + QStringLiteral(".");
    case TestStatus::fail:
        return QStringLiteral("Pointer test failed by technician.");
    default:
        return QStringLiteral("Pointer input requires review.");
    }
}

void PointerTestController::releaseDevices()
{
    // Makes a second call harmless, such as the destructor's after the test has already ended. The
    // filter is taken off while the monitor still exists.
    if (m_monitor) {
        qApp->removeEventFilter(m_monitor.get());
        m_monitor.reset();
    }
}

} // namespace VarneloRecovery
