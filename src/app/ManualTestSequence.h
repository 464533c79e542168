#pragma once

#include "records/TestRecord.h"
#include "testwindows/InteractiveTestController.h"
#include "testwindows/TestCompletion.h"
#include "utils/LatestRequest.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <span>

class QThreadPool;

namespace VarneloRecovery {

class RecoveryMainWindow;

// Starts the interactive tests one at a time over the main window, in table order for
// "Start Manual Tests" or one row from its own button, and stores each verdict in its
// row. While a test is under way any other start only beeps. Until the applicability
// answers are in it is not known which rows are pending: a start waits for them.
// Main thread only. The window and the pool must outlive the sequence.
class ManualTestSequence final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The store through which every verdict reaches a row.
        std::function<void(int row, TestStatus status, const QString& detail)> setTest;
        // The sequence has passed its last row.
        std::function<void()> ended;
        // True from the start of the applicability probes until their answers are in the rows.
        std::function<bool()> checkingApplicability;
        // Whether the Mac is a laptop, by the stored scan.
        std::function<bool()> isLaptop;
    };

    // The pause between a stored verdict and the next test of the sequence.
    static constexpr int nextTestDelayMs = 350;

    using TestMaker = std::unique_ptr<InteractiveTestController> (*)(ManualTestSequence& sequence);
    // One interactive test: its row's id and title, and the test window it starts. Made only
    // whole, so that an entry without its test window does not build.
    struct Test {
        constexpr Test(const char* rowId, const char* rowTitle, TestMaker maker)
            : id(rowId)
            , title(rowTitle)
            , make(maker)
        {
        }
        const char* id;
        const char* title;
        TestMaker make;
    };
    // Every interactive test, in the order of the tests table. The rows and the sequence both
    // read this table: a test is added here and nowhere else.
    static std::span<const Test> table();

    ManualTestSequence(QList<TestRecordPtr> rows, RecoveryMainWindow& window, QThreadPool& pool, Hooks hooks,
        QObject* parent = nullptr);
    ~ManualTestSequence() override;

    // "Start Manual Tests": the first pending interactive row, then each next one.
    void start();
    // A row's own "Run Test": that one test, outside the sequence.
    void runSingle(int row);
    // The applicability answers are in the rows: a start that waited goes ahead, else the
    // sequence goes on.
    void applicabilityArrived();
    // Reset Tests: the sequence stops and a start that waited is forgotten; a test under
    // way still reports.
    void reset();

private:
    void runNext();
    void run(int row);
    TestCompletion rowCompletion(int row);
    TestCompletion releasingAfter(TestCompletion completion);
    static TestMaker testFor(const QString& id);

    const QList<TestRecordPtr> m_rows;
    RecoveryMainWindow& m_window;
    QThreadPool& m_pool;
    const Hooks m_hooks;
    bool m_sequential = false;
    bool m_testUnderWay = false;
    // Each test is a request whose first report is its answer.
    LatestRequest m_verdict;
    // The test under way, until its verdict has been delivered.
    std::unique_ptr<InteractiveTestController> m_activeTest;
    std::optional<int> m_heldRow;
};

} // namespace VarneloRecovery
