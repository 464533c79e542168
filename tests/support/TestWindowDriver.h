#pragma once

#include "Patience.h"
#include "testwindows/InteractiveTestController.h"
#include "testwindows/ManualTestModal.h"
#include "testwindows/TechnicianDecisionWindow.h"
#include "testwindows/TestCompletion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace VarneloRecovery::Testing {

struct Verdict {
    int calls = 0;
    std::optional<TestStatus> status;
    QString detail;
    bool afterPresentReturned = false;
    bool onMainThread = false;
};

// What a window shows: the texts of its visible labels, buttons and text fields, in order.
inline QString shownTexts(const QWidget* window)
{
    QStringList texts;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            text = QStringLiteral("[") + button->text() + (button->isEnabled() ? QString() : QStringLiteral(", off"))
                + QStringLiteral("]");
        else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
            text = field->text();
        else if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
            text = edit->toPlainText().left(400);
        if (!text.trimmed().isEmpty())
            texts << text.trimmed();
    }
    return texts.join(QStringLiteral(" | "));
}

// Thrown by child() for a name the window does not hold: it stops the script at once, and
// presentAndDrive() fails the test with the name and ends the window.
struct MissingChild : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The window's child of that object name, or MissingChild.
template <typename T> T* child(const QWidget* window, const char* name)
{
    T* found = window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
    if (!found) {
        throw MissingChild(std::string("the window has no ") + T::staticMetaObject.className() + " named \"" + name
            + "\"" + (window ? ", and shows: " + shownTexts(window).toStdString() : std::string(", nor a window")));
    }
    return found;
}

inline QPushButton* button(const QWidget* window, const char* name) { return child<QPushButton>(window, name); }

inline void click(const QWidget* window, const char* name) { button(window, name)->click(); }

// Presents a controller's test window over a parent and, once its modal session runs and the
// window is active, hands the window to `during`, which must end the test with one of its
// decisions. A window that opens later (after an answer the test waits for) is waited for;
// without `during` the test must end without a window. Returns what reached the completion,
// checking that it came once, after present() had returned.
//
// The drive has a limit: a window still open then is ended with Review and the test fails
// with what the window showed. When `during` stops at a failure (a missing control, a failed
// assertion), the window is ended with Review at once.
inline Verdict presentAndDrive(InteractiveTestController& controller,
    const std::function<void(TechnicianDecisionWindow*)>& during, QWidget* parent = nullptr, int limitMs = patienceMs)
{
    QWidget ownParent;
    if (!parent) {
        parent = &ownParent;
        parent->show();
    }
    const QDeadlineTimer deadline(limitMs);
    Verdict verdict;
    bool presentReturned = false;
    bool driven = false;
    bool neverActive = false;
    const auto endWithReview = [&](const std::string& why) {
        TechnicianDecisionWindow* window = controller.testWindow();
        if (!window || !ManualTestModal::isRunning(window))
            return;
        ADD_FAILURE() << why << (neverActive ? " (the window never became active)" : "")
                      << "; ended with Review. The window showed: " << shownTexts(window).toStdString();
        controller.review();
    };
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TechnicianDecisionWindow* window = controller.testWindow();
        if (deadline.hasExpired()) {
            watch.stop();
            endWithReview("the test window was still open after " + std::to_string(limitMs) + " ms");
            return;
        }
        if (driven || !window || !ManualTestModal::isRunning(window))
            return;
        driven = true;
        if (!during) {
            endWithReview("a window opened where the test expected none");
            return;
        }
        // A script that needs the window active (keys) fails on its own when it is not; the
        // failure then says so.
        neverActive = !QTest::qWaitForWindowActive(window, int(qMax<qint64>(deadline.remainingTime(), 1)));
        const bool failedBefore = ::testing::Test::HasFailure();
        try {
            during(window);
        } catch (const MissingChild& missing) {
            endWithReview(missing.what());
            return;
        }
        if (!failedBefore && ::testing::Test::HasFailure())
            endWithReview("the script stopped at a failure");
    });
    watch.start();
    controller.present(parent, [&](TestStatus status, const QString& detail) {
        ++verdict.calls;
        verdict.status = status;
        verdict.detail = detail;
        verdict.afterPresentReturned = presentReturned;
        verdict.onMainThread = QThread::currentThread() == qApp->thread();
    });
    presentReturned = true;
    EXPECT_EQ(verdict.calls, 0) << "the completion ran before present() returned";
    // present() returns before the window when the test waits for an answer first; the watch
    // above still ends it at the limit.
    if (!QTest::qWaitFor([&] { return verdict.calls > 0; }, int(qMax<qint64>(deadline.remainingTime(), 0)) + 1000))
        ADD_FAILURE() << "the test did not end within " << limitMs << " ms";
    watch.stop();
    // Nothing further arrives.
    QCoreApplication::processEvents();
    EXPECT_LE(verdict.calls, 1) << "the completion ran more than once";
    EXPECT_EQ(controller.testWindow(), nullptr) << "the window is dropped after the test";
    return verdict;
}

} // namespace VarneloRecovery::Testing
