#include "app/BarcodeView.h"

#include <QPainter>
#include <QPainterPath>

namespace VarneloRecovery {

BarcodeView::BarcodeView(QWidget* parent) : QWidget(parent) {}

void BarcodeView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void BarcodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(plate, Qt::white);
    if (m_image.isNull())
        return;
    painter.setClipPath(plate);
    // Bars must stay crisp when stretched.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(rect()), m_image);
}

} // namespace VarneloRecovery
