#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

namespace omrel {

// One 16-bit channel (0…65535), row after row. Shadows are made from a layer's alpha in this
// form: 16 bits keep six box passes from piling up 8-bit rounding into visible bands.
struct AlphaPlane {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> values;

    AlphaPlane() = default;
    AlphaPlane(int w, int h) : width(w), height(h), values(size_t(w) * size_t(h), 0) {}

    // The alpha of a premultiplied ARGB image, reduced by `factor`: each value is the mean of
    // a factor × factor block, and a block reaching past the image counts what is missing as 0.
    static AlphaPlane fromAlpha(const QImage& image, int factor = 1);
    // The same for an image lying at `at` inside a larger, otherwise transparent area of `area`
    // pixels: the plane covers the whole area, its blocks counted from the area's corner.
    static AlphaPlane fromAlpha(const QImage& image, int factor, QPoint at, QSize area);

    std::uint16_t at(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

namespace AlphaBlur {

// Radii of three successive box blurs whose combined variance comes nearest to a Gaussian of
// standard deviation sigma (in pixels); all 0 when sigma is too small to blur or not finite.
std::array<int, 3> boxRadii(double sigma);

// How far, in pixels, a blur of sigma spreads a value: the sum of the box radii.
int reach(double sigma);

// Blurs the plane in place with three box passes in each direction, approximating a Gaussian
// of sigma; everything outside the plane counts as 0. Leave reach(sigma) of margin around the
// content so that nothing is cut off.
void gaussian(AlphaPlane& plane, double sigma);

// Moves the content down by a fraction of a pixel (0 ≤ fraction < 1), interpolating linearly;
// the top row takes in 0.
void shiftDown(AlphaPlane& plane, double fraction);

} // namespace AlphaBlur

} // namespace omrel
