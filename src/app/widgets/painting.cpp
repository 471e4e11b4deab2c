/*
 * Builds a rounded rectangle path, and fills an area with a checkerboard by repeating one small
 * image through a brush.
 */
#include "app/widgets/painting.hpp"

#include <QBrush>
#include <QImage>
#include <QPainter>

namespace omrel {

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void paintCheckerboard(QPainter& painter, const QRectF& area, int cell, const QColor& grey)
{
    // The cell size is a divisor below, so zero must not get past here.
    if (cell <= 0 || area.isEmpty())
        return;
    // Two squares of each colour, repeated from the area's corner.
    QImage tile(2 * cell, 2 * cell, QImage::Format_RGB32);
    const QRgb greyPixel = grey.rgb();
    const QRgb whitePixel = qRgb(255, 255, 255);
    for (int y = 0; y < tile.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < tile.width(); ++x)
            line[x] = (x / cell + y / cell) % 2 == 0 ? greyPixel : whitePixel;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    QBrush brush(tile);
    // A texture brush starts at the painter's origin; the shift makes the first grey square begin
    // at the area's corner.
    brush.setTransform(QTransform::fromTranslate(area.left(), area.top()));
    painter.fillRect(area, brush);
    painter.restore();
}

} // namespace omrel
