#pragma once

#include "core/document/annotation.hpp"
#include "core/export/export.hpp"
#include "core/render/renderer.hpp"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace omrel::Exporter {

// The quality every JPEG export is written with.
inline constexpr double jpegQuality = 0.9;

// The finished image at export size: the canvas times the scale's factor, or a size preset's
// pixels times it. JPEG exports are rendered opaque on white; PNG exports keep transparency.
// None when rendering fails.
std::optional<QImage> render(const PreparedImage& prepared, const OmrelDocument& document,
                             ExportFormat format, ExportScale scale,
                             const std::optional<QImage>& backgroundImage);

// render, then encode with jpegQuality; none when either fails.
std::optional<QByteArray> data(const PreparedImage& prepared, const OmrelDocument& document,
                               ExportFormat format, ExportScale scale,
                               const std::optional<QImage>& backgroundImage);

// The image as a PNG or JPEG file recording 72 dpi times `factor` both ways and the image's
// colour space as an ICC profile, and no text of any kind. `quality` (0…1) is used for
// JPEG only. None when the image cannot be encoded (a JPEG side above 65500 pixels, for one).
std::optional<QByteArray> encode(const QImage& image, ExportFormat format, double factor,
                                 double quality);

// Dots per metre for 72 dpi times the factor.
int dotsPerMeter(double factor);

} // namespace omrel::Exporter
