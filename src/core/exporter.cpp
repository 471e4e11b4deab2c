/*
 * Turns a prepared image and its document into the bytes of a PNG or JPEG file. The scale's factor
 * governs both halves: first the pixel size asked of the renderer, then the resolution written
 * into the file. data() runs the two in a row and stops when rendering gives no image, while
 * render() and encode() also work alone, so encode() checks its own input.
 */
#include "core/exporter.hpp"

#include "core/color.hpp"
#include "core/layout.hpp"
#include "core/png_writer.hpp"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace omrel::Exporter {

namespace {

constexpr double metersPerInch = 0.0254;

std::optional<QByteArray> encodeJpeg(const QImage& image, int perMeter, double quality)
{
    // The pixels alone, in a new image: none of the source's text may reach the file.
    QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                image.format());
    // An image built over raw pixels starts without the source's metadata, so what the file needs
    // is carried over by hand; an indexed image would lose its colours without its table.
    bare.setColorTable(image.colorTable());
    bare.setColorSpace(image.colorSpace());
    bare.setDotsPerMeterX(perMeter);
    bare.setDotsPerMeterY(perMeter);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(int(std::lround(clampFraction(quality) * 100)));
    if (!writer.write(bare))
        return std::nullopt;
    return bytes;
}

} // namespace

int dotsPerMeter(double factor)
{
    // Factor 1 means 72 dots per inch: 72 / 0.0254 is 2834.6, rounded to 2835; factor 2 gives
    // 5669.
    const double perMeter = 72 * factor / metersPerInch;
    if (!std::isfinite(perMeter) || perMeter <= 0)
        return 0;
    // Capped before rounding, since a larger double would not fit an int.
    return int(std::lround(std::min(perMeter, double(std::numeric_limits<int>::max()))));
}

std::optional<QImage> render(const PreparedImage& prepared, const OmrelDocument& document,
                             ExportFormat format, ExportScale scale,
                             const std::optional<QImage>& backgroundImage)
{
    const CanvasLayout layout = Renderer::layout(prepared, document.style);
    const double f = factor(scale);
    const QSizeF size = Layout::outputPixelSize(layout.canvasSize, document.style.sizePreset, f);
    // The flag is true for JPEG alone, a format without an alpha channel.
    return Renderer::render(
        prepared, document,
        RenderOptions{size, f, format == ExportFormat::jpeg, backgroundImage, {}});
}

std::optional<QByteArray> data(const PreparedImage& prepared, const OmrelDocument& document,
                               ExportFormat format, ExportScale scale,
                               const std::optional<QImage>& backgroundImage)
{
    const std::optional<QImage> image = render(prepared, document, format, scale, backgroundImage);
    if (!image)
        return std::nullopt;
    return encode(*image, format, factor(scale), jpegQuality);
}

std::optional<QByteArray> encode(const QImage& image, ExportFormat format, double factor,
                                 double quality)
{
    if (image.isNull() || !std::isfinite(factor) || !(factor > 0))
        return std::nullopt;
    const int perMeter = dotsPerMeter(factor);
    switch (format) {
    case ExportFormat::png: return PngWriter::encode(image, perMeter);
    case ExportFormat::jpeg: return encodeJpeg(image, perMeter, quality);
    }
    // Reached only by a value outside the enum.
    return std::nullopt;
}

} // namespace omrel::Exporter
