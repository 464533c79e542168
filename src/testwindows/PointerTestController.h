#pragma once

#include "testwindows/TestCompletion.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QEvent;
#include <QLabel>
class QWidget;

namespace VarneloRecovery {

class TechnicianDecisionWindow;

// The trackpad or mouse test: counts pointer moves, left and right clicks and
// scrolls while its window is active, without taking them from the window, and
// records the technician's Pass, Fail or Review.
class PointerTestController final : public QObject {
    Q_OBJECT
public:
    PointerTestController();
    ~PointerTestController() override;

    // Shows the test window modally over the parent and returns when it has ended.
    // The completion is called once, later, on the main thread.
    void present(QWidget* over, TestCompletion completion);

    TechnicianDecisionWindow* testWindow() const { return m_testWindow.get(); }
    qint64 moves() const { return m_moves; }
    qint64 leftClicks() const { return m_leftClicks; }
    qint64 rightClicks() const { return m_rightClicks; }
    qint64 scrolls() const { return m_scrolls; }

public slots:
    void pointerPass();
    void pointerFail();
    void pointerReview();

private:
    class PointerMonitor;

    void handlePointer(QObject* receiver, QEvent* event);
    void finish(TestStatus status, const QString& detail);

    std::unique_ptr<TechnicianDecisionWindow> m_testWindow;
    std::unique_ptr<PointerMonitor> m_monitor;
    TestCompletion m_completion;
    qint64 m_moves = 0;
    qint64 m_leftClicks = 0;
    qint64 m_rightClicks = 0;
    qint64 m_scrolls = 0;
    QPointer<QLabel> m_statusLabel;
};

} // namespace VarneloRecovery
