/*
 * Distances between points and segments, and arithmetic on rectangles that may have a negative
 * width or height. standardized() turns such a rectangle into the same area with positive sizes,
 * and the edge getters and most operations go through it. The null rectangle, marked by an
 * infinite x or y, means no area at all; operations test for it first, since arithmetic on
 * infinities could yield NaN.
 */
#include "core/base/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace omrel {

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
}

double Point::distanceTo(Point other) const
{
    return std::hypot(x - other.x, y - other.y);
}

double Point::distanceToSegment(Point a, Point b) const
{
    const Point d = b - a;
    const double length2 = d.x * d.x + d.y * d.y;
    // A segment of no length is just the point a. Written with a negation so that NaN also lands
    // here.
    if (!(length2 > 0))
        return distanceTo(a);
    const Point ap = *this - a;
    // How far along the segment the nearest point lies, held to 0..1. From (0,0) to (10,0), the
    // point (13,4) gives 130 / 100 = 1.3, held to 1, so the distance is 5, measured to the end.
    const double u = std::max(std::min((ap.x * d.x + ap.y * d.y) / length2, 1.0), 0.0);
    return distanceTo(a + d * u);
}

Rect Rect::null()
{
    return {infinity, infinity, 0, 0};
}

Rect Rect::fromPoints(std::span<const Point> points)
{
    if (points.empty())
        return null();
    double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const Point& p : points.subspan(1)) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

Rect Rect::fromCorners(Point a, Point b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

bool Rect::isNull() const
{
    return x == infinity || y == infinity;
}

bool Rect::isEmpty() const
{
    return isNull() || width == 0 || height == 0;
}

Rect Rect::standardized() const
{
    if (isNull())
        return null();
    Rect r = *this;
    if (r.width < 0) {
        // x 10 with width -4 becomes x 6 with width 4.
        r.x += r.width;
        r.width = -r.width;
    }
    if (r.height < 0) {
        r.y += r.height;
        r.height = -r.height;
    }
    return r;
}

Rect Rect::insetBy(double d) const
{
    if (isNull())
        return null();
    Rect r = standardized();
    r.x += d;
    r.y += d;
    r.width -= 2 * d;
    r.height -= 2 * d;
    // A width of 10 inset by 5 leaves a line of width 0, which is kept; inset by 6 it is null. A
    // negative d grows the rectangle.
    if (r.width < 0 || r.height < 0)
        return null();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const
{
    if (isNull())
        return null();
    return {x + dx, y + dy, width, height};
}

bool Rect::contains(Point p) const
{
    if (isNull())
        return false;
    // The far edges are left out, so a point on the edge shared by two adjoining rectangles
    // belongs to one only.
    return minX() <= p.x && p.x < maxX() && minY() <= p.y && p.y < maxY();
}

Rect Rect::intersection(const Rect& other) const
{
    if (isNull() || other.isNull())
        return null();
    const Rect a = standardized();
    const Rect b = other.standardized();
    const double left = std::max(a.x, b.x);
    const double top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that merely touch meet in one of zero width or height, not in null.
    if (!(left <= right) || !(top <= bottom))
        return null();
    return {left, top, right - left, bottom - top};
}

Rect Rect::integral() const
{
    if (isNull())
        return null();
    const Rect r = standardized();
    const double left = std::floor(r.x);
    const double top = std::floor(r.y);
    // Sizes come from the rounded edges: x 1.5 with width 2 spans 1.5 to 3.5, giving x 1 and width
    // 3.
    return {left, top, std::ceil(r.x + r.width) - left, std::ceil(r.y + r.height) - top};
}

double Rect::minX() const
{
    return standardized().x;
}

double Rect::minY() const
{
    return standardized().y;
}

double Rect::maxX() const
{
    const Rect r = standardized();
    return r.x + r.width;
}

double Rect::maxY() const
{
    const Rect r = standardized();
    return r.y + r.height;
}

} // namespace omrel
