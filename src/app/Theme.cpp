/*
 * Turns a named colour and a light or dark appearance into concrete colours, and assembles them
 * into a whole widget palette. Nothing is stored: each call works its result out from its
 * arguments, so a change of appearance shows only once callers ask again. The palette builder
 * draws on the same colour and background functions that callers can use directly. In the other
 * direction, a palette's window colour tells which appearance it belongs to, so a widget can
 * recover the appearance from the palette it carries.
 */
#include "app/Theme.h"

#include <QGuiApplication>

namespace VarneloRecovery::Theme {

namespace {

    // Components run from 0 to 1, so 0.06275 stands for 16 of 255.
    QColor rgb(double r, double g, double b, double a = 1.0)
    {
        return QColor::fromRgbF(float(r), float(g), float(b), float(a));
    }

    // The alpha runs from 0 to 255: 217 is about 85% opaque, so the text takes on some of the
    // background behind it.
    QColor ink(Appearance appearance, int alpha)
    {
        return appearance == Appearance::dark ? QColor(255, 255, 255, alpha) : QColor(0, 0, 0, alpha);
    }

} // namespace

QColor color(Color which, Appearance appearance)
{
    const bool dark = appearance == Appearance::dark;
    switch (which) {
    case Color::label:
        return ink(appearance, 217);
    case Color::secondaryLabel:
        return ink(appearance, dark ? 140 : 128);
    case Color::tertiaryLabel:
        return ink(appearance, dark ? 77 : 66);
    case Color::separator:
        return ink(appearance, 26);
    case Color::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case Color::green:
        return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case Color::orange:
        return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case Color::red:
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case Color::white:
        return QColor(255, 255, 255);
    }
    // Reached only by a value outside the enumerators; it then gets the label colour.
    return ink(appearance, 217);
}

Appearance appearanceOf(const QPalette& palette)
{
    // Lightness is the mean of the largest and smallest components. The dark window background
    // (16, 25, 36) gives 26 and the light one (240, 244, 249) about 244, so both palettes built
    // below are recognised. Keep new backgrounds on their own side of 128.
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

QColor windowBackground(Appearance appearance)
{
    return appearance == Appearance::dark ? rgb(0.06275, 0.09804, 0.14118) : rgb(0.94118, 0.95686, 0.97647);
}

QColor panelFill(Appearance appearance)
{
    return appearance == Appearance::dark ? rgb(0.10588, 0.15294, 0.20392) : rgb(0.99216, 1, 1);
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    // A copy, so the application's own font stays unchanged; the pixel size replaces any point
    // size it had.
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor headerFill(Appearance appearance)
{
    QColor fill = panelFill(appearance);
    fill.setAlphaF(0.98f);
    return fill;
}

QColor badgeFill() { return rgb(0.09804, 0.59216, 0.66667); }

QPalette palette(Appearance appearance)
{
    const bool dark = appearance == Appearance::dark;
    const QColor text = color(Color::label, appearance);
    const QColor base = dark ? QColor(30, 36, 44) : QColor(255, 255, 255);
    const QColor button = dark ? QColor(58, 66, 78) : QColor(252, 252, 253);
    const QColor highlight = color(Color::blue, appearance);

    QPalette p;
    // Without a colour group, setColor fills the active, inactive and disabled groups alike, so
    // the disabled colours must be set after these.
    p.setColor(QPalette::Window, windowBackground(appearance));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(38, 45, 54) : QColor(244, 246, 248));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, color(Color::tertiaryLabel, appearance));
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 255, 255));
    // In the dark palette the bevel shades derive from the button colour and follow it when it
    // changes: darker(130) takes its brightest component from 78 to about 60.
    p.setColor(QPalette::Light, dark ? button.lighter(130) : QColor(255, 255, 255));
    p.setColor(QPalette::Midlight, dark ? button.lighter(115) : QColor(235, 237, 240));
    p.setColor(QPalette::Mid, dark ? button.darker(130) : QColor(190, 194, 199));
    p.setColor(QPalette::Dark, dark ? button.darker(160) : QColor(160, 164, 170));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 90));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    p.setColor(QPalette::Link, highlight);
    p.setColor(QPalette::ToolTipBase, dark ? QColor(44, 50, 58) : QColor(255, 255, 240));
    p.setColor(QPalette::ToolTipText, dark ? QColor(240, 240, 240) : QColor(20, 20, 20));

    const QColor disabledText = dark ? QColor(255, 255, 255, 77) : QColor(0, 0, 0, 77);
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Button, dark ? QColor(48, 54, 63) : QColor(245, 246, 247));
    p.setColor(QPalette::Disabled, QPalette::Base, dark ? QColor(36, 42, 50) : QColor(246, 247, 248));
    return p;
}

} // namespace VarneloRecovery::Theme
