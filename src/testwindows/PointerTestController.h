#pragma once

#include "testwindows/InteractiveTestController.h"

#include <QLabel>
#include <QPointer>

#include <memory>

class QEvent;
class QWidget;

namespace VarneloRecovery {

// The trackpad or mouse test: counts pointer moves, left and right clicks and
// scrolls while its window is active, without taking them from the window, and
// records the technician's Pass, Fail or Review.
class PointerTestController final : public InteractiveTestController {
    Q_OBJECT
public:
    PointerTestController();
    ~PointerTestController() override;

    qint64 moves() const { return m_moves; }
    qint64 leftClicks() const { return m_leftClicks; }
    qint64 rightClicks() const { return m_rightClicks; }
    qint64 scrolls() const { return m_scrolls; }

protected:
    void start(QWidget* over) override;
    QString verdictDetail(TestStatus status) const override;
    void releaseDevices() override;

private:
    class PointerMonitor;

    void handlePointer(QObject* receiver, QEvent* event);

    std::unique_ptr<PointerMonitor> m_monitor;
    qint64 m_moves = 0;
    qint64 m_leftClicks = 0;
    qint64 m_rightClicks = 0;
    qint64 m_scrolls = 0;
    QPointer<QLabel> m_statusLabel;
};

} // namespace VarneloRecovery
