#pragma once

#include "records/TestRecord.h"

#include <QString>

#include <functional>

namespace VarneloRecovery {

// How an interactive test reports its verdict: once, on the main thread, after its
// window has ended.
using TestCompletion = std::function<void(TestStatus status, const QString& detail)>;

} // namespace VarneloRecovery
