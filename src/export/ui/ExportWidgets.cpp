/*
 * Builds the export window's labels, fields, buttons, rows and confirmation box with shared fonts,
 * sizes and colours. Colours are worked out from the palette handed in, light or dark, at the
 * moment of the call. The makers return widgets without a parent, apart from the confirmation box,
 * so the caller has to place them in a layout or give them an owner.
 */
#include "export/ui/ExportWidgets.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace VarneloRecovery::ExportWidgets {

// Lightness runs from 0 to 255, so a window background in the lower half counts as dark.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor secondaryLabelColor(const QPalette& palette)
{
    // Part-transparent white or black lets the background through, which dims the text on either
    // kind of window.
    return isDark(palette) ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
}

QColor orangeColor(const QPalette& palette) { return isDark(palette) ? QColor(255, 159, 10) : QColor(255, 149, 0); }

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, int maximumLines)
{
    auto* result = new QLabel(text);
    result->setFont(systemFont(pixelSize, weight));
    result->setWordWrap(true);
    // Plain text keeps names or server messages that contain markup from being rendered as rich
    // text.
    result->setTextFormat(Qt::PlainText);
    result->setTextInteractionFlags(Qt::NoTextInteraction);
    const QFontMetrics metrics(result->font());
    // Caps the height at the given number of lines plus 2 pixels: with a line spacing of 14, two
    // lines give 30. Longer wrapped text is cut off, not allowed to push the layout.
    result->setMaximumHeight(metrics.lineSpacing() * maximumLines + 2);
    return result;
}

void setTextColor(QLabel* label, const QColor& color)
{
    // Changes a copy of the label's palette, so its other colour roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void takeAppearance(QWidget* window, const QWidget* parent)
{
    // Without a parent the window keeps the palette it has.
    if (parent)
        window->setPalette(parent->palette());
}

QWidget* controlGroup(const QString& caption, QWidget* control, int width)
{
    auto* group = new QWidget;
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(label(caption, 10, QFont::DemiBold), 0, Qt::AlignLeft);
    control->setFixedWidth(width);
    // Adding the control and its caption to the layout makes the group their owner.
    layout->addWidget(control, 0, Qt::AlignLeft);
    return group;
}

QHBoxLayout* row(std::initializer_list<QWidget*> views, int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    for (QWidget* view : views)
        layout->addWidget(view, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, so the views stay together at the left.
    layout->addStretch(1);
    return layout;
}

QPushButton* pushButton(const QString& title, const QString& objectName)
{
    auto* result = new QPushButton(title);
    result->setObjectName(objectName);
    // In a dialog, an auto-default button could be pressed by Enter typed in a text field.
    result->setAutoDefault(false);
    result->setMinimumHeight(30);
    // Measured after the title is set; a longer title given later does not raise this minimum.
    result->setMinimumWidth(result->sizeHint().width() + 16);
    return result;
}

QLineEdit* textField(const QString& placeholder, const QString& objectName)
{
    auto* field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    return field;
}

QLabel* statusLine(const QString& text, const QString& objectName, const QPalette& palette)
{
    QLabel* status = label(text, 11, QFont::Normal);
    status->setObjectName(objectName);
    status->setFixedWidth(850);
    // The colour is fixed here; after a change of palette it has to be set again.
    setTextColor(status, secondaryLabelColor(palette));
    return status;
}

void setItems(QComboBox* box, const QStringList& items)
{
    if (!box)
        return;
    // Clearing and refilling move the current index, and the blocker keeps those moves from
    // reaching slots as if the user had chosen. The caller has to bring whatever depends on the
    // choice up to date itself.
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(items);
}

void setText(QLabel* label, const QString& text)
{
    if (label)
        label->setText(text);
}

Confirmation confirmation(QWidget* parent, const QString& objectName, const QString& text, const QStringList& lines,
    const QString& confirmTitle)
{
    auto* alert = new QMessageBox(parent);
    alert->setObjectName(objectName);
    // The box deletes itself and its buttons when closed, so neither returned pointer may be kept
    // beyond that.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowModality(Qt::WindowModal);
    alert->setText(text);
    alert->setInformativeText(lines.join(QLatin1Char('\n')));
    QPushButton* confirm = alert->addButton(confirmTitle, QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    // As the one button with the reject role, Cancel is also what Escape presses.
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // The box is returned unopened; the confirm button is handed along so the caller can tell a
    // confirmation from a cancel.
    return { alert, confirm };
}

} // namespace VarneloRecovery::ExportWidgets
