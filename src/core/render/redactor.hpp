#pragma once

#include "core/base/geometry.hpp"
#include "core/document/annotation.hpp"

#include <QImage>

#include <optional>
#include <vector>

namespace omrel {

// Bakes pixelated and blurred redactions into an image's pixels, so that what they hide is
// gone from everything made of the result.
namespace Redactor {

// The pixelation block and blur sigma, in points, for a redaction's rectangle in points.
double blockSize(const Rect& rect);
double blurRadius(const Rect& rect);

// The image with every redaction among the annotations applied in array order, each working
// on the result of those before it; scale is the image's pixels per point. The very same
// image (same cacheKey) when there are none. None when the redactions cannot be applied (no
// working copy of the image could be made, or the scale is not a usable number): the image
// must then not be shown. A redaction whose effect fails is painted over opaquely instead.
std::optional<QImage> apply(const std::vector<Annotation>& annotations, const QImage& image,
                            double scale);

// Blocks of `block` pixels (fractional sizes allowed) anchored at the top-left corner, each the
// average of the part of the image it stands for; the last column and row are cut where they
// overhang. Premultiplied ARGB32 in the image's colour space; a null image on failure.
QImage pixelate(const QImage& image, double block);

// A Gaussian blur with the given sigma in pixels, in linear light on premultiplied values,
// with the image's edge pixels repeated outward. Premultiplied ARGB32 in the image's colour
// space; a null image on failure.
QImage blur(const QImage& image, double sigma);

} // namespace Redactor

} // namespace omrel
