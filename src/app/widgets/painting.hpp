#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// Shapes and patterns that controls, symbols, the canvas and the background swatches share.
namespace omrel {

QPainterPath roundedRect(const QRectF& rect, double radius);

// The transparency pattern: white, with squares of `grey` of side `cell` (whole points) where
// row + column is even, counted from the area's top left and cut off at its edges. Each device
// pixel takes the colour of the square its centre lies in, so the squares stay sharp at every
// scale.
void paintCheckerboard(QPainter& painter, const QRectF& area, int cell,
                       const QColor& grey = QColor::fromRgbF(0.85f, 0.85f, 0.85f));

} // namespace omrel
