#include "app/HeaderBar.h"

#include "app/BarcodeView.h"
#include "app/RoundedPanel.h"
#include "app/TextLabel.h"
#include "app/Theme.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace VarneloRecovery {

HeaderBar::HeaderBar(const Parts& parts, QWidget* parent)
    : QWidget(parent)
    , m_parts(parts)
{
    setFixedHeight(height);
    for (QWidget* part : std::initializer_list<QWidget*> { parts.badge, parts.productName, parts.subtitle, parts.title,
             parts.detail, parts.barcode, parts.barcodeCaption })
        part->setParent(this);
    parts.badgeText->setParent(parts.badge);
    place();
}

void HeaderBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::headerFill(Theme::appearanceOf(palette())));
}

bool HeaderBar::event(QEvent* event)
{
    // The barcode asks for a new width when it gets its symbol.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

void HeaderBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void HeaderBar::place()
{
    const Parts& p = m_parts;
    const int w = width();
    // The identity texts are filled in later, so they are sized for a whole line of
    // their font rather than for the text they hold now. Some glyphs (the underscore
    // of "x86_64") reach past the font's descent; the centred text needs that room.
    const auto lineHeight = [](const QWidget* label) {
        const QFontMetrics metrics = label->fontMetrics();
        const QRect ink = metrics.boundingRect(QStringLiteral("Ag_|"));
        const int overhang = qMax(0, qMax(-ink.top() - metrics.ascent(), ink.bottom() + 1 - metrics.descent()));
        return qMax(label->sizeHint().height(), metrics.height() + 2 * overhang);
    };

    p.badge->setGeometry(24, (height - 52) / 2, 52, 52);
    const QSize badgeText = p.badgeText->sizeHint();
    p.badgeText->setGeometry(
        (52 - badgeText.width()) / 2, (52 - badgeText.height()) / 2, badgeText.width(), badgeText.height());

    const int nameLeft = 24 + 52 + 14;
    p.productName->setGeometry(QRect(QPoint(nameLeft, 22), p.productName->sizeHint()));
    p.subtitle->setGeometry(
        QRect(QPoint(nameLeft, p.productName->geometry().bottom() + 1 + 4), p.subtitle->sizeHint()));

    // Wider than its plate only when a long serial needs more room for whole pixels.
    const int barcodeWidth = std::max(int(BarcodeView::plateWidth), p.barcode->sizeHint().width());
    const QRect barcode(w - 24 - barcodeWidth, 13, barcodeWidth, 42);
    p.barcode->setGeometry(barcode);
    p.barcodeCaption->setGeometry(
        barcode.left(), barcode.bottom() + 1 + 3, barcode.width(), lineHeight(p.barcodeCaption));

    const int identityRight = barcode.left() - 18;
    const int titleHeight = lineHeight(p.title);
    p.title->setGeometry(identityRight - 350, 21, 350, titleHeight);
    p.detail->setGeometry(identityRight - 430, 21 + titleHeight + 5, 430, lineHeight(p.detail));
}

} // namespace VarneloRecovery
