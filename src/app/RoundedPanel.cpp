/*
 * Paints a rounded rectangle in the stored fill and border colours; each setter stores its colour
 * and schedules the repaint that shows it.
 */
#include "app/RoundedPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace VarneloRecovery {

RoundedPanel::RoundedPanel(qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_radius(cornerRadius)
{
}

void RoundedPanel::setFillColor(const QColor& color)
{
    m_fill = color;
    update();
}

void RoundedPanel::setBorderColor(const QColor& color)
{
    m_border = color;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the whole 1-pixel outline inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(m_border.alpha() > 0 ? QPen(m_border, 1.0) : Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(box, m_radius, m_radius);
}

} // namespace VarneloRecovery
