#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace VarneloRecovery::Theme {

enum class Appearance { light, dark };

// Colours that follow the appearance they are drawn in, resolved when painted.
enum class Color { label, secondaryLabel, tertiaryLabel, separator, blue, green, orange, red, white };

QColor color(Color which, Appearance appearance);
// A palette counts as dark when its window colour is.
Appearance appearanceOf(const QPalette& palette);
// The whole Fusion palette of one appearance, window background included.
QPalette palette(Appearance appearance);

// The application font at a pixel size and weight (sizes are given as on a 1x screen).
QFont systemFont(int pixelSize, QFont::Weight weight);

QColor windowBackground(Appearance appearance);
QColor panelFill(Appearance appearance);
QColor headerFill(Appearance appearance);
QColor badgeFill();

} // namespace VarneloRecovery::Theme
