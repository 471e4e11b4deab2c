#pragma once

#include "core/base/geometry.hpp"
#include "core/document/color.hpp"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace omrel {

// An opened screenshot or picture: its upright pixels and how many pixels make one point.
// The image keeps the format and colour space it was decoded with.
struct SourceImage {
    enum class LoadError { unreadable, tooLarge };

    // 2^28, for example 16384 × 16384: the largest width × height that is opened.
    static constexpr std::int64_t maxPixels = 268'435'456;

    QImage image;
    double scale = 1; // pixels per point, at least 1

    // A scale below 1 (or not a number) becomes 1.
    SourceImage(QImage decoded, double pointScale);

    // A file, and image data in memory (the clipboard). Reads only regular files and raster
    // formats (decided by the content); refuses images recorded as larger than maxPixels
    // before decoding them, and content larger than its record before the decoder allocates
    // it; turns rotated or mirrored images upright.
    static std::expected<SourceImage, LoadError> load(const QString& path);
    static std::expected<SourceImage, LoadError> load(const QByteArray& data);
    // The same for a file named by the system's bytes, which need be valid in no encoding.
    static std::expected<SourceImage, LoadError> loadFile(const QByteArray& path);

    // The point scale a horizontal resolution stands for: 2 or 3 within 5 % of 144 or
    // 216 dpi, otherwise 1.
    static double scaleForDpi(double dpi);

    QSizeF pixelSize() const;
    QSizeF pointSize() const;
};

// Width × height in 64 bits; 0 for an invalid size.
std::int64_t pixelCount(QSize size);

// Qt's decoders refuse to allocate more than a program-wide limit (128 MiB unless raised),
// which would refuse screenshots above about 33 megapixels. Every reader of image files calls
// this first: it lets every image up to SourceImage::maxPixels decode at up to 8 bytes a pixel
// (16 bits per channel) and still bounds what a file that records no size can make us
// allocate.
void raiseDecoderAllocationLimit();

// A copy of an image region as 8-bit sRGB, premultiplied, red-green-blue-alpha bytes, row by
// row from the top.
class PixelBuffer {
public:
    // The region is in the image's pixels, top-left origin; none means the whole image. None
    // when the region covers no whole pixel of the image or no copy can be made.
    static std::optional<PixelBuffer> fromImage(const QImage& image,
                                                std::optional<Rect> region = std::nullopt);

    int width() const { return m_pixels.width(); }
    int height() const { return m_pixels.height(); }
    // width · height · 4 bytes.
    std::span<const std::uint8_t> bytes() const;

    struct Pixel {
        std::uint8_t r, g, b, a;
        bool operator==(const Pixel&) const = default;
    };
    // The stored bytes of one pixel. Coordinates outside the buffer are moved onto its
    // nearest edge.
    Pixel pixel(int x, int y) const;
    // The pixel un-premultiplied; fully transparent pixels give RGBA::clear.
    RGBA color(int x, int y) const;

private:
    friend class PixelView;
    explicit PixelBuffer(QImage pixels) : m_pixels(std::move(pixels)) {}
    QImage m_pixels; // Format_RGBA8888_Premultiplied, rows without padding
};

// The same pixels as a PixelBuffer holds (8-bit sRGB, premultiplied), read where they lie:
// in an image that already holds them so, or in a buffer. A screenshot is analysed without
// a copy of all its pixels.
class PixelView {
public:
    // The region cut as PixelBuffer::fromImage cuts it. Read in place from a 32-bit image
    // (RGB32, ARGB32 premultiplied, their byte-ordered twins) in sRGB or untagged; any other
    // is converted into a buffer first, which the view keeps. None as fromImage gives none.
    static std::optional<PixelView> of(const QImage& image,
                                       std::optional<Rect> region = std::nullopt);
    // A view of the whole buffer.
    PixelView(const PixelBuffer& buffer);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // As PixelBuffer's: coordinates outside are moved onto the nearest edge.
    PixelBuffer::Pixel pixel(int x, int y) const;
    RGBA color(int x, int y) const;

    // Where the bytes of each pixel sit among its four. An opaque format's alpha byte is not
    // read: its pixels are opaque whatever it holds.
    struct Order {
        int r, g, b, a;
        bool opaque;
    };
    Order order() const { return m_order; }
    // The first byte of row y (inside the view), each pixel four bytes on.
    const std::uint8_t* row(int y) const { return m_origin + m_stride * y; }

private:
    PixelView(QImage pixels, QRect region, Order order);
    QImage m_pixels; // shared with the image or buffer, never copied
    const std::uint8_t* m_origin = nullptr;
    qsizetype m_stride = 0;
    int m_width = 0;
    int m_height = 0;
    Order m_order{0, 1, 2, 3, false};
};

// What a screenshot's pixels say about its framing.
namespace ImageAnalysis {
// The dominant colour of the border ring when it covers at least that share of the ring;
// colours are told apart by the top four bits of each channel.
std::optional<RGBA> backgroundColor(const PixelView& pixels, double share);
// The colour to paint an inset border with.
RGBA edgeColor(const PixelView& pixels);
// The box, in buffer pixels, of every pixel that is not the background colour within the
// tolerance (per channel, in bytes); none when every pixel is background.
std::optional<Rect> contentBounds(const PixelView& pixels, const RGBA& background, int tolerance);
// The buffer cut down so that the content sits with equal margins on each axis.
Rect balancedRect(const PixelView& pixels);
} // namespace ImageAnalysis

} // namespace omrel
