#pragma once

#include "Patience.h"
#include "testwindows/ManualTestModal.h"
#include "testwindows/TechnicianDecisionWindow.h"
#include "testwindows/TestCompletion.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

namespace VarneloRecovery::Testing {

struct Verdict {
    int calls = 0;
    std::optional<TestStatus> status;
    QString detail;
    bool afterPresentReturned = false;
};

// Presents a controller's test window over a parent and, once its modal session
// runs and the window is active, hands the window to `during`, which must end the
// test. Returns what reached the completion, checking that it came once, after
// present() had returned.
template <typename Controller>
Verdict presentAndDrive(
    Controller& controller, const std::function<void(TechnicianDecisionWindow*)>& during, QWidget* parent = nullptr)
{
    QWidget ownParent;
    if (!parent) {
        parent = &ownParent;
        parent->show();
    }
    Verdict verdict;
    bool presentReturned = false;
    ManualTestModal::schedule([&] {
        TechnicianDecisionWindow* window = controller.testWindow();
        EXPECT_NE(window, nullptr);
        if (!window)
            return;
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, Testing::patienceMs));
        during(window);
    });
    controller.present(parent, [&](TestStatus status, const QString& detail) {
        ++verdict.calls;
        verdict.status = status;
        verdict.detail = detail;
        verdict.afterPresentReturned = presentReturned;
    });
    presentReturned = true;
    EXPECT_EQ(verdict.calls, 0) << "the completion ran before present() returned";
    for (int i = 0; i < 5 && verdict.calls == 0; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(controller.testWindow(), nullptr) << "the window is dropped after the test";
    return verdict;
}

inline QPushButton* button(QWidget* window, const char* name)
{
    auto* found = window->findChild<QPushButton*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline void click(QWidget* window, const char* name)
{
    if (QPushButton* target = button(window, name))
        target->click();
}

} // namespace VarneloRecovery::Testing
