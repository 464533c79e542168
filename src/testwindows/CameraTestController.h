#pragma once

#include "testwindows/CameraAuthorization.h"
#include "testwindows/InteractiveTestController.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoWidget;
class QWidget;

namespace VarneloRecovery {

// What the camera test asks of the system. The default is the real one; tests
// give their own.
struct CameraEnvironment {
    // Whether the system lists any video camera.
    std::function<bool()> hasCamera;
    std::function<CameraAuthorization::Status()> authorizationStatus;
    // Asks for access; the answer may come on any thread.
    std::function<QFuture<bool>()> requestAccess;
    // Opens the default camera; null, with the reason in *error, when it cannot.
    std::function<std::unique_ptr<QCamera>(QString* error)> openCamera;
    // Feeds the opened camera's image to the preview through the session.
    std::function<void(QMediaCaptureSession& session, QCamera& camera, QVideoWidget& preview)> feedPreview;
    // Starts or stops the opened camera's stream, on the main thread.
    std::function<void(QCamera& camera, bool active)> setActive;

    static CameraEnvironment system();
};

// The camera test: the live image of the default camera in a test window, judged
// by the technician. Ends at once, without a window, when there is no camera or no
// access. present() shows the window (returning when it has ended), asks for access
// (returning at once) or ends the test without a window (returning at once).
class CameraTestController final : public InteractiveTestController {
    Q_OBJECT
public:
    // Whether this model has a built-in camera decides what a missing camera means.
    explicit CameraTestController(bool expectsBuiltInCamera);
    CameraTestController(bool expectsBuiltInCamera, CameraEnvironment environment);
    ~CameraTestController() override;

protected:
    void start(QWidget* over) override;
    QString verdictDetail(TestStatus status) const override;
    void releaseDevices() override;

private:
    struct Capture;

    void show(QWidget* parent);
    void finishWithoutCamera();

    CameraEnvironment m_environment;
    std::shared_ptr<Capture> m_session;
    const bool m_modelExpectsCamera;
};

} // namespace VarneloRecovery
