#include "testwindows/TestWindowStyle.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace VarneloRecovery::TestWindowStyle {

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor secondaryLabelColor(const QPalette& palette)
{
    QColor color = isDark(palette) ? QColor(255, 255, 255) : QColor(0, 0, 0);
    color.setAlpha(isDark(palette) ? 140 : 128);
    return color;
}

QLabel* makeLabel(const QString& text, const QFont& font, const char* objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(objectName));
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* makeButton(const QString& title, const char* objectName)
{
    auto* button = new QPushButton(title);
    button->setObjectName(QLatin1String(objectName));
    // Return and Space never press a verdict by accident.
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace VarneloRecovery::TestWindowStyle
