#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

// The canvas's own marks over the framed document, in view points.
namespace omrel::CanvasDrawing {

// White with 8-point squares of light grey, the first row starting with a grey square.
void checkerboard(QPainter& painter, const QRectF& area);

// A rounded outline (radius 4): a solid dark halo one point wider, then dashes of 4 and 3 in the
// colour.
void strokeDashed(QPainter& painter, const QRectF& box, const QColor& color, double width);

// A white dashed box of the given width, dash and gap.
void strokeBox(QPainter& painter, const QRectF& box, double width, double dash, double gap);

// Everything outside `crop` dimmed, its border, the rule of thirds, corner brackets and a pill
// with `label` under it (kept inside `bounds`).
void cropOverlay(QPainter& painter, const QRectF& canvas, const QRectF& crop, const QString& label,
                 const QRectF& bounds);

} // namespace omrel::CanvasDrawing
