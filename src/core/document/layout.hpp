#pragma once

#include "core/base/geometry.hpp"
#include "core/document/style.hpp"

#include <QSizeF>
#include <QTransform>

#include <optional>

namespace omrel {

// The drop shadow of a framed output, in source points.
struct ShadowSpec {
    double blur = 0;    // blur radius as a drawing platform takes it
    double offsetY = 0; // downward
    double opacity = 0; // alpha of the shadow's black, 0…1

    bool operator==(const ShadowSpec&) const = default;
};

// The geometry of one framed output, in source points (origin top left, y down). The canvas
// on screen and every export share it; only the scale from points to pixels differs.
struct CanvasLayout {
    QSizeF canvasSize; // the whole output; its origin is (0, 0)
    Rect frameRect;    // image plus inset border, centred; rounded and casting the shadow
    Rect imageRect;    // where the screenshot's pixels go: frameRect shrunk by the inset
    Rect sourceRect;   // the shown part of the source image, as it was given
    double cornerRadius = 0;
    std::optional<ShadowSpec> shadow;
    double padding = 0; // before any growth to a size preset's aspect ratio
    double inset = 0;

    // Annotations are stored in source points; these move them onto the canvas and back.
    // No scaling: both are the same unit.
    Point canvasPoint(Point source) const;
    Point sourcePoint(Point canvas) const;
    Rect canvasRect(const Rect& source) const;
    QTransform sourceToCanvas() const;

    // Exact, field by field (QSizeF alone would compare fuzzily).
    bool operator==(const CanvasLayout& other) const;
};

namespace Layout {

// Fractions of base, the square root of the shown area, that a style amount of 1 gives.
inline constexpr double maxPaddingFactor = 0.2;
inline constexpr double maxInsetFactor = 0.1;
inline constexpr double maxRadiusFactor = 0.06;

// √(width · height), or 0 unless both are positive. Frame lengths grow with it, so captures
// of equal area get equal frames whatever their shape.
double base(QSizeF size);
double paddingPoints(double fraction, QSizeF imageSize);
double insetPoints(double fraction, QSizeF imageSize);
// None for a strength that is not a finite number above 0; strengths above 1 act as 1.
std::optional<ShadowSpec> shadow(double strength, QSizeF imageSize);

CanvasLayout compute(const Rect& sourceRect, const BeautifyStyle& style);

// The pixel size of an output at an export factor: the canvas scaled and rounded (at least
// one pixel) when free, otherwise the preset's own pixels times the factor.
QSizeF outputPixelSize(QSizeF canvasSize, SizePreset preset, double scale);
// Pixels per layout point of such an output.
double renderScale(QSizeF canvasSize, SizePreset preset, double scale);
// The factor that fits size into container, not capped at 1; 1 for any length ≤ 0 or NaN.
double fitScale(QSizeF size, QSizeF container);

} // namespace Layout

} // namespace omrel
