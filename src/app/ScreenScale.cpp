/*
 * Looks for the first screen whose device pixel ratio is below 1 and words a message from its name
 * and ratio; an empty string means that none was found.
 */
#include "app/ScreenScale.h"

#include <QGuiApplication>
#include <QScreen>

namespace VarneloRecovery::ScreenScale {

QString refusal()
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The screen's own ratio with QT_SCALE_FACTOR and QT_SCREEN_SCALE_FACTORS applied.
        const qreal ratio = screen->devicePixelRatio();
        // A ratio of exactly 1 passes; 0.75 is refused.
        if (ratio < 1)
            return QStringLiteral("Varnelo for MAC cannot be used at a screen scale below 1: the scale of screen "
                                  "\"%1\" is %2, at which Qt leaves parts of its windows blank. Start it at a scale "
                                  "of 1 or more (QT_SCALE_FACTOR and QT_SCREEN_SCALE_FACTORS unset, or at least 1).")
                .arg(screen->name(), QString::number(ratio, 'g', 4));
    }
    return {};
}

} // namespace VarneloRecovery::ScreenScale
