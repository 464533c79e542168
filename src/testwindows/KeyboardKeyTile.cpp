/*
 * Draws one key as a rounded tile and switches it, once, to its detected look. The state is
 * m_detected together with the palette: the colour methods derive their values from both,
 * applyStyle() pushes the text colour and font into the label and asks for a repaint, and
 * paintEvent() draws the fill and border. markDetected() and a palette change both lead back to
 * applyStyle().
 */
#include "testwindows/KeyboardKeyTile.h"

#include "testwindows/TestWindowStyle.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

namespace VarneloRecovery {

namespace {

    // User-perceived characters, so an arrow counts as one.
    int characterCount(const QString& text)
    {
        // Starts at position 0 and counts the boundaries after it, one at the end of each
        // character; an empty name gives 0.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        int count = 0;
        while (finder.toNextBoundary() != -1)
            ++count;
        return count;
    }

    int tileWidth(const QString& name)
    {
        if (name == QLatin1String("space"))
            return 88;
        // "fn" has two characters and gets 47, "esc" has three and gets 70.
        return characterCount(name) < 3 ? 47 : 70;
    }

    QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
    QColor grey(double white) { return rgb(white, white, white); }

    // Assistive technologies read a tile as static text: its name and whether it was detected.
    QAccessibleInterface* tileAccessible(const QString& className, QObject* object)
    {
        if (className == QLatin1String(KeyboardKeyTile::staticMetaObject.className()) && object
            && object->isWidgetType())
            return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
        // Null leaves every other class to the remaining accessibility factories.
        return nullptr;
    }

} // namespace

KeyboardKeyTile::KeyboardKeyTile(const QString& name, QWidget* parent)
    : QWidget(parent)
    , m_keyName(name)
    , m_textField(new QLabel(name))
{
    // A function's static is initialised once, so the factory is installed with the first tile and
    // not again for each one; the comma expression merely gives the variable a value.
    static const bool accessibleInstalled = (QAccessible::installFactory(tileAccessible), true);
    Q_UNUSED(accessibleInstalled);
    setObjectName(QStringLiteral("keyTile"));
    setFixedSize(tileWidth(name), 37);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_keyName + QStringLiteral(", not yet detected"));

    m_textField->setObjectName(QStringLiteral("keyName"));
    m_textField->setTextFormat(Qt::PlainText);
    m_textField->setAlignment(Qt::AlignCenter);
    m_textField->setWordWrap(false);
    // Clipped rather than widening the tile when a name is too long.
    m_textField->setMinimumWidth(0);
    // With Ignored the layout disregards the width the text asks for, which the minimum width
    // alone would not achieve.
    m_textField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->addWidget(m_textField, 1, Qt::AlignVCenter);
    applyStyle();
}

void KeyboardKeyTile::markDetected()
{
    // Repeated presses of the same key end here, without restyling the tile.
    if (m_detected)
        return;
    m_detected = true;
    setAccessibleName(m_keyName + QStringLiteral(", detected"));
    applyStyle();
}

QColor KeyboardKeyTile::backgroundColor() const
{
    // Detected colours are the same in light and dark appearance; only the untested tile asks the
    // palette.
    if (m_detected)
        return rgb(0.53, 1.0, 0.23);
    return TestWindowStyle::isDark(palette()) ? grey(0.19) : grey(0.94);
}

QColor KeyboardKeyTile::borderColor() const
{
    if (m_detected)
        return rgb(0.16, 0.59, 0.07);
    return TestWindowStyle::isDark(palette()) ? grey(0.44) : grey(0.70);
}

double KeyboardKeyTile::borderWidth() const { return m_detected ? 2.0 : 1.5; }

void KeyboardKeyTile::applyStyle()
{
    QColor text;
    if (m_detected)
        text = rgb(0.06, 0.13, 0.04);
    else
        text = TestWindowStyle::isDark(palette()) ? grey(0.88) : grey(0.27);
    QPalette labelPalette = m_textField->palette();
    labelPalette.setColor(QPalette::WindowText, text);
    // Changes the label's palette, not the tile's, so it does not come back through the tile's
    // changeEvent().
    m_textField->setPalette(labelPalette);
    m_textField->setFont(TestWindowStyle::systemFont(11, m_detected ? QFont::Bold : QFont::Medium));
    // Fill and border are drawn in paintEvent() and would keep their old look without a repaint.
    update();
}

void KeyboardKeyTile::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Placed into a window of the other appearance: undetected tiles follow it.
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

void KeyboardKeyTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = borderWidth();
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(outline);
    painter.fillPath(outline, backgroundColor());
    // The border lies inside the bounds, as a layer border does.
    const QRectF inner = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    // A pen is centred on its path, so the path is moved in by half the width: a border of 2 gives
    // an inset of 1 and a radius of 7, which keeps its outer edge on the tile's own radius of 8.
    painter.setPen(QPen(borderColor(), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, 8 - width / 2, 8 - width / 2);
}

} // namespace VarneloRecovery
