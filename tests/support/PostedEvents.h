#pragma once

#include "Patience.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>

#include <memory>

namespace VarneloRecovery::Testing {

// Runs the main thread's events until every event posted to it before this call has been
// delivered; says whether that happened within patience. A result a worker has already handed
// back to the main thread has had its turn once this returns true, so an absence checked after
// it is checked after the work ran, not after a guessed time.
inline bool deliverPostedEvents()
{
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *reached; }, patienceMs);
}

} // namespace VarneloRecovery::Testing
