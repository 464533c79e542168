#include "export/ui/ExportWidgets.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>

namespace VarneloRecovery::ExportWidgets {

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor secondaryLabelColor(const QPalette& palette)
{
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
    result->setTextFormat(Qt::PlainText);
    result->setTextInteractionFlags(Qt::NoTextInteraction);
    const QFontMetrics metrics(result->font());
    result->setMaximumHeight(metrics.lineSpacing() * maximumLines + 2);
    return result;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void takeAppearance(QWidget* window, const QWidget* parent)
{
    if (parent)
        window->setPalette(parent->palette());
}

} // namespace VarneloRecovery::ExportWidgets
