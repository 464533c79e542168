#include "testwindows/InteractiveTestController.h"

#include "testwindows/ManualTestModal.h"
#include "testwindows/TechnicianDecisionWindow.h"

#include <QPointer>

#include <utility>

namespace VarneloRecovery {

InteractiveTestController::~InteractiveTestController() = default;

void InteractiveTestController::present(QWidget* over, TestCompletion completion)
{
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

void InteractiveTestController::pass()
{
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
    m_open = false;
    TestCompletion completion = std::exchange(m_completion, {});
    releaseDevices();
    QWidget* window = m_testWindow.get();
    ManualTestModal::end(window);
    ManualTestModal::afterEnd(window, [self = QPointer<InteractiveTestController>(this), completion, status, detail] {
        if (self)
            self->m_testWindow.reset();
        if (completion)
            completion(status, detail);
    });
}

} // namespace VarneloRecovery
