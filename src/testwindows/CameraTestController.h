#pragma once

#include "testwindows/CameraAuthorization.h"
#include "testwindows/TestCompletion.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QCamera;
class QMediaCaptureSession;
class QWidget;

namespace VarneloRecovery {

class TechnicianDecisionWindow;

// What the camera test asks of the system. The default is the real one; tests
// give their own.
struct CameraEnvironment {
    // Whether the system lists any video camera.
    std::function<bool()> hasCamera;
    std::function<CameraAuthorization::Status()> authorizationStatus;
    // The answer may come on any thread.
    std::function<void(std::function<void(bool granted)>)> requestAccess;
    // Opens the default camera; null, with the reason in *error, when it cannot.
    std::function<std::unique_ptr<QCamera>(QString* error)> openCamera;

    static CameraEnvironment system();
};

// The camera test: the live image of the default camera in a test window, judged
// by the technician. Ends at once, without a window, when there is no camera or no
// access.
class CameraTestController final : public QObject {
    Q_OBJECT
public:
    CameraTestController();
    explicit CameraTestController(CameraEnvironment environment);
    ~CameraTestController() override;

    // Shows the window (returning when it has ended), asks for access (returning at
    // once) or ends the test without a window (returning at once). The completion
    // is called once, later, on the main thread.
    void present(QWidget* over, bool expectsBuiltInCamera, TestCompletion completion);

    TechnicianDecisionWindow* testWindow() const { return m_testWindow.get(); }

public slots:
    void cameraPass();
    void cameraFail();
    void cameraReview();

private:
    struct Capture;

    void show(QWidget* parent);
    void finishWithoutCamera();
    void finish(TestStatus status, const QString& detail);

    CameraEnvironment m_environment;
    std::unique_ptr<TechnicianDecisionWindow> m_testWindow;
    std::shared_ptr<Capture> m_session;
    TestCompletion m_completion;
    bool m_modelExpectsCamera = false;
};

} // namespace VarneloRecovery
