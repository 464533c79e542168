#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QPermissions>
#include <QPromise>

#include <memory>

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

// Called on the main thread; the answer comes on the main thread. The future is cancelled when
// the platform drops the request unanswered.
template <typename Permission> QFuture<bool> requestAccess(const Permission& permission)
{
    auto granted = std::make_shared<QPromise<bool>>();
    granted->start();
    QCoreApplication* app = QCoreApplication::instance();
    app->requestPermission(permission, app, [granted](const QPermission& result) {
        granted->addResult(result.status() == Qt::PermissionStatus::Granted);
        granted->finish();
    });
    return granted->future();
}

} // namespace VarneloRecovery::PlatformPermission
