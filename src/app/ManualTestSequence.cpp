// The manual test sequence of VarneloRecoveryApp: starts the interactive tests one
// at a time and stores their verdicts.
#include "app/VarneloRecoveryApp.h"

#include "records/LaptopRule.h"
#include "testwindows/AudioVerificationController.h"
#include "testwindows/CameraTestController.h"
#include "testwindows/DisplayTestController.h"
#include "testwindows/KeyboardTestController.h"
#include "testwindows/PointerTestController.h"
#include "testwindows/SystemBeep.h"
#include "usb/ui/USBTestController.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace VarneloRecovery {

namespace {

    // The pause between a stored verdict and the next test of the sequence.
    constexpr int nextManualDelayMs = 350;

} // namespace

// The completion handed to the active test: the row completion first, then the test
// is dropped on a later turn, once it has finished delivering.
TestCompletion VarneloRecoveryApp::releasingAfter(TestCompletion completion)
{
    return
        [self = QPointer<VarneloRecoveryApp>(this), completion = std::move(completion),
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

void VarneloRecoveryApp::startManualSequence()
{
    if (m_activeManualIndex) {
        SystemBeep::play();
        return;
    }
    m_sequentialManual = true;
    m_heldManualRow.reset();
    m_window->setManualStartEnabled(false);
    runNextManual();
}

void VarneloRecoveryApp::runSingleManual(int row)
{
    m_sequentialManual = false;
    m_window->setManualStartEnabled(true);
    runManual(row);
}

void VarneloRecoveryApp::runNextManual()
{
    // Until the applicability answers are in, it is not known which rows are pending;
    // their arrival resumes the sequence.
    if (!m_sequentialManual || m_checkingApplicability)
        return;
    for (int row = 0; row < m_tests.size(); ++row) {
        const TestRecord& test = *m_tests.at(row);
        if (test.kind == TestKind::interactive && test.status == TestStatus::pending && testFor(test.id)) {
            runManual(row);
            return;
        }
    }
    m_sequentialManual = false;
    m_window->setManualStartEnabled(true);
    updateOverallResult();
}

void VarneloRecoveryApp::runManual(int row)
{
    if (row < 0 || row >= m_tests.size() || m_tests.at(row)->kind != TestKind::interactive)
        return;
    if (m_activeManualIndex) {
        SystemBeep::play();
        m_window->activateWindow();
        return;
    }
    const TestMaker makeTest = testFor(m_tests.at(row)->id);
    if (!makeTest)
        return;
    if (m_checkingApplicability) {
        m_heldManualRow = row; // started when the applicability answers arrive
        return;
    }

    m_activeManualIndex = row;
    setTest(
        row, TestStatus::running, QStringLiteral("Interactive test in progress. Pass, Fail or Review is required."));
    m_activeTest = makeTest(*this);
    m_activeTest->present(m_window.get(), releasingAfter(rowCompletion(row)));
}

TestCompletion VarneloRecoveryApp::rowCompletion(int row)
{
    return [self = QPointer<VarneloRecoveryApp>(this), row](TestStatus status, const QString& detail) {
        // Only the report of the test under way counts; a late or second one is dropped.
        if (!self || self->m_activeManualIndex != row)
            return;
        self->m_activeManualIndex.reset();
        self->setTest(row, status, detail);
        self->m_window->raise();
        self->m_window->activateWindow();
        if (self->m_sequentialManual)
            QTimer::singleShot(nextManualDelayMs, self.data(), &VarneloRecoveryApp::runNextManual);
    };
}

// The test each interactive row starts. The camera test is told whether a built-in
// camera is expected; the microphone test offers N/A only where no microphone is
// expected: not on a laptop. A row without a test here is not available: it is left
// as it stands and the sequence passes over it.
VarneloRecoveryApp::TestMaker VarneloRecoveryApp::testFor(const QString& id)
{
    using Test = std::unique_ptr<InteractiveTestController>;
    using Mode = AudioVerificationController::Mode;
    static const std::pair<QLatin1String, TestMaker> tests[] = {
        { QLatin1String("keyboard"),
            [](VarneloRecoveryApp&) -> Test { return std::make_unique<KeyboardTestController>(); } },
        { QLatin1String("pointer"),
            [](VarneloRecoveryApp&) -> Test { return std::make_unique<PointerTestController>(); } },
        { QLatin1String("display"),
            [](VarneloRecoveryApp&) -> Test { return std::make_unique<DisplayTestController>(); } },
        { QLatin1String("sound"),
            [](VarneloRecoveryApp& app) -> Test {
                return std::make_unique<AudioVerificationController>(Mode::speaker, false, app.m_threadPool);
            } },
        { QLatin1String("microphone"),
            [](VarneloRecoveryApp& app) -> Test {
                return std::make_unique<AudioVerificationController>(
                    Mode::microphone, !app.isLaptop(), app.m_threadPool);
            } },
        { QLatin1String("camera"),
            [](VarneloRecoveryApp& app) -> Test { return std::make_unique<CameraTestController>(app.isLaptop()); } },
        { QLatin1String("usb"),
            [](VarneloRecoveryApp& app) -> Test { return std::make_unique<USBTestController>(app.m_threadPool); } },
    };
    for (const auto& [testId, make] : tests) {
        if (id == testId)
            return make;
    }
    return nullptr;
}

bool VarneloRecoveryApp::isLaptop() const
{
    // Until the scan has stored its snapshot the Mac counts as no laptop.
    return m_hardwareSnapshot && isLaptopModel(m_hardwareSnapshot->model);
}

} // namespace VarneloRecovery
