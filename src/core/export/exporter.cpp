/*
 * Takes a prepared image and its document to the bytes of a PNG or JPEG file. The image is laid
 * out and drawn at export size, then handed to the writer for its format with a density worked out
 * from the scale. A failure at either stage comes back as an empty optional.
 */
#include "core/export/exporter.hpp"

#include "core/document/color.hpp"
#include "core/document/layout.hpp"
#include "core/export/jpeg_writer.hpp"
#include "core/export/png_writer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace omrel::Exporter {

namespace {

constexpr double metersPerInch = 0.0254;

} // namespace

int dotsPerMeter(double factor)
{
    // Factor 1 gives 72 / 0.0254 = 2834.6, rounded to 2835; factor 2 gives 5669.
    const double perMeter = 72 * factor / metersPerInch;
    if (!std::isfinite(perMeter) || perMeter <= 0)
        return 0;
    // Capped before rounding, so a huge factor cannot overflow the int.
    return int(std::lround(std::min(perMeter, double(std::numeric_limits<int>::max()))));
}

std::optional<QImage> render(const PreparedImage& prepared, const OmrelDocument& document,
                             ExportFormat format, ExportScale scale,
                             const std::optional<QImage>& backgroundImage)
{
    const CanvasLayout layout = Renderer::layout(prepared, document.style);
    const double f = factor(scale);
    const QSizeF size = Layout::outputPixelSize(layout.canvasSize, document.style.sizePreset, f);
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
    // The factor that enlarged the image also raises its density, so 2x doubles both and the
    // printed size stays the same.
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
    case ExportFormat::jpeg: return JpegWriter::encode(image, perMeter, quality);
    }
    // Reached only when the format holds no named enumerator.
    return std::nullopt;
}

} // namespace omrel::Exporter
