#pragma once

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace VarneloRecovery {

// The application's pool is sized by this. Its tasks mostly wait on commands, the network
// and the disk, not on a core: the header probes, the scan, the automatic checks,
// applicability, the gateway calls and a USB capture must all be able to run at once
// however few cores the Mac has, so the pool is sized for that rather than for the core
// count. A test pool that stands in for the application's is sized by it too.
inline constexpr int blockingWorkThreads = 8;

inline void sizeForBlockingWork(QThreadPool& pool)
{
    pool.setMaxThreadCount(std::max(blockingWorkThreads, QThread::idealThreadCount()));
}

} // namespace VarneloRecovery
