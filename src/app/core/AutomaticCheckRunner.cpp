/*
 * Walks the rows by index to the next automatic one, gets its check judged and stores the verdict
 * through the setTest hook. Each step ends by leaving the next to the event loop, as a queued call
 * or as the delivery of a pool result, so one check is in flight at a time.
 */
#include "app/core/AutomaticCheckRunner.h"

#include "utils/MainThreadDelivery.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace VarneloRecovery {

AutomaticCheckRunner::AutomaticCheckRunner(
    QList<TestRecordPtr> rows, QThreadPool& pool, Hooks hooks, Perform perform, QObject* parent)
    : QObject(parent)
    , m_rows(std::move(rows))
    , m_pool(pool)
    , m_hooks(std::move(hooks))
    , m_perform(perform ? std::move(perform)
                        : Perform([](const QString& id, const std::optional<InventorySnapshot>& snapshot) {
                              // The lambda supplies the default of the third parameter, which a
                              // bare function pointer would lose.
                              return AutomaticChecks::performAutomatic(id, snapshot);
                          }))
{
}

void AutomaticCheckRunner::start()
{
    // runFrom reads this flag at the end of the table, so three starts during one run add a single
    // run.
    if (m_running) {
        m_startAgain = true;
        return;
    }
    m_running = true;
    m_hooks.runningChanged(true);
    beginRun();
}

void AutomaticCheckRunner::beginRun()
{
    for (const TestRecordPtr& row : m_rows) {
        if (row->kind == TestKind::automatic) {
            row->status = TestStatus::pending;
            row->detail = QStringLiteral("Queued.");
        }
    }
    m_hooks.rowsQueued();
    runFrom(0);
}

void AutomaticCheckRunner::runFrom(int first)
{
    int row = first;
    while (row < m_rows.size() && m_rows.at(row)->kind != TestKind::automatic)
        ++row;
    if (row >= m_rows.size()) {
        // m_running stays true between joined runs, so runningChanged is not called here.
        if (m_startAgain) {
            m_startAgain = false;
            beginRun();
            return;
        }
        m_running = false;
        m_hooks.runningChanged(false);
        return;
    }

    // The pool task takes copies of this id and of m_perform, so it touches neither the row nor
    // this object.
    const QString id = m_rows.at(row)->id;
    m_hooks.setTest(row, TestStatus::running, QStringLiteral("Testing\u2026"));
    if (AutomaticChecks::readsSnapshot(id)) {
        // No command to wait for: judged here, from the snapshot stored right now.
        store(row, m_perform(id, m_hooks.snapshot()));
        QMetaObject::invokeMethod(
            this, [this, row] { runFrom(row + 1); }, Qt::QueuedConnection);
        return;
    }
    // A runner gone by then (the program quitting) leaves the verdict unread.
    deliverOnMainThread(QtConcurrent::run(&m_pool, [perform = m_perform, id] { return perform(id, std::nullopt); }),
        this, [this, row](const AutomaticCheckResult& result) {
            store(row, result);
            runFrom(row + 1);
        });
}

void AutomaticCheckRunner::store(int row, const AutomaticCheckResult& result)
{
    m_hooks.setTest(row, result.status, result.detail);
}

} // namespace VarneloRecovery
