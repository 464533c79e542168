#include "testwindows/CameraTestController.h"
#include "Patience.h"
#include "Screenshots.h"
#include "TestWindowDriver.h"
#include "testwindows/CameraPreviewView.h"
#include "testwindows/ManualTestModal.h"
#include "testwindows/TechnicianDecisionWindow.h"

#include <QApplication>
#include <QCamera>
#include <QCameraDevice>
#include <QLabel>
#include <QMediaDevices>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVideoWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

using namespace VarneloRecovery;

namespace {

// The outcome of one run, copied from the driver's verdict only once a status is known to exist,
// so tests compare a plain status and not an optional one.
struct CameraVerdict {
    TestStatus status;
    QString detail;
    bool onMainThread;
};

// A stand-in system: whether a camera is listed, the access state, the answer to
// an access request (given from another thread) and how opening the camera goes.
struct FakeCamera {
    bool present = true;
    CameraAuthorization::Status access = CameraAuthorization::Status::authorized;
    // Has an effect only when access is requested; the value is copied at the moment of the
    // request.
    bool grantOnRequest = true;
    // Empty: opening yields a camera object without a device, so the window can
    // be shown without hardware. Otherwise opening fails with this text.
    QString openError;
    // Counts attempts, not successes: it goes up before openError is looked at, so a failed
    // opening is counted too.
    int opened = 0;
    int requests = 0;
    // The camera opened last.
    QPointer<QCamera> camera;
    // The preview the camera was fed to, and each start (true) and stop (false) of
    // its stream. Neither is real: Qt's GStreamer pipeline for a camera without a
    // device can deadlock when it is torn down on a busy machine.
    QPointer<QVideoWidget> preview;
    QList<bool> streamed;

    // The callbacks capture this object's address and read its fields when called. Fields changed
    // after this call still take effect, but the object must not be moved or destroyed while the
    // environment is in use.
    CameraEnvironment environment()
    {
        CameraEnvironment environment;
        environment.hasCamera = [this] { return present; };
        environment.authorizationStatus = [this] { return access; };
        environment.requestAccess = [this] {
            ++requests;
            // Shared because the thread fills in the promise while this function still needs it to
            // take the future from.
            auto answer = std::make_shared<QPromise<bool>>();
            answer->start();
            // The answer is produced on another thread, but the join means it is already finished
            // when the controller receives the future. The tests then check that the verdict still
            // arrives on the main thread.
            std::thread([answer, granted = grantOnRequest] {
                answer->addResult(granted);
                answer->finish();
            }).join();
            return answer->future();
        };
        environment.openCamera = [this](QString* error) -> std::unique_ptr<QCamera> {
            ++opened;
            // Failure is a null camera plus a text written through the pointer, so the caller must
            // pass a valid one.
            if (!openError.isEmpty()) {
                *error = openError;
                return nullptr;
            }
            // This local hides the counter of the same name from here on; the increment above
            // still reaches the member.
            auto opened = std::make_unique<QCamera>(QCameraDevice());
            // Noted before ownership passes to the caller. The guarded pointer becomes null when
            // the camera is destroyed, so a test can check it before use.
            camera = opened.get();
            return opened;
        };
        // Only the widget is recorded; the session and the camera are left untouched, so no
        // pipeline is built.
        environment.feedPreview = [this](QMediaCaptureSession&, QCamera&, QVideoWidget& shown) { preview = &shown; };
        environment.setActive = [this](QCamera&, bool active) { streamed.append(active); };
        return environment;
    }
};

// Presents the test and waits for its one verdict; `during` runs inside the window's session,
// which may open later (after an access answer). Without `during` no window may open.
std::optional<CameraVerdict> runCameraTest(
    CameraTestController& controller, std::function<void()> during = {}, bool* presentReturnedFirst = nullptr)
{
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    // Stays empty when there is nothing to run. An empty script, unlike one that does nothing,
    // tells the driver that no window is expected.
    std::function<void(TechnicianDecisionWindow*)> script;
    if (during)
        script = [&during](TechnicianDecisionWindow*) { during(); };
    const Testing::Verdict verdict = Testing::presentAndDrive(controller, script, &parent);
    // Stored before the early return below, so the caller's flag is set even when there is no
    // verdict.
    if (presentReturnedFirst)
        *presentReturnedFirst = verdict.afterPresentReturned;
    if (!verdict.status)
        return std::nullopt;
    return CameraVerdict { *verdict.status, verdict.detail, verdict.onMainThread };
}

// The same absence gives two outcomes: N/A where no camera is expected, review where one is.
// Access is authorized by default, so a zero opening count shows that absence alone stops the
// test.
TEST(CameraTest, WithoutACameraEndsAtOnceWithoutAWindow)
{
    struct Case {
        bool expected;
        TestStatus status;
        QString detail;
    };
    const Case cases[] = {
        { false, TestStatus::na,
            QStringLiteral("Camera not detected. Not installed / not applicable for this model. "
                           "N/A is excluded from failure, review, and completion requirements.") },
        { true, TestStatus::review,
            QStringLiteral("Camera is normally expected for this Mac, but was not detected. "
                           "Check hardware and Recovery permissions. This is NOT an automatic failure.") },
    };
    for (const Case& c : cases) {
        FakeCamera camera;
        camera.present = false;
        CameraTestController controller(c.expected, camera.environment());
        bool presentReturnedFirst = false;
        const auto verdict = runCameraTest(controller, {}, &presentReturnedFirst);
        ASSERT_TRUE(verdict) << c.expected;
        EXPECT_EQ(verdict->status, c.status);
        EXPECT_EQ(verdict->detail, c.detail);
        EXPECT_TRUE(verdict->onMainThread);
        // The verdict may not be reported from inside the presenting call, even though the outcome
        // is known at once.
        EXPECT_TRUE(presentReturnedFirst);
        EXPECT_EQ(camera.opened, 0);
        EXPECT_EQ(controller.testWindow(), nullptr);
    }
}

TEST(CameraTest, OnThisMachineWithoutACameraTheRealSystemGivesNotApplicable)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    // Built without an environment, so the controller asks the real system. A camera is not
    // expected here, which is why its absence must give N/A and not review.
    CameraTestController controller(false);
    const auto verdict = runCameraTest(controller);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->status, TestStatus::na);
}

// The blocked cases keep the grant at true on purpose: a controller that asked anyway would be
// granted access and open the camera, and would not end with the blocked text.
TEST(CameraTest, RefusedAccessOrAFailedOpenEndsInReviewWithoutAWindow)
{
    struct Case {
        CameraAuthorization::Status access;
        bool grant;
        QString openError;
        QString detail;
    };
    const Case cases[] = {
        { CameraAuthorization::Status::denied, true, {},
            QStringLiteral("Camera access is blocked in this environment.") },
        { CameraAuthorization::Status::restricted, true, {},
            QStringLiteral("Camera access is blocked in this environment.") },
        { CameraAuthorization::Status::notDetermined, false, {}, QStringLiteral("Camera access was not granted.") },
        { CameraAuthorization::Status::authorized, true, QStringLiteral("Device or resource busy"),
            QStringLiteral("Camera could not start: Device or resource busy") },
    };
    for (const Case& c : cases) {
        FakeCamera camera;
        camera.access = c.access;
        camera.grantOnRequest = c.grant;
        camera.openError = c.openError;
        CameraTestController controller(true, camera.environment());
        const auto verdict = runCameraTest(controller);
        ASSERT_TRUE(verdict) << c.detail.toStdString();
        EXPECT_EQ(verdict->status, TestStatus::review);
        EXPECT_EQ(verdict->detail, c.detail);
        EXPECT_TRUE(verdict->onMainThread);
        EXPECT_EQ(controller.testWindow(), nullptr);
    }
}

TEST(CameraTest, ACameraThatFailsToOpenAfterStartingEndsInReview)
{
    FakeCamera camera;
    CameraTestController controller(true, camera.environment());
    const auto verdict = runCameraTest(controller, [&] {
        // Guards the dereference below. A failed ASSERT leaves only this lambda, not the whole
        // test.
        ASSERT_TRUE(camera.camera);
        // The device reports its failure once the window shows the (black) preview.
        emit camera.camera->errorOccurred(QCamera::CameraError, QStringLiteral("Device or resource busy"));
        // Lets queued handling of the error run before the window is looked at.
        QCoreApplication::processEvents();
        // If the error did not end the test, this closes the window so that the run finishes. The
        // detail is then the ordinary review text, and the comparison below fails.
        if (controller.testWindow() && controller.testWindow()->isVisible())
            controller.review();
    });
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->status, TestStatus::review);
    EXPECT_EQ(verdict->detail, QStringLiteral("Camera could not start: Device or resource busy"));
    EXPECT_EQ(controller.testWindow(), nullptr);
}

TEST(CameraTest, ShowsThePreviewAboveTheButtonBarAndReportsTheChosenVerdict)
{
    struct Case {
        const char* button;
        TestStatus status;
        QString detail;
    };
    const Case cases[] = {
        { "passButton", TestStatus::pass, QStringLiteral("Live camera image passed visual inspection.") },
        { "failButton", TestStatus::fail, QStringLiteral("Camera test failed by technician.") },
        { "reviewButton", TestStatus::review, QStringLiteral("Camera requires review.") },
    };
    for (const Case& c : cases) {
        FakeCamera camera;
        // Access is asked first and granted: the window opens from the answer.
        camera.access = CameraAuthorization::Status::notDetermined;
        CameraTestController controller(true, camera.environment());
        // Failed ASSERTs leave the lambda early, and the lambda might not run at all. This flag
        // shows that every check before the click was reached.
        bool checked = false;
        const auto verdict = runCameraTest(controller, [&] {
            TechnicianDecisionWindow* window = controller.testWindow();
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->windowTitle(), QStringLiteral("Camera Test"));
            EXPECT_EQ(window->size(), QSize(900, 680));
            auto* preview = window->findChild<CameraPreviewView*>();
            auto* bar = window->findChild<QWidget*>(QStringLiteral("cameraButtonBar"));
            ASSERT_TRUE(preview && bar);
            EXPECT_EQ(preview->previewLayer()->aspectRatioMode(), Qt::KeepAspectRatio);
            EXPECT_EQ(camera.preview, preview->previewLayer());
            EXPECT_EQ(bar->height(), 58);
            // bottom() is the last row inside a rectangle, so one is added to get the row below
            // it. A preview 622 high starting at row 0 has bottom() 621, and the bar starts at
            // 622, leaving 58 of the 680 rows.
            EXPECT_EQ(preview->geometry().bottom() + 1, bar->geometry().top());
            EXPECT_EQ(preview->width(), 900);
            EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("cameraLabel"))->text(),
                QStringLiteral("Confirm a clear, correctly oriented live image."));
            // The list follows child order, not screen position, so the first two buttons are also
            // compared by x. The joined text then checks the captions and their order in one go.
            const auto buttons = bar->findChildren<QPushButton*>();
            ASSERT_EQ(buttons.size(), 3);
            EXPECT_LT(buttons[0]->x(), buttons[1]->x());
            EXPECT_EQ(buttons[0]->text() + buttons[1]->text() + buttons[2]->text(), QStringLiteral("FailReviewPass"));
            // Taken before the click, which ends the window's session.
            EXPECT_TRUE(Testing::saveScreenshot(window, QStringLiteral("camera.png")));
            checked = true;
            auto* chosen = window->findChild<QPushButton*>(QLatin1String(c.button));
            chosen->click();
            // A second press reports nothing more.
            chosen->click();
        });
        EXPECT_TRUE(checked);
        EXPECT_EQ(camera.requests, 1);
        EXPECT_EQ(camera.opened, 1);
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->status, c.status);
        EXPECT_EQ(verdict->detail, c.detail);
        EXPECT_EQ(controller.testWindow(), nullptr);
        // The stream started with the window and stops once the test has ended.
        EXPECT_TRUE(QTest::qWaitFor([&] { return camera.streamed.size() == 2; }, Testing::patienceMs));
        // The count alone would also accept two starts; this checks the order.
        EXPECT_EQ(camera.streamed, (QList<bool> { true, false }));
    }
}

} // namespace
