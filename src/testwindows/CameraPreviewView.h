#pragma once

#include <QWidget>

class QVideoWidget;

namespace VarneloRecovery {

// The live camera image, letterboxed: the whole image is always visible, never
// cropped or stretched.
class CameraPreviewView final : public QWidget {
    Q_OBJECT
public:
    explicit CameraPreviewView(QWidget* parent = nullptr);

    // The video output that a capture session draws into; lives as long as the view.
    QVideoWidget* previewLayer() const { return m_previewLayer; }

private:
    QVideoWidget* m_previewLayer;
};

} // namespace VarneloRecovery
