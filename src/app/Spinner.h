#pragma once

#include <QTimer>
#include <QWidget>

namespace VarneloRecovery {

// A small indeterminate spinner that is invisible while stopped.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }
    void startAnimation();
    void stopAnimation();

    QSize sizeHint() const override { return { 16, 16 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace VarneloRecovery
