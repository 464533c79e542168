#include "testwindows/CameraAuthorization.h"

#include <QCoreApplication>
#include <QPermissions>

namespace VarneloRecovery::CameraAuthorization {

// macOS asks the user once; the answer stays in System Settings > Privacy & Security.
// A restricted camera reads as denied here.
Status status()
{
    switch (QCoreApplication::instance()->checkPermission(QCameraPermission{})) {
    case Qt::PermissionStatus::Undetermined:
        return Status::notDetermined;
    case Qt::PermissionStatus::Granted:
        return Status::authorized;
    case Qt::PermissionStatus::Denied:
        break;
    }
    return Status::denied;
}

// Called on the main thread; the answer comes on the main thread.
void requestAccess(std::function<void(bool granted)> answer)
{
    QCoreApplication* app = QCoreApplication::instance();
    app->requestPermission(QCameraPermission{}, app, [answer = std::move(answer)](const QPermission& permission) {
        if (answer)
            answer(permission.status() == Qt::PermissionStatus::Granted);
    });
}

} // namespace VarneloRecovery::CameraAuthorization
