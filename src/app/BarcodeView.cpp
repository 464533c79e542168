#include "app/BarcodeView.h"

#include "app/Code128Barcode.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace VarneloRecovery {

BarcodeView::BarcodeView(QWidget* parent)
    : QWidget(parent)
{
}

void BarcodeView::setImage(const QImage& image)
{
    m_image = image;
    m_modules.clear();
    if (!image.isNull()) {
        const int count = image.width() / Code128Barcode::moduleScale;
        const int y = image.height() / 2;
        m_modules.reserve(std::size_t(count));
        for (int module = 0; module < count; ++module) {
            const int x = module * Code128Barcode::moduleScale + Code128Barcode::moduleScale / 2;
            m_modules.push_back(qGray(image.pixel(x, y)) < 128);
        }
    }
    updateGeometry();
    update();
}

QSize BarcodeView::sizeHint() const { return sizeHintAt(devicePixelRatioF()); }

namespace {

    // A screen's real ratio, below 1 too: a module of less than one device pixel merges
    // with its neighbours.
    qreal usableRatio(qreal ratio) { return ratio > 0 ? ratio : 1; }

} // namespace

QSize BarcodeView::sizeHintAt(qreal devicePixelRatio) const
{
    const qreal ratio = usableRatio(devicePixelRatio);
    const int needed = int(std::ceil(qreal(m_modules.size()) / ratio));
    return { std::max(plateWidth, needed), 42 };
}

QSize BarcodeView::minimumSizeHint() const { return sizeHint(); }

void BarcodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(plate, Qt::white);
    if (m_modules.empty())
        return;
    painter.setClipPath(plate);

    // Device pixels from here on, counted from the view's corner: the bars land on whole
    // pixels at any scale. The painter starts with no transform of its own, so its device
    // transform is the scale it paints at; the device's own ratio tells how many of its
    // pixels the view covers. Below 1 Qt paints unscaled, so the two differ there.
    const qreal painted = usableRatio(painter.deviceTransform().m11());
    const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const qreal covered = std::min(painted, usableRatio(device ? device->devicePixelRatio() : painted));
    painter.resetTransform();
    painter.scale(1 / painted, 1 / painted);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int deviceWidth = int(std::floor(width() * covered));
    const int deviceHeight = int(std::floor(height() * covered));
    const int modules = int(m_modules.size());
    const int perModule = std::max(1, deviceWidth / modules);
    int x = std::max(0, (deviceWidth - perModule * modules) / 2);
    for (int module = 0; module < modules;) {
        int run = 1;
        while (module + run < modules
            && m_modules[std::size_t(module) + std::size_t(run)] == m_modules[std::size_t(module)])
            ++run;
        if (m_modules[std::size_t(module)])
            painter.fillRect(QRect(x, 0, run * perModule, deviceHeight), Qt::black);
        x += run * perModule;
        module += run;
    }
}

} // namespace VarneloRecovery
