#pragma once

#include "core/base/geometry.hpp"
#include "core/document/annotation.hpp"
#include "core/document/color.hpp"
#include "core/document/layout.hpp"
#include "core/document/style.hpp"
#include "core/image/source_image.hpp"
#include "core/render/image_scaling.hpp"

#include <QColorSpace>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace omrel {

// The screenshot made ready for framing: cropped, margin-balanced and redacted. Preparing is
// the costly part of rendering and depends only on the document's Key, so a caller keeps the
// prepared image and renders it again on every change of style or marks.
struct PreparedImage {
    // What a preparation depends on. Two documents with equal keys prepare equal images from
    // the same source image, so a prepared image cached under a key may be reused.
    struct Key {
        std::optional<Rect> crop; // as stored, not clamped; none = uncropped
        bool balance = false;
        std::vector<Annotation> redactions; // in array order

        Key() = default;
        explicit Key(const OmrelDocument& document);

        bool operator==(const Key&) const = default;
    };

    // The shown part of the source image in source points, after crop and balancing; layouts
    // are computed from it.
    Rect sourceRect;
    // The pixels of that part with the redactions baked in, in the source's colour space:
    // Format_RGB32 when every pixel is opaque, else Format_ARGB32_Premultiplied.
    QImage image;
    // The colour an inset border is painted with: from the cropped screenshot before
    // balancing and redaction.
    RGBA edgeColor = RGBA::white;
    double scale = 1; // the source image's pixels per point

    // Halvings of `image`, made when it is first shown at less than half its size and then
    // shared by every copy, so that the canvas does not average all of the screenshot's pixels
    // down on every redraw. Only used while it still belongs to `image`; none for a prepared
    // image made by hand.
    std::shared_ptr<const ImageScaling::Reductions> reductions;
};

struct RenderOptions {
    // The output's size in pixels (fractions are dropped); none = the canvas times `scale`,
    // rounded, at least one pixel a side.
    std::optional<QSizeF> pixelSize;
    double scale = 1;    // pixels per layout point, used only without pixelSize
    bool opaque = false; // white under everything, for formats without transparency
    // The picture of a picture background, loaded by the caller; none for other backgrounds
    // or when the picture is missing (the first preset is drawn instead).
    std::optional<QImage> backgroundImage;
    QSet<QUuid> hiddenAnnotationIDs; // marks not to draw
};

// The finished picture of a document: the prepared screenshot framed on its background with
// padding, rounded corners, an inset border and a drop shadow, the marks drawn on top.
// Stateless; every render makes its own bitmap.
namespace Renderer {

// No bitmap of more than this many pixels is made (20000 × 20000).
inline constexpr std::int64_t maxPixels = 400'000'000;

// Crop, edge colour and balancing (on the unredacted crop), redaction of the whole image,
// then the shown part cut out. None when the image cannot be cut or the redactions cannot be
// applied: what the user cropped away or redacted must never reach an output, so there is no
// falling back to the whole image.
std::optional<PreparedImage> prepare(const SourceImage& source, const OmrelDocument& document);

// Layout::compute of the prepared image's sourceRect.
CanvasLayout layout(const PreparedImage& prepared, const BeautifyStyle& style);

// The size in pixels an output of a canvas gets: options.pixelSize with its fractions dropped,
// or the canvas times options.scale, rounded, at least one pixel a side. None for a side
// below one pixel, a size that is not a finite number, or more than maxPixels in all.
std::optional<QSize> outputSize(QSizeF canvasSize, const RenderOptions& options);

// A new premultiplied ARGB32 image, tagged with outputColorSpace of the prepared image so that
// encoders embed it; RGB32 when its background alone makes every pixel opaque (opaque
// options, an opaque preset, colour or gradient). None when the size is not usable (a side below
// one pixel, not a finite number, more than maxPixels in all: refused before allocating) or no
// bitmap can be made.
std::optional<QImage> render(const PreparedImage& prepared, const OmrelDocument& document,
                             const RenderOptions& options);
// Prepares, then renders; none when either fails.
std::optional<QImage> render(const SourceImage& source, const OmrelDocument& document,
                             const RenderOptions& options);

// Paints the document into a painter whose transformation maps layout points (y down) onto
// its device, `pixelScale` device pixels per point: white when opaque, the background, the
// frame casting its shadow and holding the inset border, the image and the marks not hidden,
// all cut to the rounded frame. Colours are painted in the device's colour space. The
// painter's state is the same afterwards.
void draw(const PreparedImage& prepared, const OmrelDocument& document, const CanvasLayout& layout,
          const RenderOptions& options, QPainter& painter, double pixelScale);

// An unknown preset draws as the first preset; a picture background without a picture draws
// the first preset's colours at 135°.
void drawBackground(const Background& background, QPainter& painter, const QRectF& rect,
                    const std::optional<QImage>& picture);

// An sRGB colour over the rectangle.
void fill(const RGBA& color, QPainter& painter, const QRectF& rect);

// A linear sRGB gradient over the rectangle with the colours spread evenly from start to end
// (gradientPoints), the end colours extended beyond them. One colour is a fill; none draws
// nothing, and so does an angle that is not a number.
void fillGradient(const std::vector<RGBA>& colors, double angle, QPainter& painter,
                  const QRectF& rect);

// Start and end of a gradient at `angle` degrees through the rectangle's centre, just far
// enough apart for the gradient to reach its corners: 0° runs left to right, 90° top to
// bottom, 135° from the top-right corner towards the bottom-left.
std::pair<QPointF, QPointF> gradientPoints(double angle, const QRectF& rect);

// Draws the image upright into the rectangle, filtered; an image shown at far less than its
// own size is first averaged down to the size it covers on the device, so that it does not
// alias. Its pixels are converted into the device's colour space when that differs.
void drawImage(const QImage& image, const QRectF& rect, QPainter& painter);

// The image's own colour space when it is a valid one, else sRGB.
QColorSpace outputColorSpace(const QImage& image);

// Whether marks drawn by drawMarks over a finished picture of the document without them give
// the picture with them: true when the frame covers what lies beneath it completely (an opaque
// screenshot, or an opaque inset border around it), so that it needs no layer of its own.
bool canDrawMarksOver(const PreparedImage& prepared, const CanvasLayout& layout);

// The marks of the document not hidden by the options, cut to the rounded frame, as draw paints
// them over an opaque frame; the painter maps layout points as for draw.
void drawMarks(const OmrelDocument& document, const CanvasLayout& layout,
               const RenderOptions& options, QPainter& painter, double pixelScale);

} // namespace Renderer

} // namespace omrel
