#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace VarneloRecovery::Testing {

// Pictures of windows for a person to look at are written into the folder this variable
// names; without it none is written.
inline constexpr const char* screenshotFolderVariable = "VARNELO_SCREENSHOT_DIR";

// Saves the picture as `fileName` in that folder; true when it was saved or none was asked for.
inline bool saveScreenshot(const QPixmap& picture, const QString& fileName)
{
    const QString folder = qEnvironmentVariable(screenshotFolderVariable);
    if (folder.isEmpty())
        return true;
    QDir().mkpath(folder);
    return picture.save(QDir(folder).filePath(fileName));
}

inline bool saveScreenshot(QWidget* window, const QString& fileName)
{
    return qEnvironmentVariableIsEmpty(screenshotFolderVariable) || saveScreenshot(window->grab(), fileName);
}

} // namespace VarneloRecovery::Testing
