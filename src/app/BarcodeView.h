#pragma once

#include <QImage>
#include <QWidget>

namespace VarneloRecovery {

// The serial's barcode on a white plate with rounded corners. The image is
// stretched on both axes to fill the view; with no image the plate stays empty.
class BarcodeView : public QWidget {
    Q_OBJECT
public:
    explicit BarcodeView(QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

} // namespace VarneloRecovery
