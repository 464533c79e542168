#include "testwindows/MicrophoneAuthorization.h"

#include <QCoreApplication>
#include <QPermissions>

namespace VarneloRecovery::MicrophoneAuthorization {

// macOS asks the user once; the answer stays in System Settings > Privacy & Security.
// A restricted microphone reads as denied here.
Status status()
{
    switch (QCoreApplication::instance()->checkPermission(QMicrophonePermission{})) {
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
    app->requestPermission(QMicrophonePermission{}, app, [answer = std::move(answer)](const QPermission& permission) {
        if (answer)
            answer(permission.status() == Qt::PermissionStatus::Granted);
    });
}

} // namespace VarneloRecovery::MicrophoneAuthorization
