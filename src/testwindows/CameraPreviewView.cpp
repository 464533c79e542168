/*
 * Wraps one QVideoWidget in a layout without margins, so the video area fills the view; adding it
 * to the layout also makes the view its parent and owner.
 */
#include "testwindows/CameraPreviewView.h"

#include <QVBoxLayout>
#include <QVideoWidget>

namespace VarneloRecovery {

CameraPreviewView::CameraPreviewView(QWidget* parent)
    : QWidget(parent)
    , m_previewLayer(new QVideoWidget)
{
    setObjectName(QStringLiteral("cameraPreview"));
    m_previewLayer->setObjectName(QStringLiteral("cameraPreviewLayer"));
    m_previewLayer->setAspectRatioMode(Qt::KeepAspectRatio);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_previewLayer);
}

} // namespace VarneloRecovery
