/*
 * Draws a ring of spokes whose opacity ramp turns by one spoke per timer tick. The timer also
 * decides whether paintEvent draws, so starting and stopping both schedule a repaint.
 */
#include "app/Spinner.h"

#include "app/Theme.h"

#include <QPainter>

#include <cmath>

namespace VarneloRecovery {

namespace {
    constexpr int spokes = 12;
}

Spinner::Spinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void Spinner::startAnimation()
{
    m_timer.start();
    update();
}

void Spinner::stopAnimation()
{
    m_timer.stop();
    update();
}

void Spinner::paintEvent(QPaintEvent*)
{
    if (!isAnimating())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = std::min(width(), height()) / 2.0;
    QColor ink = Theme::color(Theme::Color::label, Theme::appearanceOf(palette()));
    for (int i = 0; i < spokes; ++i) {
        QColor spoke = ink;
        // The spoke at m_step is faintest and the one before it opaque: with m_step 3, spoke 3
        // gets 0.15 and spoke 2 gets 0.15 + 0.85 * 11 / 11 = 1. Adding spokes keeps the remainder
        // from going negative.
        spoke.setAlphaF(float(0.15 + 0.85 * ((i - m_step + spokes) % spokes) / (spokes - 1)));
        painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / spokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

} // namespace VarneloRecovery
