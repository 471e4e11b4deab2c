#include "core/render/image_scaling.hpp"

#include "core/base/work_pool.hpp"
#include "core/image/image_memory.hpp"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace omrel::ImageScaling {

namespace {

bool isWorkingFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

// The rounded mean of four packed pixels, channel by channel: two channels at a time in the
// even and odd bytes, with room for the carries.
inline std::uint32_t mean4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    constexpr std::uint32_t mask = 0x00FF00FF;
    const std::uint32_t even = (a & mask) + (b & mask) + (c & mask) + (d & mask) + 0x00020002;
    const std::uint32_t odd =
        ((a >> 8) & mask) + ((b >> 8) & mask) + ((c >> 8) & mask) + ((d >> 8) & mask) + 0x00020002;
    return ((even >> 2) & mask) | (((odd >> 2) & mask) << 8);
}

// One row of halving: `pairs` output pixels from two input rows.
void halveRow(const std::uint32_t* top, const std::uint32_t* bottom, int pairs, std::uint32_t* out)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    // Four output pixels from eight input pixels of each row.
    const auto quad = [&](const std::uint32_t* t, const std::uint32_t* b) {
        const __m128i vt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(vt, zero), _mm_unpacklo_epi8(vb, zero));
        const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(vt, zero), _mm_unpackhi_epi8(vb, zero));
        // Each half holds two neighbours; adding the upper half onto the lower sums a pair.
        const __m128i first = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
        const __m128i second = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
        return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(first, second), two), 2);
    };
    for (; x + 4 <= pairs; x += 4) {
        const __m128i a = quad(top + 2 * x, bottom + 2 * x);
        const __m128i b = quad(top + 2 * x + 4, bottom + 2 * x + 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(a, b));
    }
#endif
    for (; x < pairs; ++x)
        out[x] = mean4(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
}

// How the pixels of an image side, n of them spanning [lo, lo + length) on the device, fall
// onto the device pixels [from, to): for each device pixel the first image pixel and the
// weights of the ones after it, out of 65535 for a device pixel covered completely.
struct Taps {
    int from = 0;
    int stride = 0; // weights per device pixel, an even number (the last may be 0)
    std::vector<int> first;
    std::vector<int> count; // weights up to the last that is not 0
    std::vector<std::uint16_t> weights;

    Taps(int n, double lo, double length, int begin, int end)
        : from(begin), first(size_t(std::max(0, end - begin)), 0), count(first.size(), 0)
    {
        const double scale = length / n; // device pixels per image pixel
        // No device pixel takes in more than every image pixel, however small the image is shown.
        stride = int(std::min(std::ceil(1 / scale) + 1, double(n) + 1));
        stride += stride % 2;
        weights.assign(first.size() * size_t(stride), 0);
        for (int d = begin; d < end; ++d) {
            const double a = std::clamp((d - lo) / scale, 0.0, double(n));
            const double b = std::clamp((d + 1 - lo) / scale, 0.0, double(n));
            const int i0 = std::min(int(std::floor(a)), n - 1);
            first[size_t(d - begin)] = i0;
            // Whole numbers of the running total, so that the weights add up without drifting.
            double covered = 0;
            long previous = 0;
            for (int i = i0; i < n && i < i0 + stride && double(i) < b; ++i) {
                covered += (std::min(b, i + 1.0) - std::max(a, double(i))) * scale;
                const long total = std::lround(std::min(covered, 1.0) * 65535);
                weights[size_t(d - begin) * size_t(stride) + size_t(i - i0)] =
                    std::uint16_t(total - previous);
                if (total > previous)
                    count[size_t(d - begin)] = i - i0 + 1;
                previous = total;
            }
        }
        spread.resize(weights.size() * 4);
        for (size_t i = 0; i < weights.size(); ++i)
            std::fill_n(spread.begin() + std::ptrdiff_t(4 * i), 4, weights[i]);
    }

    // Each weight four times over, once for every channel of a pixel.
    std::vector<std::uint16_t> spread;

    const std::uint16_t* of(int d) const
    {
        return weights.data() + size_t(d - from) * size_t(stride);
    }
    const std::uint16_t* spreadOf(int d) const
    {
        return spread.data() + size_t(d - from) * size_t(stride) * 4;
    }
    int firstOf(int d) const { return first[size_t(d - from)]; }
    int countOf(int d) const { return count[size_t(d - from)]; }
};

// Rows mixed into one device row by the quick path: halving leaves three at most, more only
// when the image is shrunk much further one way than the other.
constexpr size_t maxRowTaps = 64;

inline std::uint16_t mulhi(std::uint32_t a, std::uint32_t b)
{
    return std::uint16_t((a * b) >> 16);
}

// Columns [begin, end) of the image rows mixed with the weights, four channels of 8.8 fixed
// point per pixel.
void mixRows(const std::vector<const std::uint32_t*>& rows, const std::uint16_t* weights, int begin,
             int end, std::uint16_t* out)
{
    int x = begin;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // The taps' weights in every lane, made once per row.
    __m128i spread[maxRowTaps];
    const size_t taps = rows.size();
    for (size_t t = 0; t < std::min(taps, maxRowTaps); ++t)
        spread[t] = _mm_set1_epi16(short(weights[t]));
    for (; taps <= maxRowTaps && x + 4 <= end; x += 4) {
        __m128i lo = zero;
        __m128i hi = zero;
        for (size_t t = 0; t < taps; ++t) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x));
            // Bytes into the high halves: each channel times 256, then times w / 65536.
            lo = _mm_add_epi16(lo, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, v), spread[t]));
            hi = _mm_add_epi16(hi, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, v), spread[t]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * (x - begin)), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * (x - begin) + 8), hi);
    }
#endif
    for (; x < end; ++x) {
        std::uint16_t sum[4] = {};
        for (size_t t = 0; t < rows.size(); ++t) {
            const std::uint32_t p = rows[t][x];
            for (int c = 0; c < 4; ++c)
                sum[c] = std::uint16_t(sum[c] + mulhi(((p >> (8 * c)) & 0xFF) << 8, weights[t]));
        }
        std::copy(sum, sum + 4, out + 4 * (x - begin));
    }
}

// One device row from a mixed row: each device pixel the weighted sum of its image pixels.
void mixColumns(const std::uint16_t* mixed, int mixedFrom, const Taps& taps, int begin, int end,
                std::uint32_t* out)
{
    for (int d = begin; d < end; ++d) {
        const std::uint16_t* in = mixed + 4 * (taps.firstOf(d) - mixedFrom);
#if defined(__SSE2__)
        __m128i sum = _mm_setzero_si128();
        const std::uint16_t* pairs = taps.spreadOf(d);
        for (int t = 0, n = taps.countOf(d); t < n; t += 2) {
            const __m128i weights =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 4 * t));
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * t));
            sum = _mm_add_epi16(sum, _mm_mulhi_epu16(v, weights));
        }
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
        sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
        out[d - begin] = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
#else
        const std::uint16_t* w = taps.of(d);
        std::uint32_t pixel = 0;
        for (int c = 0; c < 4; ++c) {
            std::uint32_t sum = 0;
            for (int t = 0; t < taps.countOf(d); ++t)
                sum = std::uint16_t(sum + mulhi(in[4 * t + c], w[t]));
            pixel |= std::min<std::uint32_t>((sum + 128) >> 8, 255) << (8 * c);
        }
        out[d - begin] = pixel;
#endif
    }
}

// A few rows' worth of pixels at least in each strip handed to the work pool: below that,
// waking the pool costs more than the strip.
constexpr qint64 pixelsPerStrip = 1 << 16;
constexpr int leastRowsPerStrip = 8;

// How many strips of rows the pixels of an image of this size are made in.
int stripsFor(QSize size)
{
    const qint64 count = qint64(size.width()) * size.height();
    return int(std::clamp<qint64>(count / pixelsPerStrip, 1,
                                  (size.height() + leastRowsPerStrip - 1) / leastRowsPerStrip));
}

} // namespace

QImage halved(const QImage& image)
{
    if (image.isNull() || !isWorkingFormat(image.format()))
        return {};
    const int w = image.width();
    const int h = image.height();
    const int hw = (w + 1) / 2;
    const int hh = (h + 1) / 2;
    // Every pixel is written: memory the allocator hands out again serves, uncleared.
    QImage half(hw, hh, image.format());
    if (half.isNull())
        return {};
    uchar* bits = half.bits();
    const qsizetype stride = half.bytesPerLine();
    const int strips = stripsFor(QSize(hw, hh));
    WorkPool::forEach(strips, [&](int strip) {
        const int to = int(qint64(hh) * (strip + 1) / strips);
        for (int y = int(qint64(hh) * strip / strips); y < to; ++y) {
            const auto* top = reinterpret_cast<const std::uint32_t*>(image.constScanLine(2 * y));
            const auto* bottom = reinterpret_cast<const std::uint32_t*>(
                image.constScanLine(std::min(2 * y + 1, h - 1)));
            auto* out = reinterpret_cast<std::uint32_t*>(bits + stride * y);
            halveRow(top, bottom, w / 2, out);
            if (w % 2)
                out[hw - 1] = mean4(top[w - 1], top[w - 1], bottom[w - 1], bottom[w - 1]);
        }
    });
    half.setColorSpace(image.colorSpace());
    return half;
}

Reductions::Reductions(QImage image)
{
    if (!image.isNull() && !isWorkingFormat(image.format()))
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    m_image = std::move(image);
}

QImage Reductions::levelFor(QSizeF size) const
{
    // A single pixel cannot be halved any further.
    const auto halve = [&](const QImage& level) {
        return size.width() <= level.width() / 2.0 && size.height() <= level.height() / 2.0 &&
               (level.width() > 1 || level.height() > 1);
    };
    if (m_image.isNull() || !halve(m_image))
        return m_image;
    const std::lock_guard lock(m_mutex);
    QImage level = m_image;
    for (size_t i = 0; halve(level); ++i) {
        if (i == m_halvings.size()) {
            QImage next = halved(level);
            if (next.isNull())
                return {};
            m_halvings.push_back(std::move(next));
        }
        level = m_halvings[i];
    }
    return level;
}

Placed averagedOnto(const QImage& image, const QRectF& target, const QRect& visible)
{
    return averagedOnto(Reductions(image), target, visible);
}

namespace {

// The device pixels of `target` inside `visible` as they are averaged from the nearest level of
// the image: where each device row and column takes its image pixels from, worked out once and
// then read by every strip.
class Averaging {
public:
    // `pixels` must lie inside target.toAlignedRect() and not be empty.
    Averaging(QImage source, const QRectF& target, const QRect& pixels)
        : source_(std::move(source)), pixels_(pixels),
          across_(source_.width(), target.left(), target.width(), pixels.left(),
                  pixels.right() + 1),
          down_(source_.height(), target.top(), target.height(), pixels.top(), pixels.bottom() + 1),
          columnsFrom_(across_.firstOf(pixels.left())),
          columnsTo_(std::min(source_.width(), across_.firstOf(pixels.right()) + across_.stride))
    {
    }

    const QImage& source() const { return source_; }

    // The pixels it was made for into the rows at `out`, `stride` bytes apart, the top-left
    // pixel first; in strips on the work pool.
    void write(uchar* out, qsizetype stride) const
    {
        const QRect& area = pixels_;
        const int strips = stripsFor(area.size());
        WorkPool::forEach(strips, [&](int strip) {
            const int from = area.top() + int(qint64(area.height()) * strip / strips);
            const int to = area.top() + int(qint64(area.height()) * (strip + 1) / strips);
            // The image columns any pixel of the area draws on, and room for the paired reads.
            std::vector<std::uint16_t> mixed(
                size_t(columnsTo_ - columnsFrom_ + across_.stride + 2) * 4, 0);
            std::vector<const std::uint32_t*> rows;
            for (int y = from; y < to; ++y) {
                rows.clear();
                for (int t = 0; t < down_.countOf(y) && down_.firstOf(y) + t < source_.height();
                     ++t)
                    rows.push_back(reinterpret_cast<const std::uint32_t*>(
                        source_.constScanLine(down_.firstOf(y) + t)));
                mixRows(rows, down_.of(y), columnsFrom_, columnsTo_, mixed.data());
                mixColumns(mixed.data(), columnsFrom_, across_, area.left(), area.right() + 1,
                           reinterpret_cast<std::uint32_t*>(out + stride * (y - area.top())));
            }
        });
    }

private:
    QImage source_;
    QRect pixels_;
    Taps across_;
    Taps down_;
    int columnsFrom_;
    int columnsTo_;
};

// The device pixels the target covers inside `visible`; empty when nothing is to be drawn.
QRect placedPixels(const Reductions& reductions, const QRectF& target, const QRect& visible)
{
    // A target far off any device (or not a number) has no pixels to give.
    constexpr double farthest = 1e9;
    const bool usable = std::abs(target.left()) < farthest && std::abs(target.top()) < farthest &&
                        target.width() > 0 && target.width() < farthest && target.height() > 0 &&
                        target.height() < farthest;
    if (reductions.image().isNull() || !usable)
        return {};
    return target.toAlignedRect() & visible;
}

} // namespace

Placed averagedOnto(const Reductions& reductions, const QRectF& target, const QRect& visible)
{
    const QRect pixels = placedPixels(reductions, target, visible);
    if (pixels.isEmpty())
        return {};
    // Halving is exact and quicker than anything general; it also keeps the taps few.
    QImage source = reductions.levelFor(target.size());
    if (source.isNull())
        return {};
    const Averaging averaging(std::move(source), target, pixels);

    Placed placed;
    // A fresh mapping in large pages: the allocator's own blocks of this size come fresh from
    // the system too often, and small pages cost a fault each.
    placed.image = ImageMemory::transparent(pixels.size());
    if (placed.image.isNull())
        return {};
    placed.origin = pixels.topLeft();
    averaging.write(placed.image.bits(), placed.image.bytesPerLine());
    placed.image.setColorSpace(averaging.source().colorSpace());
    return placed;
}

bool averagedInto(const Reductions& reductions, const QRectF& target, QImage& destination,
                  const QRect& area)
{
    const bool writable = destination.format() == QImage::Format_RGB32 ||
                          destination.format() == QImage::Format_ARGB32_Premultiplied;
    const QRect pixels = placedPixels(reductions, target, destination.rect());
    if (!writable || !pixels.contains(area) || area.isEmpty())
        return false;
    QImage source = reductions.levelFor(target.size());
    if (source.isNull())
        return false;
    const Averaging averaging(std::move(source), target, area);
    const qsizetype stride = destination.bytesPerLine();
    uchar* bits = destination.bits();
    averaging.write(bits + stride * area.top() + qsizetype(area.left()) * 4, stride);
    return true;
}

} // namespace omrel::ImageScaling
