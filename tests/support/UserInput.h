#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace VarneloRecovery::Testing {

// A left click at the widget's centre as the window system delivers it: a disabled
// control, or one in a window that a modal window blocks, does not take it.
inline void clickAsUser(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    QWidget* window = widget->window();
    ASSERT_NE(window->windowHandle(), nullptr);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
    QCoreApplication::processEvents();
}

// Keys as the window system delivers them, to the widget once it has the focus of its window.
inline void typeAsUser(QWidget* widget, const QString& text)
{
    ASSERT_NE(widget, nullptr);
    widget->setFocus(Qt::OtherFocusReason);
    for (const QChar c : text)
        QTest::keyClick(widget->window()->windowHandle(), c.toLatin1());
    QCoreApplication::processEvents();
}

} // namespace VarneloRecovery::Testing
