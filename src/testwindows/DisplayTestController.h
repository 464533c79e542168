#pragma once

#include "testwindows/TestCompletion.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>

#include <QLabel>
#include <QWidget>

namespace VarneloRecovery {

class TechnicianDecisionWindow;

// The display colour test: a panel of one plain colour under a slim toolbar; the
// technician steps through the colours and judges the display.
class DisplayTestController final : public QObject {
    Q_OBJECT
public:
    DisplayTestController();
    ~DisplayTestController() override;

    // Shows the test window modally over the parent and returns when it has ended.
    // The completion is called once, later, on the main thread.
    void present(QWidget* over, TestCompletion completion);

    // The colours in the order they are shown, with their names.
    static const QList<std::pair<QString, QColor>>& colors();

    TechnicianDecisionWindow* testWindow() const { return m_testWindow.get(); }
    QWidget* colorView() const { return m_colorView; }
    QLabel* label() const { return m_label; }
    qint64 index() const { return m_index; }

public slots:
    void nextColor();
    void displayPass();
    void displayFail();
    void displayReview();

private:
    void applyColor();
    void finish(TestStatus status, const QString& detail);

    std::unique_ptr<TechnicianDecisionWindow> m_testWindow;
    QPointer<QWidget> m_colorView;
    QPointer<QLabel> m_label;
    TestCompletion m_completion;
    qint64 m_index = 0;
};

} // namespace VarneloRecovery
