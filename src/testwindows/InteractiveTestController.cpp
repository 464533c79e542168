/*
 * Carries a test from present() to its single completion. A subclass's start() builds a window
 * from makeWindow() and makeVerdictRow() and blocks in runWindow(), or ends without one; the
 * verdict slots, like any early end, go through finish(). There m_open lets the first verdict
 * through, and the completion is deferred until the modal session has wound down.
 */
#include "testwindows/InteractiveTestController.h"

#include "testwindows/ManualTestModal.h"
#include "testwindows/TechnicianDecisionWindow.h"
#include "testwindows/TestWindowStyle.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <utility>

namespace VarneloRecovery {

InteractiveTestController::~InteractiveTestController() = default;

void InteractiveTestController::present(QWidget* over, TestCompletion completion)
{
    // Both are set before start(), which may call finish() before it returns; finish() would
    // otherwise ignore the verdict or have no completion to call.
    m_completion = std::move(completion);
    m_open = true;
    start(over);
}

TechnicianDecisionWindow* InteractiveTestController::makeWindow(
    QSize size, const char* objectName, const QString& title, QWidget* over)
{
    m_testWindow = std::make_unique<TechnicianDecisionWindow>(size);
    m_testWindow->setObjectName(QLatin1String(objectName));
    m_testWindow->setWindowTitle(title);
    if (over)
        m_testWindow->setPalette(over->palette());
    return m_testWindow.get();
}

QHBoxLayout* InteractiveTestController::makeVerdictRow(const QList<QWidget*>& leading, const QList<QWidget*>& beside)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    for (QWidget* widget : leading)
        row->addWidget(widget);
    row->addStretch(1);
    for (QWidget* widget : beside)
        row->addWidget(widget);
    const std::pair<const char*, void (InteractiveTestController::*)()> verdicts[] = {
        { "Fail", &InteractiveTestController::fail },
        { "Review", &InteractiveTestController::review },
        { "Pass", &InteractiveTestController::pass },
    };
    for (const auto& [title, action] : verdicts) {
        // "Fail" becomes the object name "failButton".
        const QByteArray name = QByteArray(title).toLower() + "Button";
        QPushButton* button = TestWindowStyle::makeButton(QLatin1String(title), name.constData());
        connect(button, &QPushButton::clicked, this, action);
        row->addWidget(button);
        if (action == &InteractiveTestController::pass)
            m_passButton = button;
    }
    // Gives Pass its first state, since m_passButton is known only now.
    refreshVerdicts();
    return row;
}

void InteractiveTestController::refreshVerdicts()
{
    if (m_passButton)
        m_passButton->setEnabled(canPass());
}

void InteractiveTestController::pass()
{
    // Checked here too, because this public slot can be called without the button.
    if (canPass())
        finish(TestStatus::pass, verdictDetail(TestStatus::pass));
}

void InteractiveTestController::fail() { finish(TestStatus::fail, verdictDetail(TestStatus::fail)); }

void InteractiveTestController::review() { finish(TestStatus::review, verdictDetail(TestStatus::review)); }

void InteractiveTestController::runWindow(QWidget* over) { ManualTestModal::run(m_testWindow.get(), over); }

void InteractiveTestController::finish(TestStatus status, const QString& detail)
{
    if (!m_open)
        return;
    // Cleared before anything else runs, so a second verdict arriving during the shutdown returns
    // above.
    m_open = false;
    // Moves the completion out, leaving the member empty.
    TestCompletion completion = std::exchange(m_completion, {});
    releaseDevices();
    QWidget* window = m_testWindow.get();
    // The window object must outlive this call, as finish() usually runs inside a click on one of
    // its buttons; it is dropped only in the callback below.
    ManualTestModal::end(window);
    // The callback holds its own copies, so the completion is called even if the controller has
    // been deleted by then; in that case the window went with it.
    ManualTestModal::afterEnd(window, [self = QPointer<InteractiveTestController>(this), completion, status, detail] {
        if (self)
            self->m_testWindow.reset();
        if (completion)
            completion(status, detail);
    });
}

} // namespace VarneloRecovery
