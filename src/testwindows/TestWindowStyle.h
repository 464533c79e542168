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
// The monospaced font at a pixel size and weight.
QFont monospacedFont(int pixelSize, QFont::Weight weight);
// True when the palette's window colour is dark.
bool isDark(const QPalette& palette);
// Secondary text: the palette's text colour, half transparent.
QColor secondaryLabelColor(const QPalette& palette);
QLabel* makeLabel(const QString& text, const QFont& font, const char* objectName);
QPushButton* makeButton(const QString& title, const char* objectName);

} // namespace VarneloRecovery::TestWindowStyle
