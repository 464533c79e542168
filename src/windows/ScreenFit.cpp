#include "windows/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace VarneloRecovery::ScreenFit {

QScrollArea* scrollArea(const QWidget* window);

namespace {

    const char* const areaName = "screenFitArea";
    const char* const fitterName = "screenFit";

    // Keeps the window's designed sizes and places the window once, as it is first shown: only
    // then is its platform window made, whose frame counts against the screen.
    class Fitter final : public QObject {
    public:
        Fitter(QWidget* window, const QWidget* over)
            : QObject(window)
            , m_window(window)
            , m_over(over)
            , m_size(window->size())
            , m_minimum(window->minimumSize())
            , m_maximum(window->maximumSize())
        {
            setObjectName(QLatin1String(fitterName));
        }

        bool fixedSize() const { return m_minimum == m_size && m_maximum == m_size; }
        QSize contentMinimum() const { return fixedSize() ? m_size : m_minimum; }

        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched == m_window && event->type() == QEvent::Show && !m_placed) {
                m_placed = true;
                place();
            }
            return false;
        }

        void place() const
        {
            const QWidget* anchor = m_over ? m_over.data() : m_window->parentWidget();
            QScreen* screen = anchor ? anchor->screen() : m_window->screen();
            if (!screen)
                screen = QGuiApplication::primaryScreen();
            if (!screen)
                return;
            const QRect area = screen->availableGeometry();
            const QWindow* handle = m_window->windowHandle();
            const QMargins frame = handle ? handle->frameMargins() : QMargins();
            const QSize room = area.size().shrunkBy(frame).expandedTo(QSize(1, 1));

            const QSize size = m_size.boundedTo(room);
            m_window->setMinimumSize(m_minimum.boundedTo(room));
            if (fixedSize())
                m_window->setMaximumSize(size);
            m_window->resize(size);
            // A window that keeps its minimum is never smaller than its content and shows no
            // scroll bars; one whose minimum was lowered scrolls where it is smaller.
            if (QScrollArea* content = scrollArea(m_window)) {
                const bool held = m_minimum == m_minimum.boundedTo(room);
                const Qt::ScrollBarPolicy policy = held ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
                content->setHorizontalScrollBarPolicy(policy);
                content->setVerticalScrollBarPolicy(policy);
            }

            // Centred; a window as large as the area starts at its edge, never beyond it.
            QRect placed(QPoint(), size.grownBy(frame));
            placed.moveCenter(area.center());
            placed.moveTo(
                std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())),
                std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
            m_window->move(placed.topLeft());
        }

    private:
        QWidget* m_window;
        QPointer<const QWidget> m_over;
        QSize m_size;
        QSize m_minimum;
        QSize m_maximum;
        bool m_placed = false;
    };

    void wrapContent(QWidget* window, QSize minimum)
    {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("screenFitContent"));
        // Takes the window's layout and the widgets in it.
        if (QLayout* layout = window->layout())
            content->setLayout(layout);
        content->setMinimumSize(minimum);

        auto* area = new QScrollArea;
        area->setObjectName(QLatin1String(areaName));
        area->setFrameShape(QFrame::NoFrame);
        // Not a stop of its own for Tab; a control that Tab reaches is scrolled into view.
        area->setFocusPolicy(Qt::NoFocus);
        area->setWidgetResizable(true);
        area->setWidget(content);
        // The window's own background shows through, whatever its theme.
        area->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);

        auto* outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        outer->addWidget(area);
    }

} // namespace

void fitOnShow(QWidget* window, const QWidget* over)
{
    if (!window || window->findChild<QObject*>(QLatin1String(fitterName), Qt::FindDirectChildrenOnly))
        return;
    auto* fitter = new Fitter(window, over);
    wrapContent(window, fitter->contentMinimum());
    window->installEventFilter(fitter);
    if (window->isVisible())
        fitter->place();
}

QScrollArea* scrollArea(const QWidget* window)
{
    return window ? window->findChild<QScrollArea*>(QLatin1String(areaName), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace VarneloRecovery::ScreenFit
