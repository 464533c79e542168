#pragma once

#include "testwindows/TestCompletion.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace VarneloRecovery {

class TechnicianDecisionWindow;

// What every interactive test shares: it is presented over a parent with a
// completion, shows its window application-modally with the verdict row Fail, Review
// and Pass, and ends once through finish(), which releases the test's devices, ends the
// window's session and then, on a later turn of the main thread, drops the window and
// calls the completion.
// Main thread only.
class InteractiveTestController : public QObject {
    Q_OBJECT
public:
    ~InteractiveTestController() override;

    // Starts the test over the parent. Returns once its window has ended, or at once
    // when the test ends without a window or waits for an answer first. The
    // completion is called once, later, on the main thread.
    void present(QWidget* over, TestCompletion completion);

    // The window while the test shows it (and until its session has wound down).
    TechnicianDecisionWindow* testWindow() const { return m_testWindow.get(); }
    // True from present() until the test has ended.
    bool isOpen() const { return m_open; }

public slots:
    // The technician's verdicts. Pass is refused while the test lacks its evidence.
    void pass();
    void fail();
    void review();

protected:
    InteractiveTestController() = default;

    // Builds the test's window and shows it with runWindow(), or ends the test.
    virtual void start(QWidget* over) = 0;
    // The detail the row shows for the technician's verdict.
    virtual QString verdictDetail(TestStatus status) const = 0;
    // Whether the test has the evidence that Pass needs. A test whose answer changes
    // calls refreshVerdicts() then.
    virtual bool canPass() const { return true; }
    // Stops what the test holds while it runs (event filters, camera, timers, audio).
    // Called once by finish(), before the window's session ends.
    virtual void releaseDevices() { }

    // A new, empty test window in the parent's palette.
    TechnicianDecisionWindow* makeWindow(QSize size, const char* objectName, const QString& title, QWidget* over);
    // The row of the window's verdicts: the test's own `leading` widgets (a label, its own
    // buttons) on the left, a stretch, the test's `beside` buttons, then "Fail", "Review"
    // and "Pass" (failButton, reviewButton, passButton) calling fail(), review() and pass().
    // Pass is enabled as canPass() says. The test puts the row into its window.
    QHBoxLayout* makeVerdictRow(const QList<QWidget*>& leading, const QList<QWidget*>& beside = {});
    // Enables Pass when canPass() holds, and only then.
    void refreshVerdicts();
    // Shows the window made by makeWindow() application-modally; returns when it has ended.
    void runWindow(QWidget* over);
    // Ends the test with this verdict; a test that has already ended ignores it.
    void finish(TestStatus status, const QString& detail);

private:
    std::unique_ptr<TechnicianDecisionWindow> m_testWindow;
    QPointer<QPushButton> m_passButton;
    TestCompletion m_completion;
    bool m_open = false;
};

} // namespace VarneloRecovery
