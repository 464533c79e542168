#pragma once

#include <QSize>
#include <QWidget>

namespace VarneloRecovery {

// The window of every interactive test. It cannot be closed or dismissed: Escape
// and the close command only beep and bring it back to the front, so a test ends
// only through one of its decision buttons.
class TechnicianDecisionWindow : public QWidget {
    Q_OBJECT
public:
    // A top-level window of this content size with a title bar only: no close,
    // minimise or resize control.
    explicit TechnicianDecisionWindow(const QSize& contentSize, QWidget* parent = nullptr);

    // Makes the window key and brings it to the front.
    void bringToFront();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

} // namespace VarneloRecovery
