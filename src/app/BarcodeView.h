#pragma once

#include <QImage>
#include <QWidget>

#include <vector>

namespace VarneloRecovery {

// The serial's barcode on a white plate with rounded corners. Each module is drawn
// as a whole number of device pixels, without smoothing, centred with its quiet
// zones, so a scanner reads it at any scale; the bars take the plate's full height.
// The view is 190 wide, wider when the symbol needs more room for one device pixel
// per module. With no image the plate stays empty.
class BarcodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int plateWidth = 190;

    explicit BarcodeView(QWidget* parent = nullptr);

    // The symbol as Code128Barcode draws it: Code128Barcode::moduleScale pixels a module.
    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);

    // At the scale of the view's screen.
    QSize sizeHint() const override;
    // The size the view asks for on a screen of the given device pixels per point.
    QSize sizeHintAt(qreal devicePixelRatio) const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    std::vector<bool> m_modules; // dark or light, quiet zones included
};

} // namespace VarneloRecovery
