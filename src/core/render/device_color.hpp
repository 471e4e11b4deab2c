#pragma once

#include "core/document/color.hpp"

#include <QColor>
#include <QColorSpace>
#include <QPainter>

namespace omrel::DeviceColor {

// Colours in the model are sRGB, but a bitmap may hold its pixels in another space (a
// wide-gamut screenshot keeps its own). QPainter paints a colour's numbers as they are, so
// every colour is turned into the numbers of the target's space first.

// The space the painter's pixels are in: an image's own space when it has a valid one, else
// sRGB (untagged pixels are taken as sRGB).
QColorSpace of(const QPainter& painter);
QColorSpace of(const QImage& image);

// The colour in the numbers of `space`; sRGB and invalid spaces leave it as it is. Colours
// outside the space's gamut are clipped to it.
RGBA in(const QColorSpace& space, const RGBA& color);

// The colour as the painter's device stores it.
RGBA on(const QPainter& painter, const RGBA& color);
inline QColor qColorOn(const QPainter& painter, const RGBA& color)
{
    return on(painter, color).toQColor();
}

// The image in `space`: itself when it is already there (untagged counts as sRGB), else a
// converted copy tagged with that space. Null when the conversion fails.
QImage converted(const QImage& image, const QColorSpace& space);

} // namespace omrel::DeviceColor
