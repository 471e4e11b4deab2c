/*
 * Paints annotation marks with QPainter. draw() saves the painter, picks a handler by the shape's
 * kind and restores the painter afterwards, so the handlers may change pen, brush and composition
 * mode freely. Arrows, rectangles, text and step badges are painted inside Layers::draw, which
 * gets the shadow or halo and a box that has to hold all the ink; the highlighter goes straight
 * onto the painter. Fill, stroke and text colours pass through DeviceColor first. Sizes and
 * outlines come from helpers that need no painter, which lets drawArrow reuse the arrow's geometry
 * without a shadow.
 */
#include "core/render/annotation_renderer.hpp"

#include "core/base/overloaded.hpp"
#include "core/render/device_color.hpp"

#include <QPen>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace omrel::AnnotationRenderer {

namespace {

constexpr double labelWeight = 0.3;
constexpr double stepWeight = 0.5;
// Plain text stands out from any background on a soft ring of the contrasting colour.
constexpr double haloBlur = 3;
constexpr double haloAlpha = 0.9;
constexpr double highlighterAlpha = 0.9;

// Qt's pen defaults (square caps, bevel joins) are never what a mark wants.
QPen strokePen(const QPainter& painter, const RGBA& color, double width, Qt::PenCapStyle cap)
{
    return {DeviceColor::qColorOn(painter, color), width, Qt::SolidLine, cap, Qt::RoundJoin};
}

// Takes the path by value because it changes the fill rule. With winding fill, overlapping parts
// that run the same way stay solid, where Qt's default odd-even rule would cut holes.
void fillPath(QPainter& painter, QPainterPath path, const RGBA& color)
{
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path, DeviceColor::qColorOn(painter, color));
}

void fillCircle(QPainter& painter, Point center, double radius, const RGBA& color)
{
    QPainterPath circle;
    circle.addEllipse(center.toQPointF(), radius, radius);
    fillPath(painter, circle, color);
}

// The head is filled and also stroked in the same colour, which rounds its corners and grows it by
// half of headStroke on each side. Pen and brush stay changed afterwards, so a caller that needs
// the old ones saves the painter first, as drawArrow does.
void paintArrow(QPainter& painter, const ArrowGeometry& arrow, const RGBA& color)
{
    fillPath(painter, arrow.shaft, color);
    fillCircle(painter, arrow.tail, arrow.dotDiameter / 2, color);
    QPainterPath head = arrow.head;
    head.setFillRule(Qt::WindingFill);
    painter.setPen(strokePen(painter, color, arrow.headStroke, Qt::FlatCap));
    painter.setBrush(DeviceColor::qColorOn(painter, color));
    painter.drawPath(head);
}

void drawRectangle(const shape::Rectangle& shape, const Annotation& annotation, QPainter& painter,
                   double pixelScale)
{
    const Rect rect = shape.rect.standardized();
    if (rect.isNull())
        return;
    const double lw = lineWidth(annotation.size);
    const double radius = rectangleCornerRadius(rect, lw);
    QPainterPath outline;
    outline.addRoundedRect(rect.toQRectF(), radius, radius);
    // Half the stroke lies outside the outline, and one more point leaves room for antialiasing: a
    // line width of 4 gives a reach of 3.
    const double reach = lw / 2 + 1;
    Layers::draw(painter, pixelScale, softShadow(),
                 rect.toQRectF().adjusted(-reach, -reach, reach, reach), [&](QPainter& p) {
                     p.setPen(strokePen(p, annotation.color, lw, Qt::FlatCap));
                     p.setBrush(Qt::NoBrush);
                     p.drawPath(outline);
                 });
}

void drawHighlighter(const shape::Highlighter& shape, const Annotation& annotation,
                     QPainter& painter)
{
    if (shape.points.empty())
        return;
    const RGBA color = annotation.color.withAlpha(highlighterAlpha);
    const double width = highlighterWidth(annotation.size);
    // Multiply darkens what is already on the painter, so this mark is painted directly and not in
    // a layer. The mode stays set until draw() restores the painter.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);

    const Point first = shape.points.front();
    // Holds for a single point and also for many identical ones.
    const bool oneSpot =
        std::all_of(shape.points.begin(), shape.points.end(), [&](Point p) { return p == first; });
    if (oneSpot) {
        // A round cap on a zero-length line is a dot; Qt strokes such a line as nothing.
        fillCircle(painter, first, width / 2, color);
        return;
    }
    painter.setPen(strokePen(painter, color, width, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(smoothPath(shape.points));
}

void drawText(const shape::Text& shape, const Annotation& annotation, QPainter& painter,
              double pixelScale)
{
    const double fs = fontSize(annotation.size);
    const TextMetrics::Block block =
        TextMetrics::layout(shape.string, fs, std::nullopt, labelWeight);
    const QSizeF pad = TextMetrics::labelPadding(fs);
    const QRectF box(shape.origin.toQPointF(), QSizeF(block.size.width() + 2 * pad.width(),
                                                      block.size.height() + 2 * pad.height()));

    RGBA textColor = annotation.color;
    std::optional<DropShadow> halo;
    if (shape.filled) {
        const double radius = roundHalfAway(0.38 * fs);
        QPainterPath label;
        label.addRoundedRect(box, radius, radius);
        Layers::draw(painter, pixelScale, softShadow(), box.adjusted(-1, -1, 1, 1),
                     [&](QPainter& p) { fillPath(p, label, annotation.color); });
        textColor = foregroundOn(annotation.color);
    } else {
        // The ring contrasts with the text's own colour, not with the background: dark text gets
        // white, light text near-black.
        const RGBA ring = annotation.color.prefersLightForeground() ? RGBA::white : nearBlack;
        // A zero offset keeps the ring even on all sides, unlike softShadow(), which is moved
        // down.
        halo = DropShadow{haloBlur, 0, ring.withAlpha(haloAlpha)};
    }

    // The first layout, made without a colour, sized the box; this one carries the colour, known
    // only after the choice above. String, font size and weight must be the same in both, or the
    // lines would no longer fit the measured box.
    const TextMetrics::Block colored =
        TextMetrics::layout(shape.string, fs, DeviceColor::on(painter, textColor), labelWeight);
    for (size_t i = 0; i < colored.lines.size(); ++i) {
        const TextMetrics::Line& line = colored.lines[i];
        // Baselines step down by lineHeight from the first ascent: with an ascent of 15 and a line
        // height of 20, the third line sits 55 below the padded top.
        const QPointF baseline(box.left() + pad.width(), box.top() + pad.height() + block.ascent +
                                                             double(i) * block.lineHeight);
        if (!halo) {
            drawLine(line, baseline, painter);
            continue;
        }
        if (line.width == 0)
            continue; // an empty line keeps its place and shows nothing
        // Glyphs may overhang their advance and fallback fonts may stand taller: be generous.
        const QRectF ink(baseline.x() - fs, baseline.y() - block.ascent - fs, line.width + 2 * fs,
                         block.ascent + block.descent + 2 * fs);
        // Line by line, each casting its own halo, as a shadow falls under each drawing.
        Layers::draw(painter, pixelScale, halo, ink,
                     [&](QPainter& p) { drawLine(line, baseline, p); });
    }
}

void drawStep(const shape::Step& shape, const Annotation& annotation, QPainter& painter,
              double pixelScale)
{
    const double r = stepRadius(annotation.size);
    const Point c = shape.center;
    const QString text = QString::number(shape.number);
    const double size = stepFontSize(text, r);
    const TextMetrics::Block block = TextMetrics::layout(
        text, size, DeviceColor::on(painter, foregroundOn(annotation.color)), stepWeight);
    const TextMetrics::Line& line = block.lines.front();
    // With y down, the middle of the text lies (ascent − descent) / 2 above its baseline, so the
    // baseline goes that far below the centre. An ascent of 12 and a descent of 4 put it 4 below,
    // and the text spans 8 either way. The last term lifts the digits by 2% of the font size.
    const QPointF baseline(c.x - line.width / 2,
                           c.y + (block.ascent - block.descent) / 2 - 0.02 * size);

    // The white disc reaches r + 2; one more point holds its antialiased edge.
    const double reach = r + 3;
    Layers::draw(painter, pixelScale, softShadow(),
                 QRectF(c.x - reach, c.y - reach, 2 * reach, 2 * reach), [&](QPainter& p) {
                     // Painted first and two points larger, so that a white rim shows around the
                     // coloured disc.
                     fillCircle(p, c, r + 2, RGBA::white);
                     fillCircle(p, c, r, annotation.color);
                     drawLine(line, baseline, p);
                 });
}

} // namespace

RGBA foregroundOn(const RGBA& fill)
{
    return fill.prefersLightForeground() ? RGBA::white : nearBlack;
}

DropShadow softShadow()
{
    return {3, 1, RGBA(0, 0, 0, 0.28)};
}

void draw(const Annotation& annotation, QPainter& painter, double pixelScale)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    std::visit(
        Overloaded{
            [&](const shape::Arrow& arrow) {
                const auto geometry =
                    arrowGeometry(arrow.from, arrow.to, lineWidth(annotation.size));
                // Leaves only this handler; the painter is still restored below.
                if (!geometry)
                    return;
                // One layer, so shaft, dot and head cast a single shadow.
                Layers::draw(painter, pixelScale, softShadow(), geometry->bounds,
                             [&](QPainter& p) { paintArrow(p, *geometry, annotation.color); });
            },
            [&](const shape::Rectangle& rect) {
                drawRectangle(rect, annotation, painter, pixelScale);
            },
            [&](const shape::Highlighter& stroke) { drawHighlighter(stroke, annotation, painter); },
            [&](const shape::Text& text) { drawText(text, annotation, painter, pixelScale); },
            [&](const shape::Step& step) { drawStep(step, annotation, painter, pixelScale); },
            [](const shape::Redact&) {},
        },
        annotation.shape);
    painter.restore();
}

// Sets no colour itself: drawText and drawStep hand theirs to TextMetrics::layout when they build
// the line.
void drawLine(const TextMetrics::Line& line, QPointF baselineLeft, QPainter& painter)
{
    if (!line.layout)
        return;
    painter.save();
    // Each piece sits at its own ascent above the baseline, so a taller fallback glyph moves
    // nothing.
    for (int i = 0; i < line.layout->lineCount(); ++i) {
        const QTextLine piece = line.layout->lineAt(i);
        piece.draw(&painter, QPointF(baselineLeft.x(), baselineLeft.y() - piece.ascent()));
    }
    painter.restore();
}

std::optional<ArrowGeometry> arrowGeometry(Point from, Point to, double lineWidth)
{
    const double length = from.distanceTo(to);
    // Written as a negation so that NaN fails too. Past this check, dividing by the length is well
    // defined.
    if (!(length > 0.5) || !std::isfinite(length))
        return std::nullopt;
    const double lw = lineWidth;
    const Point u = (to - from) * (1 / length);
    const Point n(-u.y, u.x);
    // The head grows with the line width but takes at most 60% of the arrow, so a shaft remains.
    // At line width 4 it is 20 long on an arrow of 100, yet 12 on an arrow of 20.
    const double h = std::min(0.6 * length, 3 * lw + 8);
    const double w = 0.6 * h;
    const Point base = to - u * h;

    ArrowGeometry arrow;
    const auto q = [](Point p) { return p.toQPointF(); };
    arrow.shaft.moveTo(q(from + n * (0.35 * lw)));
    // The head's back edge is notched 0.18 · h towards the tip; the shaft reaches one point
    // past the notch so that it joins the head instead of stopping short of it.
    const Point shaftEnd = base + u * (0.18 * h + 1);
    arrow.shaft.lineTo(q(shaftEnd + n * (0.5 * lw)));
    arrow.shaft.lineTo(q(shaftEnd - n * (0.5 * lw)));
    arrow.shaft.lineTo(q(from - n * (0.35 * lw)));
    arrow.shaft.closeSubpath();
    arrow.tail = from;
    // As wide as the shaft is at the tail (0.35 · lw to each side), so the dot rounds off that
    // end.
    arrow.dotDiameter = 0.7 * lw;
    arrow.head.moveTo(q(to));
    arrow.head.lineTo(q(base + n * w));
    arrow.head.lineTo(q(base + u * (0.18 * h)));
    arrow.head.lineTo(q(base - n * w));
    arrow.head.closeSubpath();
    // The floor of 1.5 applies to thin lines: a width of 3 would give 1.2, while 5 gives 2.
    arrow.headStroke = std::max(1.5, 0.4 * lw);
    arrow.headLength = h;
    arrow.headHalfWidth = w;
    // The barbs stand w off the axis, but on a very short arrow w can be smaller than the line
    // width, hence the larger of the two. For line width 4 and a head of 20, that is 12 + 1.6 + 1
    // = 14.6 on each side.
    const double reach = std::max(w, lw) + arrow.headStroke + 1;
    arrow.bounds = Rect::fromCorners(from, to).toQRectF().adjusted(-reach, -reach, reach, reach);
    return arrow;
}

void drawArrow(Point from, Point to, double lineWidth, const RGBA& color, QPainter& painter)
{
    const auto geometry = arrowGeometry(from, to, lineWidth);
    if (!geometry)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintArrow(painter, *geometry, color);
    painter.restore();
}

// Each inner point is the control point of a curve that ends halfway to the next one. Neighbouring
// curves meet at that midpoint with the same direction, so no corner shows. Points (0,0), (10,0),
// (10,10) give a curve to (10,5) bent towards (10,0), then a line to (10,10).
QPainterPath smoothPath(const std::vector<Point>& points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front().toQPointF());
    if (points.size() == 1) {
        path.lineTo(points.front().toQPointF());
        return path;
    }
    // With two points this loop does not run, and the path is the straight line added below.
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const Point mid = (points[i] + points[i + 1]) * 0.5;
        path.quadTo(points[i].toQPointF(), mid.toQPointF());
    }
    path.lineTo(points.back().toQPointF());
    return path;
}

double rectangleCornerRadius(const Rect& rect, double lineWidth)
{
    const Rect r = rect.standardized();
    // At line width 4 the radius is 4.8, but a rectangle 6 high is held to 3, which makes its
    // short ends half circles.
    return std::min(0.5 * std::min(r.width, r.height), 1.2 * lineWidth);
}

double stepFontSize(const QString& text, double radius)
{
    return text.size() == 1 ? 1.2 * radius : radius;
}

} // namespace omrel::AnnotationRenderer
