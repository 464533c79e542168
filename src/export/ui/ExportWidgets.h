#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QStringList>

#include <initializer_list>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QMessageBox;
class QPushButton;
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
// A titled window that can be closed and resized but not minimised.
inline constexpr Qt::WindowFlags closableResizableWindow = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;

// A caption (10 pt, semibold) 4 points above a control fixed to `width`.
QWidget* controlGroup(const QString& caption, QWidget* control, int width);
// The views side by side, centred vertically, then a stretch.
QHBoxLayout* row(std::initializer_list<QWidget*> views, int spacing = 12);
// A rounded push button that is never the default.
QPushButton* pushButton(const QString& title, const QString& objectName);
QLineEdit* textField(const QString& placeholder, const QString& objectName);
// An 11 pt status line, 850 wide, in the secondary label colour.
QLabel* statusLine(const QString& text, const QString& objectName, const QPalette& palette);
// Replaces the items without reporting a change of selection. Does nothing without a box.
void setItems(QComboBox* box, const QStringList& items);
// Does nothing without a label.
void setText(QLabel* label, const QString& text);

struct Confirmation {
    QMessageBox* alert;
    QPushButton* confirm; // "confirmButton"; the other one is "Cancel" ("cancelButton")
};
// A warning alert named `objectName`, modal to `parent` and deleted once closed: `text` above
// `lines`, one a line, with the buttons `confirmTitle` and "Cancel". Not shown yet.
Confirmation confirmation(QWidget* parent, const QString& objectName, const QString& text, const QStringList& lines,
    const QString& confirmTitle);

} // namespace VarneloRecovery::ExportWidgets
