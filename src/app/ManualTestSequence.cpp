#include "app/ManualTestSequence.h"

#include "app/RecoveryMainWindow.h"
#include "records/RowIds.h"
#include "testwindows/CameraTestController.h"
#include "testwindows/DisplayTestController.h"
#include "testwindows/KeyboardTestController.h"
#include "testwindows/MicrophoneTestController.h"
#include "testwindows/PointerTestController.h"
#include "testwindows/SpeakerTestController.h"
#include "testwindows/SystemBeep.h"
#include "usb/ui/USBTestController.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace VarneloRecovery {

ManualTestSequence::ManualTestSequence(
    QList<TestRecordPtr> rows, RecoveryMainWindow& window, QThreadPool& pool, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_rows(std::move(rows))
    , m_window(window)
    , m_pool(pool)
    , m_hooks(std::move(hooks))
{
}

ManualTestSequence::~ManualTestSequence() = default;

// The completion handed to the active test: the row completion first, then the test
// is dropped on a later turn, once it has finished delivering.
TestCompletion ManualTestSequence::releasingAfter(TestCompletion completion)
{
    return
        [self = QPointer<ManualTestSequence>(this), completion = std::move(completion),
            test = QPointer<InteractiveTestController>(m_activeTest.get())](TestStatus status, const QString& detail) {
            completion(status, detail);
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, test] {
                    // A test started since then is kept.
                    if (self && test && self->m_activeTest.get() == test.data())
                        self->m_activeTest.reset();
                },
                Qt::QueuedConnection);
        };
}

void ManualTestSequence::start()
{
    if (m_testUnderWay) {
        SystemBeep::play();
        return;
    }
    m_sequential = true;
    m_heldRow.reset();
    m_window.setManualStartEnabled(false);
    runNext();
}

void ManualTestSequence::runSingle(int row)
{
    m_sequential = false;
    m_window.setManualStartEnabled(true);
    run(row);
}

void ManualTestSequence::applicabilityArrived()
{
    if (const std::optional<int> held = std::exchange(m_heldRow, std::nullopt))
        run(*held);
    else
        runNext();
}

void ManualTestSequence::reset()
{
    m_sequential = false;
    m_heldRow.reset();
    m_window.setManualStartEnabled(true);
}

void ManualTestSequence::runNext()
{
    // Until the applicability answers are in, it is not known which rows are pending;
    // their arrival resumes the sequence.
    if (!m_sequential || m_hooks.checkingApplicability())
        return;
    for (int row = 0; row < m_rows.size(); ++row) {
        const TestRecord& test = *m_rows.at(row);
        if (test.kind == TestKind::interactive && test.status == TestStatus::pending && testFor(test.id)) {
            run(row);
            return;
        }
    }
    m_sequential = false;
    m_window.setManualStartEnabled(true);
    m_hooks.ended();
}

void ManualTestSequence::run(int row)
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row)->kind != TestKind::interactive)
        return;
    if (m_testUnderWay) {
        SystemBeep::play();
        m_window.activateWindow();
        return;
    }
    const TestMaker makeTest = testFor(m_rows.at(row)->id);
    if (!makeTest)
        return;
    if (m_hooks.checkingApplicability()) {
        m_heldRow = row; // started when the applicability answers arrive
        return;
    }

    m_testUnderWay = true;
    m_hooks.setTest(
        row, TestStatus::running, QStringLiteral("Interactive test in progress. Pass, Fail or Review is required."));
    m_activeTest = makeTest(*this);
    m_activeTest->present(&m_window, releasingAfter(rowCompletion(row)));
}

TestCompletion ManualTestSequence::rowCompletion(int row)
{
    // Only the report of the test under way counts; a late or second one is dropped.
    auto verdict = m_verdict.whileLatest(m_verdict.start(), [this, row](TestStatus status, const QString& detail) {
        m_verdict.drop();
        m_testUnderWay = false;
        m_hooks.setTest(row, status, detail);
        m_window.raise();
        m_window.activateWindow();
        if (m_sequential)
            QTimer::singleShot(nextTestDelayMs, this, &ManualTestSequence::runNext);
    });
    return [self = QPointer<ManualTestSequence>(this), verdict = std::move(verdict)](
               TestStatus status, const QString& detail) mutable {
        if (self)
            verdict(status, detail);
    };
}

// The camera test is told whether a built-in camera is expected; the microphone test offers N/A
// only where no microphone is expected: not on a laptop.
std::span<const ManualTestSequence::Test> ManualTestSequence::table()
{
    using Made = std::unique_ptr<InteractiveTestController>;
    static constexpr Test tests[] = {
        { RowIds::keyboard, "Keyboard",
            [](ManualTestSequence&) -> Made { return std::make_unique<KeyboardTestController>(); } },
        { RowIds::pointer, "Trackpad / Mouse",
            [](ManualTestSequence&) -> Made { return std::make_unique<PointerTestController>(); } },
        { RowIds::display, "Display / Dead Pixels",
            [](ManualTestSequence&) -> Made { return std::make_unique<DisplayTestController>(); } },
        { RowIds::sound, "Speakers",
            [](ManualTestSequence& sequence) -> Made {
                return std::make_unique<SpeakerTestController>(sequence.m_pool);
            } },
        { RowIds::microphone, "Microphone",
            [](ManualTestSequence& sequence) -> Made {
                return std::make_unique<MicrophoneTestController>(!sequence.m_hooks.isLaptop(), sequence.m_pool);
            } },
        { RowIds::camera, "Camera",
            [](ManualTestSequence& sequence) -> Made {
                return std::make_unique<CameraTestController>(sequence.m_hooks.isLaptop());
            } },
        { RowIds::usb, "USB Detection",
            [](ManualTestSequence& sequence) -> Made { return std::make_unique<USBTestController>(sequence.m_pool); } },
    };
    return tests;
}

// A row without a test in the table is not available: it is left as it stands and the
// sequence passes over it.
ManualTestSequence::TestMaker ManualTestSequence::testFor(const QString& id)
{
    for (const Test& test : table()) {
        if (id == QLatin1String(test.id))
            return test.make;
    }
    return nullptr;
}

} // namespace VarneloRecovery
