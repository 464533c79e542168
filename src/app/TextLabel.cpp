#include "app/TextLabel.h"

#include <QEvent>
#include <QPainter>

namespace VarneloRecovery {

TextLabel::TextLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void TextLabel::setTextColor(Theme::Color color)
{
    m_color = color;
    update();
}

void TextLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    update();
}

QColor TextLabel::resolvedTextColor() const { return Theme::color(m_color, Theme::appearanceOf(palette())); }

QString TextLabel::displayedText() const
{
    // Only the first line is shown: these labels are one line high.
    const QString line = text().section(QLatin1Char('\n'), 0, 0);
    return fontMetrics().elidedText(line, m_elideMode, contentsRect().width());
}

QSize TextLabel::minimumSizeHint() const
{
    // May shrink to an ellipsis; the text then elides instead of pushing its neighbours.
    const QSize hint = sizeHint();
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")), hint.height()};
}

void TextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(resolvedTextColor());
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, displayedText());
}

void TextLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace VarneloRecovery
