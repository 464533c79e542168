#include "testwindows/TechnicianDecisionWindow.h"

#include "testwindows/SystemBeep.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace VarneloRecovery {

TechnicianDecisionWindow::TechnicianDecisionWindow(const QSize& contentSize, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(contentSize);
}

void TechnicianDecisionWindow::bringToFront()
{
    raise();
    activateWindow();
}

void TechnicianDecisionWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        SystemBeep::play();
        bringToFront();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TechnicianDecisionWindow::closeEvent(QCloseEvent* event)
{
    // Closing is never a way out of a test; ending the session orders the window
    // out without a close event.
    event->ignore();
    SystemBeep::play();
    bringToFront();
}

} // namespace VarneloRecovery
