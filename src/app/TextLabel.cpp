/*
 * Paints a label's plain text itself, cut to the width at hand: one elided line, or several
 * wrapped ones up to the line limit. The text is fitted anew at each paint, so a resize leaves
 * nothing stale. The colour is kept as a Theme role and resolved from the palette while painting.
 * The size hint depends on the line limit, so changing the limit also updates the geometry.
 */
#include "app/TextLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace VarneloRecovery {

TextLabel::TextLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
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

void TextLabel::setMaximumLines(int lines)
{
    m_maximumLines = std::max(1, lines);
    updateGeometry();
    update();
}

QString TextLabel::displayedText() const
{
    if (m_maximumLines > 1)
        return fittedLines(text(), font(), contentsRect().width(), m_maximumLines).join(QLatin1Char('\n'));
    // Only the first line is shown: these labels are one line high.
    const QString line = text().section(QLatin1Char('\n'), 0, 0);
    return fontMetrics().elidedText(line, m_elideMode, contentsRect().width());
}

QStringList TextLabel::fittedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    const QFontMetrics metrics(font);
    // One character replaces one, and the layout is built from this string, so its line positions
    // index it directly.
    const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (maxLines == 1 || width <= 0)
        return { metrics.elidedText(flat, Qt::ElideRight, std::max(0, width)) };

    QTextLayout layout(flat, font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    QStringList lines;
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before textLength() is read, as it decides how much text the line
        // takes.
        line.setLineWidth(width);
        // The last allowed line gets all the remaining text, not just its wrapped share, so the
        // ellipsis shows that something was cut. With maxLines 2 and text that needs three lines,
        // the second holds the start of the rest and ends in an ellipsis.
        if (lines.size() == maxLines - 1)
            lines << metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
        else
            lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QSize TextLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    if (m_maximumLines == 1)
        return hint;
    const QMargins margins = contentsMargins();
    // Room is reserved for the full limit even when the text is shorter, so the height does not
    // jump with the text.
    return { hint.width(), fontMetrics().lineSpacing() * m_maximumLines + margins.top() + margins.bottom() };
}

QSize TextLabel::minimumSizeHint() const
{
    // May shrink to an ellipsis; the text then elides instead of pushing its neighbours.
    const QSize hint = sizeHint();
    return { fontMetrics().horizontalAdvance(QStringLiteral("\u2026")), hint.height() };
}

void TextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(resolvedTextColor());
    painter.setFont(font());
    if (m_maximumLines == 1) {
        painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, displayedText());
        return;
    }
    const QFontMetrics metrics = fontMetrics();
    QRect line(contentsRect().left(), contentsRect().top(), contentsRect().width(), metrics.lineSpacing());
    // Splitting gives back exactly the fitted lines, since fittedLines() left no newline inside
    // any of them.
    for (const QString& text : displayedText().split(QLatin1Char('\n'))) {
        painter.drawText(
            line, int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, text);
        line.translate(0, metrics.lineSpacing());
    }
}

void TextLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace VarneloRecovery
