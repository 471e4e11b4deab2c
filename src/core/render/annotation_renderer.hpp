#pragma once

#include "core/base/geometry.hpp"
#include "core/document/annotation.hpp"
#include "core/document/color.hpp"
#include "core/document/text_metrics.hpp"
#include "core/render/layer.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace omrel::AnnotationRenderer {

// What every mark looks like, on the canvas and in exports alike. Drawing happens in the
// painter's user space in source points, y down; `pixelScale` is device pixels per point and
// sizes the shadows and halos, which live in device pixels.

// The near-black drawn on light fills (#15181D).
inline constexpr RGBA nearBlack{21 / 255.0, 24 / 255.0, 29 / 255.0, 1};

// White on fills that want a light foreground, near-black on the others.
RGBA foregroundOn(const RGBA& fill);

// Under arrows, rectangles, filled labels and badges: one point down, blur 3, black at 0.28.
DropShadow softShadow();

// Draws one annotation. The painter's state (pen, brush, composition mode, hints) is the
// same afterwards. Redactions draw nothing: they are baked into the image.
void draw(const Annotation& annotation, QPainter& painter, double pixelScale);

// Draws one laid-out line with its baseline's left end at `baselineLeft`.
void drawLine(const TextMetrics::Line& line, QPointF baselineLeft, QPainter& painter);

// The pieces of an arrow from its tail to its tip, in points.
struct ArrowGeometry {
    QPainterPath shaft; // tapers from 0.7 · lw at the tail to lw, one point into the head's notch
    Point tail;
    double dotDiameter = 0;
    QPainterPath head; // tip, barb, notch, barb: filled and stroked with round joins
    double headStroke = 0;
    double headLength = 0;
    double headHalfWidth = 0;
    QRectF bounds; // holds everything above, stroke and antialiasing included
};

// None when the arrow is 0.5 points long or shorter (or not a number): it draws nothing.
std::optional<ArrowGeometry> arrowGeometry(Point from, Point to, double lineWidth);

// Draws an arrow in one colour, without shadow.
void drawArrow(Point from, Point to, double lineWidth, const RGBA& color, QPainter& painter);

// A highlighter stroke through the midpoints of consecutive points, touching the points
// themselves only at both ends. One point gives a zero-length line.
QPainterPath smoothPath(const std::vector<Point>& points);

// Corner radius of a rectangle mark: never more than half its shorter side.
double rectangleCornerRadius(const Rect& rect, double lineWidth);

// Font size of a step badge's number: larger for a single character.
double stepFontSize(const QString& text, double radius);

} // namespace omrel::AnnotationRenderer
