#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace omrel::Theme {

// Sizes are in device-independent pixels, one per point of the editor's measurements, so
// fonts are set by pixel size rather than by the desktop's point size.
enum class TextStyle {
    title2,      // 17: the program's name in the About tab
    title3,      // 15: the title of a prompt
    body,        // 13: controls and buttons
    callout,     // 12: row titles, the status pill
    subheadline, // 11: section titles
    caption,     // 10: read-outs
};

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);

// Colours follow the widget's palette, so a dark desktop palette gives dark controls.
QColor primary(const QWidget& widget);   // text and symbols
QColor secondary(const QWidget& widget); // quieter labels
QColor accent(const QWidget& widget);    // chosen items
QColor onAccent(const QWidget& widget);  // text and symbols over the accent
QColor error(const QWidget& widget);
QColor windowBackground(const QWidget& widget);
// Behind the canvas: a shade darker than the window, as the backdrop of a page.
QColor underPage(const QWidget& widget);
QColor separator(const QWidget& widget);
// A control's face: the field colour of the palette.
QColor controlFace(const QWidget& widget);

// The colour with its alpha multiplied by `opacity`.
QColor faded(QColor color, double opacity);

} // namespace omrel::Theme
