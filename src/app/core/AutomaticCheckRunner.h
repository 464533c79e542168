#pragma once

#include "app/core/AutomaticChecks.h"
#include "records/InventoryRecords.h"
#include "records/TestRecord.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QThreadPool;

namespace VarneloRecovery {

// Runs the automatic rows one after another in table order. Lives on the main
// thread: it marks a row running, runs the row's check on the pool and stores the
// verdict when it comes back to the main thread, then goes on with the next row.
// Nothing waits for the main thread; a verdict that arrives after this object is
// gone is dropped. Battery health is judged on the main thread from the snapshot
// stored at the moment its row is reached.
class AutomaticCheckRunner final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The store through which every verdict reaches a row.
        std::function<void(int row, TestStatus status, const QString& detail)> setTest;
        // The rows were set to queued directly: reload the table and the overall result.
        std::function<void()> rowsQueued;
        std::function<std::optional<InventorySnapshot>()> snapshot;
        // Button and spinner: true when a run begins, false when the last one has ended.
        std::function<void(bool running)> runningChanged;
    };
    using Perform
        = std::function<AutomaticCheckResult(const QString& id, const std::optional<InventorySnapshot>& snapshot)>;

    // perform runs one check; by default AutomaticChecks::performAutomatic.
    AutomaticCheckRunner(
        QList<TestRecordPtr> rows, QThreadPool& pool, Hooks hooks, Perform perform = {}, QObject* parent = nullptr);

    // Starts a run. A start during a run waits for that run and then starts one
    // more (starts that come meanwhile make that one run), so a run that begins
    // after the snapshot has been stored still judges every row.
    void start();
    bool isRunning() const { return m_running; }

private:
    void beginRun();
    void runFrom(int row);
    void store(int row, const AutomaticCheckResult& result);

    const QList<TestRecordPtr> m_rows;
    QThreadPool& m_pool;
    const Hooks m_hooks;
    const Perform m_perform;
    bool m_running = false;
    bool m_startAgain = false;
};

} // namespace VarneloRecovery
