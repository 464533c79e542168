/*
 * Runs the camera test from the device check to the release of the camera. start() finishes at
 * once when there is no camera or access is blocked; otherwise it reaches show(), directly or
 * after the user's answer. show() opens the camera, connects it to the preview, builds the window
 * and queues the activation. Camera and session share one Capture, held by m_session until
 * releaseDevices() passes it to a queued stop. The device calls go through the functions of
 * CameraEnvironment, so a different set can be supplied.
 */
#include "testwindows/CameraTestController.h"

#include "records/RecoveryOutcomePolicy.h"
#include "testwindows/CameraPreviewView.h"
#include "testwindows/SystemAudioDevices.h"
#include "testwindows/TechnicianDecisionWindow.h"
#include "testwindows/TestWindowStyle.h"
#include "utils/MainThreadDelivery.h"

#include <QCamera>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <utility>

namespace VarneloRecovery {

// The camera and the session that feeds the preview, kept together so that they
// are stopped and released together.
struct CameraTestController::Capture {
    std::unique_ptr<QCamera> camera;
    QMediaCaptureSession session;

    // The preview is detached before the session goes. Members are destroyed in reverse order, so
    // the session, declared last, goes before the camera it refers to.
    ~Capture() { session.setVideoOutput(nullptr); }
};

CameraEnvironment CameraEnvironment::system()
{
    // Before the camera list starts Qt Multimedia's device monitor.
    SystemAudioDevices::keepFromQtDeviceMonitor();
    CameraEnvironment environment;
    environment.hasCamera = [] { return !QMediaDevices::videoInputs().isEmpty(); };
    environment.authorizationStatus = [] { return CameraAuthorization::status(); };
    environment.requestAccess = [] { return CameraAuthorization::requestAccess(); };
    // A null result comes with a text in `error`, which must point to a string. The camera is only
    // created here; setActive starts it later.
    environment.openCamera = [](QString* error) -> std::unique_ptr<QCamera> {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) {
            *error = QStringLiteral("No camera detected.");
            return nullptr;
        }
        auto camera = std::make_unique<QCamera>(device);
        if (camera->error() != QCamera::NoError) {
            *error = camera->errorString();
            return nullptr;
        }
        return camera;
    };
    environment.feedPreview = [](QMediaCaptureSession& session, QCamera& camera, QVideoWidget& preview) {
        session.setCamera(&camera);
        session.setVideoOutput(&preview);
    };
    environment.setActive = [](QCamera& camera, bool active) { camera.setActive(active); };
    return environment;
}

CameraTestController::CameraTestController(bool expectsBuiltInCamera)
    : CameraTestController(expectsBuiltInCamera, CameraEnvironment::system())
{
}

CameraTestController::CameraTestController(bool expectsBuiltInCamera, CameraEnvironment environment)
    : m_environment(std::move(environment))
    , m_modelExpectsCamera(expectsBuiltInCamera)
{
}

CameraTestController::~CameraTestController() = default;

void CameraTestController::start(QWidget* over)
{
    if (!m_environment.hasCamera()) {
        finishWithoutCamera();
        return;
    }
    switch (m_environment.authorizationStatus()) {
    case CameraAuthorization::Status::notDetermined: {
        // The parent window may be destroyed while the user is still deciding; the QPointer then
        // turns null instead of dangling.
        QPointer<QWidget> parent(over);
        deliverOnMainThread(m_environment.requestAccess(), this, [this, parent](bool granted) {
            if (granted)
                show(parent);
            else
                finish(TestStatus::review, QStringLiteral("Camera access was not granted."));
        });
        return;
    }
    case CameraAuthorization::Status::authorized:
        show(over);
        return;
    case CameraAuthorization::Status::denied:
    case CameraAuthorization::Status::restricted:
        finish(TestStatus::review, QStringLiteral("Camera access is blocked in this environment."));
        return;
    }
}

void CameraTestController::finishWithoutCamera()
{
    // A missing camera never counts as a failure here. The policy weighs whether the model should
    // have one, and its answer becomes N/A or, for anything but notApplicable, a review.
    const auto [state, detail] = RecoveryOutcomePolicy::missingFeature(
        QStringLiteral("Camera"), m_modelExpectsCamera, QStringLiteral("not detected"));
    finish(state == DiagnosticState::notApplicable ? TestStatus::na : TestStatus::review, detail);
}

void CameraTestController::show(QWidget* parent)
{
    // After a permission request, time has passed since start(): the test may have closed or the
    // camera may have been unplugged, so both are checked again.
    if (!isOpen())
        return;
    if (!m_environment.hasCamera()) {
        finishWithoutCamera();
        return;
    }
    QString error;
    // Opened before any window is built, so a camera that fails at this point ends the test
    // without a window flashing up.
    std::unique_ptr<QCamera> camera = m_environment.openCamera(&error);
    if (!camera) {
        finish(TestStatus::review, QStringLiteral("Camera could not start: ") + error);
        return;
    }
    // Shared, because the queued stop has to keep the camera and session alive after the
    // controller has let go of them.
    auto capture = std::make_shared<Capture>();
    capture->camera = std::move(camera);

    TechnicianDecisionWindow* window
        = makeWindow(QSize(900, 680), "cameraTestWindow", QStringLiteral("Camera Test"), parent);

    auto* root = new QVBoxLayout(window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* preview = new CameraPreviewView;
    m_environment.feedPreview(capture->session, *capture->camera, *preview->previewLayer());
    root->addWidget(preview, 1);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("cameraButtonBar"));
    bar->setFixedHeight(58);
    QHBoxLayout* row
        = makeVerdictRow({ TestWindowStyle::makeLabel(QStringLiteral("Confirm a clear, correctly oriented live image."),
            TestWindowStyle::systemFont(13, QFont::DemiBold), "cameraLabel") });
    row->setContentsMargins(14, 10, 14, 10);
    bar->setLayout(row);
    root->addWidget(bar);

    m_session = capture;
    // Opening the device happens after start(): a camera that cannot be opened
    // reports it here, and ends the test as a failed start does.
    connect(capture->camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
        // Once an error has ended the test, isOpen() keeps further errors from finishing it a
        // second time.
        if (error != QCamera::NoError && isOpen())
            finish(TestStatus::review, QStringLiteral("Camera could not start: ") + text);
    });
    // Start and stop are both queued on the main thread, where the camera lives, so
    // a stop always follows a start that is still pending and leaves it stopped.
    QMetaObject::invokeMethod(
        qApp,
        [weak = std::weak_ptr<Capture>(capture), setActive = m_environment.setActive] {
            // The start holds the capture weakly, so a pending start alone does not keep a
            // released camera alive. setActive is copied into the call, which therefore does not
            // need the controller to exist any more.
            if (const auto live = weak.lock())
                setActive(*live->camera, true);
        },
        Qt::QueuedConnection);

    runWindow(parent);
}

QString CameraTestController::verdictDetail(TestStatus status) const
{
    switch (status) {
    case TestStatus::pass:
        return QStringLiteral("Live camera image passed visual inspection.");
    case TestStatus::fail:
        return QStringLiteral("Camera test failed by technician.");
    default:
        return QStringLiteral("Camera requires review.");
    }
}

void CameraTestController::releaseDevices()
{
    // The exchange empties m_session, so a second call does nothing. The queued call owns a copy
    // of the pointer, so the capture survives until the camera has been switched off and, with no
    // other owner left, is then destroyed on the main thread.
    if (std::shared_ptr<Capture> capture = std::exchange(m_session, {})) {
        QMetaObject::invokeMethod(
            qApp, [capture, setActive = m_environment.setActive] { setActive(*capture->camera, false); },
            Qt::QueuedConnection);
    }
}

} // namespace VarneloRecovery
