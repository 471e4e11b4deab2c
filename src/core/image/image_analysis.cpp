#include "core/image/source_image.hpp"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace omrel {

namespace {

// The region made whole pixels and cut to the image; none when no whole pixel is left.
std::optional<QRect> cutRegion(const QImage& image, const std::optional<Rect>& region)
{
    const Rect full(0, 0, image.width(), image.height());
    const Rect cut = region.value_or(full).integral().intersection(full);
    if (cut.isNull() || !(cut.width >= 1) || !(cut.height >= 1))
        return std::nullopt;
    // The intersection lies within the image, so these conversions cannot overflow.
    return QRect(static_cast<int>(cut.x), static_cast<int>(cut.y), static_cast<int>(cut.width),
                 static_cast<int>(cut.height));
}

bool isSRgb(const QColorSpace& space)
{
    return !space.isValid() || space == QColorSpace(QColorSpace::SRgb);
}

// How a 32-bit format lays out its bytes, when they can be read as they are.
std::optional<PixelView::Order> orderOf(QImage::Format format)
{
    // Qt's 32-bit formats of whole words put blue first in memory on little-endian machines.
    constexpr bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    constexpr PixelView::Order word =
        littleEndian ? PixelView::Order{2, 1, 0, 3, false} : PixelView::Order{1, 2, 3, 0, false};
    switch (format) {
    case QImage::Format_RGB32: return PixelView::Order{word.r, word.g, word.b, word.a, true};
    case QImage::Format_ARGB32_Premultiplied: return word;
    case QImage::Format_RGBX8888: return PixelView::Order{0, 1, 2, 3, true};
    case QImage::Format_RGBA8888_Premultiplied: return PixelView::Order{0, 1, 2, 3, false};
    default: return std::nullopt;
    }
}

} // namespace

std::optional<PixelBuffer> PixelBuffer::fromImage(const QImage& image, std::optional<Rect> region)
{
    const std::optional<QRect> pixels = cutRegion(image, region);
    if (!pixels)
        return std::nullopt;

    QImage piece = *pixels == image.rect() ? image : image.copy(*pixels);
    if (!isSRgb(image.colorSpace())) {
        // The analysis speaks sRGB: a wide-gamut screenshot's border colour is compared and
        // reported in sRGB like any other colour.
        piece = piece.convertToFormat(QImage::Format_ARGB32);
        piece.convertToColorSpace(QColorSpace::SRgb);
    }
    piece = piece.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (piece.isNull() || piece.size() != pixels->size())
        return std::nullopt;
    return PixelBuffer(std::move(piece));
}

std::span<const std::uint8_t> PixelBuffer::bytes() const
{
    return {m_pixels.constBits(), static_cast<size_t>(m_pixels.sizeInBytes())};
}

PixelBuffer::Pixel PixelBuffer::pixel(int x, int y) const
{
    x = std::clamp(x, 0, width() - 1);
    y = std::clamp(y, 0, height() - 1);
    const std::uint8_t* p = m_pixels.constScanLine(y) + static_cast<size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

namespace {

RGBA straight(const PixelBuffer::Pixel& p)
{
    const double a = p.a / 255.0;
    if (!(a > 0))
        return RGBA::clear;
    return {p.r / 255.0 / a, p.g / 255.0 / a, p.b / 255.0 / a, a};
}

} // namespace

RGBA PixelBuffer::color(int x, int y) const
{
    return straight(pixel(x, y));
}

std::optional<PixelView> PixelView::of(const QImage& image, std::optional<Rect> region)
{
    const std::optional<QRect> pixels = cutRegion(image, region);
    if (!pixels)
        return std::nullopt;
    if (const auto order = orderOf(image.format()); order && isSRgb(image.colorSpace()))
        return PixelView(image, *pixels, *order);
    const std::optional<PixelBuffer> buffer = PixelBuffer::fromImage(image, region);
    if (!buffer)
        return std::nullopt;
    return PixelView(*buffer);
}

PixelView::PixelView(const PixelBuffer& buffer)
    : PixelView(buffer.m_pixels, buffer.m_pixels.rect(), Order{0, 1, 2, 3, false})
{
}

PixelView::PixelView(QImage pixels, QRect region, Order order)
    : m_pixels(std::move(pixels)), m_stride(m_pixels.bytesPerLine()), m_width(region.width()),
      m_height(region.height()), m_order(order)
{
    m_origin = m_pixels.constBits() + m_stride * region.y() + qsizetype(region.x()) * 4;
}

PixelBuffer::Pixel PixelView::pixel(int x, int y) const
{
    x = std::clamp(x, 0, m_width - 1);
    y = std::clamp(y, 0, m_height - 1);
    const std::uint8_t* p = row(y) + static_cast<size_t>(x) * 4;
    return {p[m_order.r], p[m_order.g], p[m_order.b],
            m_order.opaque ? std::uint8_t(255) : p[m_order.a]};
}

RGBA PixelView::color(int x, int y) const
{
    return straight(pixel(x, y));
}

namespace {

// Calls visit(pixel) for each pixel of the border ring once: top row, bottom row, then the
// left and right pixel of every row between.
template <typename Visit> void forEachRingPixel(const PixelView& pixels, Visit visit)
{
    const int w = pixels.width();
    const int h = pixels.height();
    for (int x = 0; x < w; ++x)
        visit(pixels.pixel(x, 0));
    if (h >= 2) {
        for (int x = 0; x < w; ++x)
            visit(pixels.pixel(x, h - 1));
    }
    for (int y = 1; y <= h - 2; ++y) {
        visit(pixels.pixel(0, y));
        if (w >= 2)
            visit(pixels.pixel(w - 1, y));
    }
}

constexpr int nearlyOpaque = 251;

int colorKey(const PixelBuffer::Pixel& p)
{
    return (p.r >> 4) << 8 | (p.g >> 4) << 4 | (p.b >> 4);
}

// Whether each of the 256 byte values lies within the tolerance of a colour channel.
using ChannelMatch = std::array<bool, 256>;

ChannelMatch channelMatch(double component, int tolerance)
{
    // Compared in floating point so that a hand-edited colour far out of range, or not a
    // number, simply matches nothing.
    const double target = roundHalfAway(component * 255);
    ChannelMatch match{};
    for (int v = 0; v < 256; ++v)
        match[v] = std::abs(v - target) <= tolerance;
    return match;
}

// Finds content pixels within a row: pixels that are not background.
class RowScanner {
public:
    RowScanner(const RGBA& background, int tolerance, PixelView::Order order)
        : m_r(channelMatch(background.r, tolerance)), m_g(channelMatch(background.g, tolerance)),
          m_b(channelMatch(background.b, tolerance)), m_order(order)
    {
    }

    // The first content pixel in [from, to), or -1.
    int first(const std::uint8_t* row, int from, int to)
    {
        for (int x = from; x < to; ++x) {
            if (!isBackground(row + static_cast<size_t>(x) * 4))
                return x;
        }
        return -1;
    }

    // The last content pixel in [from, to), or -1.
    int last(const std::uint8_t* row, int from, int to)
    {
        for (int x = to - 1; x >= from; --x) {
            if (!isBackground(row + static_cast<size_t>(x) * 4))
                return x;
        }
        return -1;
    }

private:
    bool isBackground(const std::uint8_t* p)
    {
        // Backgrounds are mostly long runs of one exact value: remember the last background
        // pixel and skip the table look-ups while the run lasts.
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        if (word == m_lastBackground && m_seenBackground)
            return true;
        const bool background = (m_order.opaque || p[m_order.a] >= 250) && m_r[p[m_order.r]] &&
                                m_g[p[m_order.g]] && m_b[p[m_order.b]];
        if (background) {
            m_lastBackground = word;
            m_seenBackground = true;
        }
        return background;
    }

    ChannelMatch m_r, m_g, m_b;
    PixelView::Order m_order;
    std::uint32_t m_lastBackground = 0;
    bool m_seenBackground = false;
};

} // namespace

namespace ImageAnalysis {

std::optional<RGBA> backgroundColor(const PixelView& buffer, double share)
{
    std::array<int, 4096> counts{};
    std::int64_t total = 0;
    forEachRingPixel(buffer, [&](const PixelBuffer::Pixel& p) {
        ++total;
        if (p.a >= nearlyOpaque)
            ++counts[colorKey(p)];
    });
    // The first of several equally frequent keys wins; at the shares in use a tie cannot
    // reach the share anyway.
    const auto winner = std::max_element(counts.begin(), counts.end());
    if (total < 1 || *winner == 0)
        return std::nullopt;
    if (static_cast<double>(*winner) / static_cast<double>(total) < share)
        return std::nullopt;

    const int key = static_cast<int>(winner - counts.begin());
    double r = 0, g = 0, b = 0;
    std::int64_t n = 0;
    forEachRingPixel(buffer, [&](const PixelBuffer::Pixel& p) {
        if (p.a >= nearlyOpaque && colorKey(p) == key) {
            r += p.r;
            g += p.g;
            b += p.b;
            ++n;
        }
    });
    const double count = static_cast<double>(n);
    return RGBA(r / count / 255, g / count / 255, b / count / 255, 1);
}

RGBA edgeColor(const PixelView& buffer)
{
    if (const auto background = backgroundColor(buffer, 0.6))
        return *background;

    const int w = buffer.width();
    const int h = buffer.height();
    double r = 0, g = 0, b = 0;
    std::int64_t n = 0;
    auto add = [&](int x, int y) {
        const RGBA c = buffer.color(x, y);
        if (c.a > 0.9) {
            r += c.r;
            g += c.g;
            b += c.b;
            ++n;
        }
    };
    for (int x = 0; x < w; ++x) {
        add(x, 0);
        add(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        add(0, y);
        add(w - 1, y);
    }
    if (n == 0)
        return RGBA::white;
    const double count = static_cast<double>(n);
    return {r / count, g / count, b / count, 1};
}

std::optional<Rect> contentBounds(const PixelView& buffer, const RGBA& background, int tolerance)
{
    const int w = buffer.width();
    const int h = buffer.height();
    auto row = [&](int y) { return buffer.row(y); };
    RowScanner scan(background, tolerance, buffer.order());

    // The top and bottom content rows are found by scanning inward from each end; the rows
    // between need only be searched outside the columns already known to hold content.
    int top = 0;
    int minX = -1;
    for (; top < h; ++top) {
        minX = scan.first(row(top), 0, w);
        if (minX >= 0)
            break;
    }
    if (minX < 0)
        return std::nullopt;
    int maxX = scan.last(row(top), minX, w);

    int bottom = top;
    for (int y = h - 1; y > top; --y) {
        const int first = scan.first(row(y), 0, w);
        if (first >= 0) {
            bottom = y;
            minX = std::min(minX, first);
            maxX = std::max(maxX, scan.last(row(y), first, w));
            break;
        }
    }
    for (int y = top + 1; y < bottom; ++y) {
        if (const int first = scan.first(row(y), 0, minX); first >= 0)
            minX = first;
        if (const int last = scan.last(row(y), maxX + 1, w); last >= 0)
            maxX = last;
    }
    return Rect(minX, top, maxX - minX + 1, bottom - top + 1);
}

Rect balancedRect(const PixelView& buffer)
{
    const Rect full(0, 0, buffer.width(), buffer.height());
    const auto background = backgroundColor(buffer, 0.9);
    if (!background)
        return full;
    const auto content = contentBounds(buffer, *background, 12);
    if (!content)
        return full;
    const double mx = std::min(content->minX(), full.width - content->maxX());
    const double my = std::min(content->minY(), full.height - content->maxY());
    return {content->minX() - mx, content->minY() - my, content->width + 2 * mx,
            content->height + 2 * my};
}

} // namespace ImageAnalysis

} // namespace omrel
