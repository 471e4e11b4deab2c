#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <span>

namespace omrel {

// Geometry in points, origin top left, y down. These follow the rules the document model is
// defined by, which QPointF and QRectF do not: equality is exact, a rectangle can be null (no
// rectangle at all), contains() excludes the far edges, and operations standardise first.

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double px, double py) : x(px), y(py) {}
    constexpr Point(QPointF p) : x(p.x()), y(p.y()) {} // NOLINT: implicit by design

    QPointF toQPointF() const { return {x, y}; }

    double distanceTo(Point other) const;
    // Distance to the nearest point of the segment a–b.
    double distanceToSegment(Point a, Point b) const;

    friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    constexpr Rect() = default;
    constexpr Rect(double rx, double ry, double w, double h) : x(rx), y(ry), width(w), height(h) {}
    constexpr Rect(Point origin, QSizeF size)
        : x(origin.x), y(origin.y), width(size.width()), height(size.height())
    {
    }
    constexpr Rect(const QRectF& r)
        : x(r.x()), y(r.y()), width(r.width()), height(r.height()) {} // NOLINT

    // No rectangle at all: empty, contains nothing, stays null when inset or moved.
    static Rect null();
    // The smallest rectangle holding every point; null for none.
    static Rect fromPoints(std::span<const Point> points);
    // The standardised rectangle spanned by two opposite corners.
    static Rect fromCorners(Point a, Point b);

    bool isNull() const;
    // Null, or a width or height of 0.
    bool isEmpty() const;
    // Negative sizes made positive by moving the origin to the other edge.
    Rect standardized() const;
    // Every edge moved inward by d (outward when d < 0); null when a side would go negative.
    Rect insetBy(double d) const;
    Rect outsetBy(double d) const { return insetBy(-d); }
    Rect offsetBy(double dx, double dy) const;
    // minX ≤ x < maxX and minY ≤ y < maxY.
    bool contains(Point p) const;
    // The overlap of both standardised rectangles (touching edges give an empty one); null
    // when they do not meet.
    Rect intersection(const Rect& other) const;
    // The smallest rectangle with whole-number edges that holds this one.
    Rect integral() const;

    // Edges of the standardised rectangle.
    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }

    Point origin() const { return {x, y}; }
    QSizeF size() const { return {width, height}; }
    QRectF toQRectF() const { return {x, y, width, height}; }

    // Same origin and size; two null rectangles are equal.
    bool operator==(const Rect&) const = default;
};

} // namespace omrel
