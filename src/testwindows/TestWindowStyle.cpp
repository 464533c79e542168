#include "testwindows/TestWindowStyle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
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

namespace {

    // Every printable ASCII character advances as far as any other, as the font draws them. A
    // family's fixed-pitch flag says less: fontconfig leaves it unset on some monospaced fonts.
    bool drawsAtFixedPitch(const QFont& font)
    {
        const QFontMetricsF metrics(font);
        const qreal advance = metrics.horizontalAdvance(QLatin1Char(' '));
        for (char c = ' ' + 1; c <= '~'; ++c) {
            if (metrics.horizontalAdvance(QLatin1Char(c)) != advance)
                return false;
        }
        return advance > 0;
    }

} // namespace

QFont monospacedFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    if (drawsAtFixedPitch(font))
        return font;
    // The system's monospaced font follows the session's language, and for one whose script no
    // monospaced font has (Japanese, Chinese) it can be a proportional font of that script, in
    // which columns do not line up. A monospaced family of the machine then, flagged ones first;
    // characters it lacks still come from the fonts that have them.
    const QStringList families = QFontDatabase::families(QFontDatabase::Latin);
    for (const bool flagged : { true, false }) {
        for (const QString& family : families) {
            if (QFontDatabase::isFixedPitch(family) != flagged || QFontDatabase::isPrivateFamily(family))
                continue;
            QFont candidate = font;
            candidate.setFamily(family);
            if (drawsAtFixedPitch(candidate))
                return candidate;
        }
    }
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
