#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QLabel;
class QPushButton;
class QWidget;

namespace VarneloRecovery::TestWindowStyle {

// The application font at a pixel size and weight.
QFont systemFont(int pixelSize, QFont::Weight weight);
// A font that draws at fixed pitch at a pixel size and weight: the system's monospaced font, or
// another monospaced family where that one is proportional (it can follow a CJK session's language).
QFont monospacedFont(int pixelSize, QFont::Weight weight);
// True when the palette's window colour is dark.
bool isDark(const QPalette& palette);
// Secondary text: the palette's text colour, half transparent.
QColor secondaryLabelColor(const QPalette& palette);
QLabel* makeLabel(const QString& text, const QFont& font, const char* objectName);
QPushButton* makeButton(const QString& title, const char* objectName);

} // namespace VarneloRecovery::TestWindowStyle
