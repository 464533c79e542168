// The manual test sequence of VarneloRecoveryApp: starts the interactive tests one
// at a time and stores their verdicts.
#include "app/VarneloRecoveryApp.h"

#include "records/LaptopRule.h"
#include "testwindows/SystemBeep.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace VarneloRecovery {

namespace {

// The pause between a stored verdict and the next test of the sequence.
constexpr int nextManualDelayMs = 350;

} // namespace

// The completion handed to a controller: the row completion first, then the
// controller is dropped on a later turn, once it has finished delivering.
template <typename Controller>
TestCompletion VarneloRecoveryApp::releasingAfter(TestCompletion completion, std::unique_ptr<Controller>& field)
{
    Controller* controller = field.get();
    return [self = QPointer<VarneloRecoveryApp>(this), completion = std::move(completion), &field,
            controller](TestStatus status, const QString& detail) {
        completion(status, detail);
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [&field, controller] {
                // A test of the same kind started since then keeps its own controller.
                if (field.get() == controller)
                    field.reset();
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
    m_runManualButton->setEnabled(false);
    runNextManual();
}

void VarneloRecoveryApp::runSingleManual(int row)
{
    m_sequentialManual = false;
    m_runManualButton->setEnabled(true);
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
        if (test.kind == TestKind::interactive && test.status == TestStatus::pending
            && isManualTestAvailable(test.id)) {
            runManual(row);
            return;
        }
    }
    m_sequentialManual = false;
    m_runManualButton->setEnabled(true);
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
    const QString id = m_tests.at(row)->id;
    if (!isManualTestAvailable(id))
        return;
    if (m_checkingApplicability) {
        m_heldManualRow = row; // started when the applicability answers arrive
        return;
    }

    m_activeManualIndex = row;
    setTest(row, TestStatus::running, QStringLiteral("Interactive test in progress. Pass, Fail or Review is required."));
    TestCompletion completion = rowCompletion(row);

    if (id == QLatin1String("keyboard")) {
        m_keyboardController = std::make_unique<KeyboardTestController>();
        m_keyboardController->present(m_window.get(), releasingAfter(completion, m_keyboardController));
    } else if (id == QLatin1String("pointer")) {
        m_pointerController = std::make_unique<PointerTestController>();
        m_pointerController->present(m_window.get(), releasingAfter(completion, m_pointerController));
    } else if (id == QLatin1String("display")) {
        m_displayController = std::make_unique<DisplayTestController>();
        m_displayController->present(m_window.get(), releasingAfter(completion, m_displayController));
    } else if (isPeripheralTest(id)) {
        peripheralTest(id)(completion);
    } else {
        completion(TestStatus::review, QStringLiteral("Interactive test is not implemented."));
    }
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

bool VarneloRecoveryApp::isPeripheralTest(const QString& id)
{
    return id == QLatin1String("camera") || id == QLatin1String("sound") || id == QLatin1String("microphone")
           || id == QLatin1String("usb");
}

// The one place where the camera, speaker, microphone and USB tests are started.
// Each starter is handed the row completion; it keeps its controller in a field of
// its own while the test runs and drops it after the completion (releasingAfter).
// The camera test is told whether a built-in camera is expected and the microphone
// test whether N/A is allowed (both by isLaptop()). A test without a starter
// here is not available yet: its row is left as it stands and the sequence passes
// over it.
std::function<void(TestCompletion)> VarneloRecoveryApp::peripheralTest(const QString& id)
{
    if (id == QLatin1String("camera")) {
        return [this](TestCompletion completion) {
            m_cameraController = std::make_unique<CameraTestController>();
            m_cameraController->present(m_window.get(), isLaptop(),
                                        releasingAfter(std::move(completion), m_cameraController));
        };
    }
    if (id == QLatin1String("sound"))
        return [this](TestCompletion completion) { runSpeakerTest(std::move(completion)); };
    if (id == QLatin1String("microphone"))
        return [this](TestCompletion completion) { runMicrophoneTest(std::move(completion)); };
    if (id == QLatin1String("usb")) {
        return [this](TestCompletion completion) {
            m_usbController = std::make_unique<USBTestController>(&m_threadPool);
            m_usbController->present(m_window.get(), releasingAfter(std::move(completion), m_usbController));
        };
    }
    return {};
}

void VarneloRecoveryApp::runSpeakerTest(TestCompletion completion)
{
    m_audioController =
        std::make_unique<AudioVerificationController>(AudioVerificationController::Mode::speaker, false, m_threadPool);
    m_audioController->present(m_window.get(), releasingAfter(std::move(completion), m_audioController));
}

// N/A is offered only where no microphone is expected: not on a laptop.
void VarneloRecoveryApp::runMicrophoneTest(TestCompletion completion)
{
    m_audioController = std::make_unique<AudioVerificationController>(AudioVerificationController::Mode::microphone,
                                                                      !isLaptop(), m_threadPool);
    m_audioController->present(m_window.get(), releasingAfter(std::move(completion), m_audioController));
}

bool VarneloRecoveryApp::isManualTestAvailable(const QString& id)
{
    return !isPeripheralTest(id) || bool(peripheralTest(id));
}

bool VarneloRecoveryApp::isLaptop() const
{
    // Until the scan has stored its snapshot the Mac counts as no laptop.
    return m_hardwareSnapshot && isLaptopModel(m_hardwareSnapshot->model);
}

} // namespace VarneloRecovery
