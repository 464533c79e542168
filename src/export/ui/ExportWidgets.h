#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

class QWidget;

// Small pieces shared by the export and lot-picker windows.
namespace VarneloRecovery::ExportWidgets {

bool isDark(const QPalette& palette);
QColor secondaryLabelColor(const QPalette& palette);
QColor orangeColor(const QPalette& palette);
// The application font at a pixel size and weight.
QFont systemFont(int pixelSize, QFont::Weight weight);
// A wrapping, non-editable label.
QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, int maximumLines = 3);
void setTextColor(QLabel* label, const QColor& color);
// Gives a new window its parent's look and keeps it, whatever the parent does later.
void takeAppearance(QWidget* window, const QWidget* parent);

} // namespace VarneloRecovery::ExportWidgets
