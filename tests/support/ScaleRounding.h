#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace VarneloRecovery::Testing {

// How far, in device-independent pixels, a position or length set on a window may come
// back once the platform has kept it in whole device pixels: up to one device pixel off
// there and half a point on the way back. None at a whole scale; 1 at 1.25, 1.5 or 0.75;
// 2 at 0.5.
inline int scaleRounding(qreal ratio)
{
    if (ratio <= 0 || std::abs(ratio - std::round(ratio)) < 1e-9)
        return 0;
    return int(std::floor(0.5 + 1 / ratio));
}

// A window's (or a child's) size or geometry as set, give or take the rounding of the
// window's scale.
inline ::testing::AssertionResult withinScaleRounding(const QRect& actual, const QRect& expected, const QWidget* on)
{
    const int allowed = scaleRounding(on->devicePixelRatioF());
    const QRect& a = actual;
    const QRect& e = expected;
    if (std::abs(a.x() - e.x()) <= allowed && std::abs(a.y() - e.y()) <= allowed
        && std::abs(a.width() - e.width()) <= allowed && std::abs(a.height() - e.height()) <= allowed)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x() << ", " << a.y() << ", " << a.width() << " x " << a.height()
                                         << ") is not (" << e.x() << ", " << e.y() << ", " << e.width() << " x "
                                         << e.height() << ") within " << allowed << " at scale "
                                         << on->devicePixelRatioF();
}

inline ::testing::AssertionResult withinScaleRounding(const QSize& actual, const QSize& expected, const QWidget* on)
{
    return withinScaleRounding(QRect(QPoint(), actual), QRect(QPoint(), expected), on);
}

} // namespace VarneloRecovery::Testing
