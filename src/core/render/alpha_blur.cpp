#include "core/render/alpha_blur.hpp"

#include <algorithm>
#include <cmath>

namespace omrel {

AlphaPlane AlphaPlane::fromAlpha(const QImage& image, int factor)
{
    return fromAlpha(image, factor, QPoint(0, 0), image.size());
}

AlphaPlane AlphaPlane::fromAlpha(const QImage& image, int factor, QPoint at, QSize area)
{
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int k = std::max(1, factor);
    AlphaPlane plane((std::max(0, area.width()) + k - 1) / k,
                     (std::max(0, area.height()) + k - 1) / k);
    // The image's pixels inside the area, in the image's own coordinates.
    const QRect inside = argb.rect() & QRect(-at, area);
    if (inside.isEmpty())
        return plane;
    if (k == 1) {
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            std::uint16_t* out =
                plane.values.data() + size_t(y + at.y()) * size_t(plane.width) + at.x();
            for (int x = inside.left(); x <= inside.right(); ++x)
                out[x] = static_cast<std::uint16_t>(qAlpha(row[x]) * 257);
        }
        return plane;
    }
    // Sums of whole blocks, then one division: 8-bit alpha times 257 over k² pixels.
    std::vector<std::uint64_t> sums(size_t(plane.width), 0);
    const double toPlane = 257.0 / (double(k) * double(k));
    int blockRow = -1;
    const auto finishRow = [&] {
        std::uint16_t* out = plane.values.data() + size_t(blockRow) * size_t(plane.width);
        for (int bx = 0; bx < plane.width; ++bx)
            out[bx] = static_cast<std::uint16_t>(double(sums[size_t(bx)]) * toPlane + 0.5);
        std::fill(sums.begin(), sums.end(), 0);
    };
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const int by = (y + at.y()) / k;
        if (by != blockRow) {
            if (blockRow >= 0)
                finishRow();
            blockRow = by;
        }
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = inside.left(); x <= inside.right();) {
            const int bx = (x + at.x()) / k;
            const int end = std::min(inside.right() + 1, (bx + 1) * k - at.x());
            std::uint32_t block = 0;
            for (; x < end; ++x)
                block += qAlpha(row[x]);
            sums[size_t(bx)] += block;
        }
    }
    finishRow();
    return plane;
}

namespace AlphaBlur {

namespace {

// Divides a box sum by the box width with one multiply: sum · ⌈2³²/w⌉ / 2³², rounded.
struct Divider {
    std::uint64_t reciprocal;
    explicit Divider(int width)
        : reciprocal((std::uint64_t(1) << 32) / std::uint64_t(width) +
                     ((std::uint64_t(1) << 32) % std::uint64_t(width) != 0))
    {
    }
    std::uint16_t operator()(std::uint32_t sum) const
    {
        const std::uint64_t q = (std::uint64_t(sum) * reciprocal + (std::uint64_t(1) << 31)) >> 32;
        return static_cast<std::uint16_t>(std::min<std::uint64_t>(q, 65535));
    }
};

// The columns [lo, hi) of a row outside which it is 0. Marks are thin shapes in wide layers
// (a diagonal arrow fills a sliver of its box), so the passes only visit these.
struct Span {
    int lo = 0;
    int hi = 0;
    bool empty() const { return lo >= hi; }
};

std::vector<Span> spansOf(const AlphaPlane& plane)
{
    std::vector<Span> spans(size_t(plane.height));
    for (int y = 0; y < plane.height; ++y) {
        const std::uint16_t* row = plane.values.data() + size_t(y) * size_t(plane.width);
        int lo = 0;
        while (lo < plane.width && row[lo] == 0)
            ++lo;
        int hi = plane.width;
        while (hi > lo && row[hi - 1] == 0)
            --hi;
        spans[size_t(y)] = {lo, hi};
    }
    return spans;
}

// One box pass along each row; values beyond either end count as 0.
void boxRows(AlphaPlane& plane, int radius, std::vector<Span>& spans,
             std::vector<std::uint16_t>& scratch)
{
    const int w = plane.width;
    const Divider divide(2 * radius + 1);
    for (int y = 0; y < plane.height; ++y) {
        Span& span = spans[size_t(y)];
        if (span.empty())
            continue;
        std::uint16_t* row = plane.values.data() + size_t(y) * size_t(w);
        scratch.assign(row + span.lo, row + span.hi);
        const auto in = [&](int x) -> std::uint32_t {
            return x >= span.lo && x < span.hi ? scratch[size_t(x - span.lo)] : 0;
        };
        const int from = std::max(0, span.lo - radius);
        const int to = std::min(w, span.hi + radius);
        std::uint32_t sum = 0;
        for (int x = from - radius; x < from + radius; ++x)
            sum += in(x);
        for (int x = from; x < to; ++x) {
            sum += in(x + radius);
            row[x] = divide(sum);
            sum -= in(x - radius);
        }
        span = {from, to};
    }
}

// One box pass down the columns, a row at a time so that memory is read in order. Rows are
// overwritten in place; the originals that the running sums still have to drop are kept in a
// ring of radius + 1 rows.
void boxColumns(AlphaPlane& plane, int radius, std::vector<Span>& spans,
                std::vector<std::uint32_t>& sums)
{
    const int w = plane.width;
    const int h = plane.height;
    const Divider divide(2 * radius + 1);
    const std::vector<Span> before = spans;
    const auto rowOf = [&](int y) { return plane.values.data() + size_t(y) * size_t(w); };
    const auto add = [&](int y) {
        const Span s = before[size_t(y)];
        const std::uint16_t* in = rowOf(y);
        for (int x = s.lo; x < s.hi; ++x)
            sums[size_t(x)] += in[x];
    };
    struct Kept {
        Span span;
        std::vector<std::uint16_t> values;
    };
    std::vector<Kept> ring(size_t(radius) + 1);

    sums.assign(size_t(w), 0);
    for (int y = 0; y < std::min(radius, h); ++y)
        add(y);
    for (int y = 0; y < h; ++y) {
        if (y + radius < h)
            add(y + radius);
        Kept& kept = ring[size_t(y % (radius + 1))];
        kept.span = before[size_t(y)];
        kept.values.assign(rowOf(y) + kept.span.lo, rowOf(y) + kept.span.hi);

        Span out{w, 0};
        for (int j = std::max(0, y - radius); j <= std::min(h - 1, y + radius); ++j) {
            const Span s = before[size_t(j)];
            if (!s.empty()) {
                out.lo = std::min(out.lo, s.lo);
                out.hi = std::max(out.hi, s.hi);
            }
        }
        // Outside `out` the row was 0 and stays 0.
        std::uint16_t* row = rowOf(y);
        for (int x = out.lo; x < out.hi; ++x)
            row[x] = divide(sums[size_t(x)]);
        spans[size_t(y)] = out.empty() ? Span{} : out;

        if (y - radius >= 0) {
            const Kept& old = ring[size_t((y - radius) % (radius + 1))];
            for (int x = old.span.lo; x < old.span.hi; ++x)
                sums[size_t(x)] -= old.values[size_t(x - old.span.lo)];
        }
    }
}

} // namespace

std::array<int, 3> boxRadii(double sigma)
{
    // Widths wl and wl + 2 (both odd), m of the narrower, chosen so that the three variances
    // (w² − 1) / 12 add up as nearly as possible to sigma².
    if (!std::isfinite(sigma) || sigma <= 0)
        return {0, 0, 0};
    constexpr int n = 3;
    // Beyond this a box sum of 16-bit values could overflow 32 bits; no layer is that large.
    const double s = std::min(sigma, 10000.0);
    int wl = static_cast<int>(std::floor(std::sqrt(12 * s * s / n + 1)));
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * s * s - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4);
    const int m = static_cast<int>(std::lround(std::clamp(mIdeal, 0.0, double(n))));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i)
        radii[size_t(i)] = ((i < m ? wl : wu) - 1) / 2;
    return radii;
}

int reach(double sigma)
{
    const auto radii = boxRadii(sigma);
    return radii[0] + radii[1] + radii[2];
}

void gaussian(AlphaPlane& plane, double sigma)
{
    if (plane.width <= 0 || plane.height <= 0)
        return;
    const auto radii = boxRadii(sigma);
    std::vector<Span> spans = spansOf(plane);
    std::vector<std::uint16_t> scratch;
    std::vector<std::uint32_t> sums;
    for (const int r : radii)
        if (r > 0)
            boxRows(plane, r, spans, scratch);
    for (const int r : radii)
        if (r > 0)
            boxColumns(plane, r, spans, sums);
}

void shiftDown(AlphaPlane& plane, double fraction)
{
    if (!(fraction > 0) || !(fraction < 1) || plane.height <= 0)
        return;
    const int w = plane.width;
    const auto keep = static_cast<std::uint32_t>(std::lround((1 - fraction) * 65536));
    const std::uint32_t take = 65536 - keep;
    for (int y = plane.height - 1; y >= 0; --y) {
        std::uint16_t* row = plane.values.data() + size_t(y) * size_t(w);
        const std::uint16_t* above =
            y > 0 ? plane.values.data() + size_t(y - 1) * size_t(w) : nullptr;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t a = above ? above[x] : 0;
            row[x] = static_cast<std::uint16_t>((row[x] * keep + a * take + 32768) >> 16);
        }
    }
}

} // namespace AlphaBlur

} // namespace omrel
