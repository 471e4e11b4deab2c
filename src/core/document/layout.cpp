/*
 * Works out where a framed screenshot, its border and its padding go, and at what pixel size the
 * result is drawn. compute() turns a source rectangle and a style into a CanvasLayout in source
 * points, with lengths that grow with base(). The CanvasLayout methods then move points between
 * source and canvas, and outputPixelSize() and renderScale() lead from canvas points to pixels.
 */
#include "core/document/layout.hpp"

#include "core/document/color.hpp"

#include <algorithm>
#include <cmath>

namespace omrel {

Point CanvasLayout::canvasPoint(Point source) const
{
    // The shift maps the corner of sourceRect onto that of imageRect: with corners at (100, 50)
    // and (40, 40), the source point (110, 70) lands at (50, 60). sourcePoint() and
    // sourceToCanvas() use the same shift and must change with it.
    return {source.x + (imageRect.minX() - sourceRect.minX()),
            source.y + (imageRect.minY() - sourceRect.minY())};
}

Point CanvasLayout::sourcePoint(Point canvas) const
{
    return {canvas.x - (imageRect.minX() - sourceRect.minX()),
            canvas.y - (imageRect.minY() - sourceRect.minY())};
}

Rect CanvasLayout::canvasRect(const Rect& source) const
{
    const Point origin = canvasPoint(source.origin());
    return {origin.x, origin.y, source.width, source.height};
}

QTransform CanvasLayout::sourceToCanvas() const
{
    return QTransform::fromTranslate(imageRect.minX() - sourceRect.minX(),
                                     imageRect.minY() - sourceRect.minY());
}

bool CanvasLayout::operator==(const CanvasLayout& other) const
{
    // A field added to the struct has to be added here by hand, or layouts that differ in it would
    // compare equal.
    return canvasSize.width() == other.canvasSize.width() &&
           canvasSize.height() == other.canvasSize.height() && frameRect == other.frameRect &&
           imageRect == other.imageRect && sourceRect == other.sourceRect &&
           cornerRadius == other.cornerRadius && shadow == other.shadow &&
           padding == other.padding && inset == other.inset;
}

namespace Layout {

double base(QSizeF size)
{
    // Written as !(x > 0) so that NaN is caught along with zero and negative sides.
    if (!(size.width() > 0) || !(size.height() > 0))
        return 0;
    return std::sqrt(size.width() * size.height());
}

double paddingPoints(double fraction, QSizeF imageSize)
{
    // A 1600 × 900 image has a base of 1200, so a fraction of 0.5 gives 0.5 * 0.2 * 1200 = 120
    // points.
    return roundHalfAway(clampFraction(fraction) * maxPaddingFactor * base(imageSize));
}

double insetPoints(double fraction, QSizeF imageSize)
{
    return roundHalfAway(clampFraction(fraction) * maxInsetFactor * base(imageSize));
}

std::optional<ShadowSpec> shadow(double strength, QSizeF imageSize)
{
    if (!std::isfinite(strength) || !(strength > 0))
        return std::nullopt;
    const double s = std::min(1.0, strength);
    const double blur = (0.01 + 0.05 * s) * base(imageSize);
    return ShadowSpec{blur, 0.3 * blur, 0.2 + 0.35 * s};
}

CanvasLayout compute(const Rect& sourceRect, const BeautifyStyle& style)
{
    const Rect shown = sourceRect.standardized();
    // max() returns its first argument for NaN, so a NaN side is laid out as one point too.
    const QSizeF image(std::max(1.0, shown.width), std::max(1.0, shown.height));

    const double inset = insetPoints(style.inset, image);
    const double padding = paddingPoints(style.padding, image);
    const QSizeF frame(image.width() + 2 * inset, image.height() + 2 * inset);
    QSizeF canvas(frame.width() + 2 * padding, frame.height() + 2 * padding);

    if (const auto ratio = aspectRatio(style.sizePreset)) {
        // One side grows and neither shrinks, so the padding is a minimum. For the square preset,
        // a canvas of 1840 × 1140 is too wide and becomes 1840 × 1840, with the frame centred in
        // it below.
        if (canvas.width() / canvas.height() > *ratio)
            canvas.setHeight(canvas.width() / *ratio);
        else
            canvas.setWidth(canvas.height() * *ratio);
    }

    const Rect frameRect((canvas.width() - frame.width()) * 0.5,
                         (canvas.height() - frame.height()) * 0.5, frame.width(), frame.height());
    const double radiusLimit = clampFraction(style.cornerRadius) * maxRadiusFactor * base(image);

    CanvasLayout layout;
    layout.canvasSize = canvas;
    layout.frameRect = frameRect;
    layout.imageRect = frameRect.insetBy(inset);
    layout.sourceRect = sourceRect;
    // Half the shorter side caps the radius on narrow frames: a 1000 × 10 image without inset has
    // a base of 100 and a radiusLimit of up to 6, but gets at most 5.
    layout.cornerRadius =
        roundHalfAway(std::min(0.5 * std::min(frame.width(), frame.height()), radiusLimit));
    layout.shadow = shadow(style.shadow, image);
    layout.padding = padding;
    layout.inset = inset;
    return layout;
}

QSizeF outputPixelSize(QSizeF canvasSize, SizePreset preset, double scale)
{
    if (const auto pixels = pixelSize(preset))
        return {pixels->width() * scale, pixels->height() * scale};
    return {std::max(1.0, roundHalfAway(canvasSize.width() * scale)),
            std::max(1.0, roundHalfAway(canvasSize.height() * scale))};
}

double renderScale(QSizeF canvasSize, SizePreset preset, double scale)
{
    const auto pixels = pixelSize(preset);
    // The width alone is enough for a canvas that compute() made with the same preset, as its
    // ratio already matches. A square canvas 1840 wide at factor 1 gives 1080 / 1840, about 0.587.
    if (pixels && canvasSize.width() > 0)
        return scale * pixels->width() / canvasSize.width();
    return scale;
}

double fitScale(QSizeF size, QSizeF container)
{
    if (!(size.width() > 0) || !(size.height() > 0) || !(container.width() > 0) ||
        !(container.height() > 0))
        return 1;
    return std::min(container.width() / size.width(), container.height() / size.height());
}

} // namespace Layout

} // namespace omrel
