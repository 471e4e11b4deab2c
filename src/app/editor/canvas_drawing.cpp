/*
 * Paints the canvas's helper marks with a QPainter: the checkerboard, dashed outlines and the crop
 * overlay. The functions are independent of one another, keep no state, and wrap their own pen,
 * brush and font changes in save() and restore(), so the caller can use them in any order.
 */
#include "app/editor/canvas_drawing.hpp"

#include "app/widgets/painting.hpp"
#include "core/document/text_metrics.hpp"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace omrel::CanvasDrawing {

namespace {

// QPen measures dashes in pen widths.
QPen dashedPen(const QColor& color, double width, double dash, double gap)
{
    // A dash of 4 and a gap of 3 at width 2 become 2 and 1.5. The width must be above zero, as it
    // divides both. Flat caps keep the lengths true; square ones would lengthen each dash into the
    // gap.
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({dash / width, gap / width});
    pen.setDashOffset(0);
    return pen;
}

QPainterPath roundedBox(const QRectF& box)
{
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    return path;
}

} // namespace

void checkerboard(QPainter& painter, const QRectF& area)
{
    paintCheckerboard(painter, area, 8, QColor::fromRgbF(0.88f, 0.88f, 0.88f));
}

void strokeDashed(QPainter& painter, const QRectF& box, const QColor& color, double width)
{
    const QPainterPath path = roundedBox(box);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // Half a point of the halo shows on either side of the dashes and all of it in their gaps,
    // which keeps the outline visible on light and dark content alike.
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.35f), width + 1, Qt::SolidLine, Qt::FlatCap,
                        Qt::MiterJoin));
    painter.drawPath(path);
    painter.setPen(dashedPen(color, width, 4, 3));
    painter.drawPath(path);
    painter.restore();
}

void strokeBox(QPainter& painter, const QRectF& box, double width, double dash, double gap)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(dashedPen(Qt::white, width, dash, gap));
    painter.drawRect(box);
    painter.restore();
}

void cropOverlay(QPainter& painter, const QRectF& canvas, const QRectF& crop, const QString& label,
                 const QRectF& bounds)
{
    const QRectF s = crop;
    painter.save();
    QPainterPath dim;
    // With this rule the area covered by both rectangles is left unpainted, which makes the hole.
    // It holds for a crop inside the canvas; a part sticking out would be covered once and dimmed.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(canvas);
    dim.addRect(s);
    painter.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.5f));

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // Moved in by half the line's width, so that the border lies wholly inside the crop.
    painter.drawRect(s.adjusted(0.5, 0.5, -0.5, -0.5));

    QPainterPath thirds;
    for (int i = 1; i <= 2; ++i) {
        const double x = s.left() + i * s.width() / 3;
        const double y = s.top() + i * s.height() / 3;
        thirds.moveTo(x, s.top());
        thirds.lineTo(x, s.bottom());
        thirds.moveTo(s.left(), y);
        thirds.lineTo(s.right(), y);
    }
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(thirds);

    // At most 16 long, and no more than a third of the shorter side, so that brackets on a small
    // crop do not meet: a 30×90 crop gets arms of 10.
    const double arm = std::min(s.height() / 3, std::min(s.width() / 3, 16.0));
    QPainterPath brackets;
    // Each bracket is one stroke through its corner, so the miter join gives it a sharp outer
    // point.
    const auto corner = [&](QPointF vertical, QPointF at, QPointF horizontal) {
        brackets.moveTo(vertical);
        brackets.lineTo(at);
        brackets.lineTo(horizontal);
    };
    corner({s.left(), s.top() + arm}, s.topLeft(), {s.left() + arm, s.top()});
    corner({s.right(), s.top() + arm}, s.topRight(), {s.right() - arm, s.top()});
    corner({s.right(), s.bottom() - arm}, s.bottomRight(), {s.right() - arm, s.bottom()});
    corner({s.left(), s.bottom() - arm}, s.bottomLeft(), {s.left() + arm, s.bottom()});
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(brackets);
    painter.restore();

    // The size pill, medium weight at 11 points.
    QFont font = TextMetrics::font(11, 0.23);
    // A pixel size does not vary with the screen's resolution, unlike a point size.
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    const double tw = metrics.horizontalAdvance(label);
    const double th = metrics.height();
    const double x = s.center().x() - tw / 2 - 8;
    // Sits 8 below the crop, or higher, over the crop, when there is no room. With a text height
    // of 14 the pill is 20 high and starts no lower than 24 above the bottom of `bounds`, leaving
    // 4 free.
    const double y = std::min(s.bottom() + 8, bounds.bottom() - th - 10);
    const QRectF pill(x, y, tw + 16, th + 6);
    painter.save();
    QPainterPath shape;
    shape.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.65f));
    painter.setFont(font);
    painter.setPen(Qt::white);
    // drawText() takes the baseline, hence the ascent on top of the padding of 3.
    painter.drawText(QPointF(x + 8, y + 3 + metrics.ascent()), label);
    painter.restore();
}

} // namespace omrel::CanvasDrawing
