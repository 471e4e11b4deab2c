/*
 * Gives the widgets their fonts and colours, computed from the application font and the widget's
 * palette on each call. Nothing is cached, so a changed palette shows at the next repaint. Quieter
 * shades come from primary() and faded() and therefore follow the palette too.
 */
#include "app/widgets/theme.hpp"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace omrel::Theme {

namespace {

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::caption: return 10;
    }
    return 13;
}

// Moves each channel the share t from a to b: white towards black at 0.08 gives 0.92. The alpha of
// both is dropped and the result is opaque.
QColor mixed(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

QFont font(TextStyle style, QFont::Weight weight)
{
    QFont result = QApplication::font();
    result.setPixelSize(pixelSize(style));
    result.setWeight(weight);
    return result;
}

QColor primary(const QWidget& widget)
{
    // The Active group is asked for by name, so the colour does not change when the window loses
    // focus or the widget is disabled; dimming a disabled control is left to its own painting.
    return widget.palette().color(QPalette::Active, QPalette::WindowText);
}

QColor secondary(const QWidget& widget)
{
    return faded(primary(widget), 0.55);
}

QColor accent(const QWidget& widget)
{
    return widget.palette().color(QPalette::Active, QPalette::Highlight);
}

QColor onAccent(const QWidget& widget)
{
    return widget.palette().color(QPalette::Active, QPalette::HighlightedText);
}

QColor error(const QWidget& widget)
{
    // Readable on light and dark windows alike.
    return widget.palette().color(QPalette::Window).lightnessF() > 0.5 ? QColor(215, 38, 38)
                                                                       : QColor(255, 105, 97);
}

QColor windowBackground(const QWidget& widget)
{
    return widget.palette().color(QPalette::Active, QPalette::Window);
}

QColor underPage(const QWidget& widget)
{
    return mixed(windowBackground(widget), primary(widget), 0.08);
}

QColor separator(const QWidget& widget)
{
    return faded(primary(widget), 0.16);
}

QColor controlFace(const QWidget& widget)
{
    return widget.palette().color(QPalette::Active, QPalette::Base);
}

QColor faded(QColor color, double opacity)
{
    // Multiplied, not set, so repeated fading compounds: 0.12 faded by 0.5 gives 0.06.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace omrel::Theme
