#pragma once

#include <QCoreApplication>
#include <QPermissions>

#include <functional>

namespace VarneloRecovery::PlatformPermission {

// macOS asks the user once per permission; the answer stays in System Settings >
// Privacy & Security. A restricted device reads as denied. Status is the facility's
// own enum with notDetermined, denied and authorized.
template <typename Status, typename Permission> Status status(const Permission& permission)
{
    switch (QCoreApplication::instance()->checkPermission(permission)) {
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
template <typename Permission>
void requestAccess(const Permission& permission, std::function<void(bool granted)> answer)
{
    QCoreApplication* app = QCoreApplication::instance();
    app->requestPermission(permission, app, [answer = std::move(answer)](const QPermission& result) {
        if (answer)
            answer(result.status() == Qt::PermissionStatus::Granted);
    });
}

} // namespace VarneloRecovery::PlatformPermission
