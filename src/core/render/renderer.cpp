#include "core/render/renderer.hpp"

#include "core/base/overloaded.hpp"
#include "core/image/image_memory.hpp"
#include "core/render/annotation_renderer.hpp"
#include "core/render/device_color.hpp"
#include "core/render/image_scaling.hpp"
#include "core/render/layer.hpp"
#include "core/render/redactor.hpp"
#include "core/render/rounded_shadow.hpp"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace omrel {

PreparedImage::Key::Key(const OmrelDocument& document)
    : crop(document.crop), balance(document.style.balance), redactions(document.redactions())
{
}

namespace Renderer {

namespace {

// Between two gradient stops in another colour space, this many steps follow the sRGB blend.
constexpr int gradientSteps = 16;

const QColorSpace& srgb()
{
    static const QColorSpace space(QColorSpace::SRgb);
    return space;
}

// The pixels inside `rect` (whole numbers, inside the image); null when they cannot be cut.
QImage cut(QImage image, const Rect& rect)
{
    const QRect pixels(int(rect.x), int(rect.y), int(rect.width), int(rect.height));
    if (pixels == image.rect())
        return image;
    QImage piece = image.copy(pixels);
    if (piece.size() != pixels.size())
        return {};
    return piece;
}

bool isFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// The two formats the drawing paths are quickest with; RGB32 tells that no pixel lets the
// background through, which lets the frame's shadow be worked out from its shape alone.
QImage drawingFormat(QImage image)
{
    if (image.isNull() || image.format() == QImage::Format_RGB32)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || !ImageMemory::everyPixelOpaque(image))
        return image;
    if (image.isDetached()) {
        image.reinterpretAsFormat(QImage::Format_RGB32);
        return image;
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

// The device pixels lying wholly inside a rectangle of device pixels.
QRect wholePixelsInside(const QRectF& area)
{
    if (!isFinite(area))
        return {};
    const QPoint from(int(std::ceil(area.left())), int(std::ceil(area.top())));
    const QPoint to(int(std::floor(area.right())), int(std::floor(area.bottom())));
    if (to.x() <= from.x() || to.y() <= from.y())
        return {};
    return QRect(from, QSize(to.x() - from.x(), to.y() - from.y()));
}

// The image the painter draws into, when pixels can be put into it directly with the same
// result as drawing them opaque: a 32-bit image of its own, painted over as it is.
QImage* directlyWritable(QPainter& painter)
{
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    const bool format = image->format() == QImage::Format_ARGB32_Premultiplied ||
                        image->format() == QImage::Format_RGB32;
    return format && image->isDetached() ? image : nullptr;
}

// Draws the image as drawImage does, averaging down from its halvings when given. `unblended`
// holds device pixels that nothing but the painter's device limits (no clip, or one that covers
// them wholly): an opaque image's averaged pixels are put there directly, without an image of
// their own, and only the rest is drawn through the painter.
void drawPixels(const QImage& image, const ImageScaling::Reductions* reductions, const QRectF& rect,
                QPainter& painter, const QRect& unblended = {})
{
    if (image.isNull() || !isFinite(rect) || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    const QColorSpace space = DeviceColor::of(painter);
    const QTransform toDevice = painter.deviceTransform();
    const QRectF target = toDevice.mapRect(rect);
    const bool shrinks = target.width() <= image.width() && target.height() <= image.height() &&
                         (target.width() < image.width() || target.height() < image.height());
    if (toDevice.type() <= QTransform::TxScale && shrinks) {
        const QRect visible = Layers::reachableDevicePixels(painter).toAlignedRect();
        std::optional<ImageScaling::Reductions> own;
        if (!reductions)
            reductions = &own.emplace(image);
        // Opaque pixels of the image's own colours, wholly covered by it.
        QRect direct = unblended & wholePixelsInside(target) & visible;
        QImage* device =
            direct.isEmpty() || image.hasAlphaChannel() || DeviceColor::of(image) != space
                ? nullptr
                : directlyWritable(painter);
        if (!device || !ImageScaling::averagedInto(*reductions, target, *device, direct))
            direct = QRect();
        const QRegion rest = QRegion(target.toAlignedRect() & visible).subtracted(direct);
        painter.save();
        painter.setWorldTransform(Layers::deviceOnly(painter).inverted());
        for (const QRect& piece : rest) {
            ImageScaling::Placed placed = ImageScaling::averagedOnto(*reductions, target, piece);
            if (placed.image.isNull())
                continue;
            painter.drawImage(placed.origin, DeviceColor::converted(placed.image, space));
        }
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(rect, DeviceColor::converted(image, space));
    painter.restore();
}

// Whether every pixel of the frame is covered opaquely: by the inset fill, or by the image
// when there is no inset.
bool frameIsOpaque(const PreparedImage& prepared, const CanvasLayout& layout)
{
    if (layout.inset > 0)
        return prepared.edgeColor.a >= 1;
    return !prepared.image.isNull() && !prepared.image.hasAlphaChannel();
}

// The outline of a rounded rectangle to clip or fill with. Qt snaps a rectangular clip path to
// whole pixels as it does setClipRect; with one more point on its top side a rectangle stays a
// path and its clip is antialiased.
QPainterPath outline(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (radius > 0) {
        path.addRoundedRect(rect, radius, radius);
        return path;
    }
    path.moveTo(rect.topLeft());
    path.lineTo(rect.center().x(), rect.top());
    path.lineTo(rect.topRight());
    path.lineTo(rect.bottomRight());
    path.lineTo(rect.bottomLeft());
    path.closeSubpath();
    return path;
}

// The part of the frame its rounded corners leave whole.
QRectF frameInside(const CanvasLayout& layout)
{
    const double r = layout.cornerRadius;
    return layout.frameRect.toQRectF().adjusted(r, r, -r, -r);
}

// Takes the device pixels lying wholly inside `area` (user space) out of the painter's clip.
void clipOut(QPainter& painter, const QRectF& area)
{
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || area.isEmpty())
        return;
    const QRectF inside = toDevice.mapRect(area) & Layers::reachableDevicePixels(painter);
    if (!isFinite(inside) || inside.isEmpty())
        return;
    const QPoint from(int(std::ceil(inside.left())), int(std::ceil(inside.top())));
    const QPoint to(int(std::floor(inside.right())), int(std::floor(inside.bottom())));
    if (to.x() <= from.x() || to.y() <= from.y())
        return;
    const QRect reachable = Layers::reachableDevicePixels(painter).toAlignedRect();
    const QRegion outside = QRegion(reachable).subtracted(
        QRegion(QRect(from, QSize(to.x() - from.x(), to.y() - from.y()))));
    // Clip regions are taken in user space; given with the world part undone they are device
    // pixels exactly.
    const QTransform world = painter.worldTransform();
    painter.setWorldTransform(Layers::deviceOnly(painter).inverted());
    painter.setClipRegion(outside, Qt::IntersectClip);
    painter.setWorldTransform(world);
}

void drawFrame(const PreparedImage& prepared, const OmrelDocument& document,
               const CanvasLayout& layout, const RenderOptions& options, QPainter& painter,
               double pixelScale)
{
    const QRectF frame = layout.frameRect.toQRectF();
    const double radius = layout.cornerRadius;
    const QPainterPath rounded = outline(frame, radius);

    // Within the rounded corners the clip covers whole pixels wholly, so that the screenshot's
    // pixels there need no blending when nothing else clips the painter.
    const QRect unclipped =
        painter.hasClipping()
            ? QRect()
            : wholePixelsInside(painter.deviceTransform().mapRect(frameInside(layout)));
    const auto content = [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setClipPath(rounded, Qt::IntersectClip);
        if (layout.inset > 0)
            fill(prepared.edgeColor, p, frame);
        const ImageScaling::Reductions* reductions =
            prepared.reductions &&
                    prepared.reductions->image().cacheKey() == prepared.image.cacheKey()
                ? prepared.reductions.get()
                : nullptr;
        // A layer has device pixels of its own.
        drawPixels(prepared.image, reductions, layout.imageRect.toQRectF(), p,
                   &p == &painter ? unclipped : QRect());
        p.setTransform(layout.sourceToCanvas(), true);
        for (const Annotation& mark : document.marks()) {
            if (!options.hiddenAnnotationIDs.contains(mark.id))
                AnnotationRenderer::draw(mark, p, pixelScale);
        }
    };

    std::optional<DropShadow> shadow;
    if (layout.shadow)
        shadow = DropShadow::from(*layout.shadow);
    // An opaque frame needs no layer of its own: what it holds covers the canvas beneath
    // completely, so drawing it straight onto the canvas composites the same, and its shadow
    // is that of its rounded shape.
    if (frameIsOpaque(prepared, layout) && (!shadow || RoundedShadow::canCast(painter))) {
        if (shadow)
            RoundedShadow::cast(painter, pixelScale, *shadow, frame, radius, frameInside(layout));
        painter.save();
        content(painter);
        painter.restore();
        return;
    }
    Layers::draw(painter, pixelScale, shadow, frame, content);
}

bool allOpaque(const std::vector<RGBA>& colors)
{
    return !colors.empty() &&
           std::all_of(colors.begin(), colors.end(), [](const RGBA& c) { return c.a >= 1; });
}

// Whether what is painted under the frame covers the whole canvas with opaque paint. Nothing
// painted over it can let anything through again, and the frame covers opaquely what the
// background leaves out under it, so then every pixel of the result is opaque. A picture
// background is not counted on: its edges are averaged onto the canvas.
bool coversOpaquely(const Background& background, const RenderOptions& options)
{
    if (options.opaque)
        return true;
    const BackgroundPreset& first = BackgroundPreset::all().front();
    return std::visit(
        Overloaded{
            [&](const background::Preset& preset) {
                return allOpaque(BackgroundPreset::named(preset.id).value_or(first).colors());
            },
            [](const background::Solid& solid) { return solid.color.a >= 1; },
            [](const background::Gradient& gradient) {
                return std::isfinite(gradient.angle) && allOpaque({gradient.from, gradient.to});
            },
            [&](const background::Image&) {
                return (!options.backgroundImage || options.backgroundImage->isNull()) &&
                       allOpaque(first.colors());
            },
            [](const background::Transparent&) { return false; },
        },
        background);
}

void drawPicture(const QImage& picture, QPainter& painter, const QRectF& rect)
{
    const double f = std::max(rect.width() / picture.width(), rect.height() / picture.height());
    const QSizeF size(picture.width() * f, picture.height() * f);
    const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                        size.width(), size.height());
    const QPainterPath area = outline(rect, 0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipPath(area, Qt::IntersectClip);
    drawPixels(picture, nullptr, target, painter);
    painter.restore();
}

void drawPreset(const BackgroundPreset& preset, QPainter& painter, const QRectF& rect,
                std::optional<double> angle)
{
    std::visit(
        Overloaded{
            [&](const BackgroundPreset::GradientFill& gradient) {
                fillGradient(gradient.stops, angle.value_or(gradient.angle), painter, rect);
            },
            [&](const BackgroundPreset::SolidFill& solid) { fill(solid.color, painter, rect); },
        },
        preset.fill);
}

} // namespace

std::optional<PreparedImage> prepare(const SourceImage& source, const OmrelDocument& document)
{
    const QImage& pixels = source.image;
    if (pixels.isNull())
        return std::nullopt;
    const double s = source.scale;
    const QSizeF points = source.pointSize();

    Rect shown(0, 0, points.width(), points.height());
    if (document.crop) {
        if (const auto clamped = OmrelDocument::clampCrop(*document.crop, points))
            shown = *clamped;
    }
    const Rect whole(0, 0, pixels.width(), pixels.height());
    Rect pixelRect = Rect(shown.x * s, shown.y * s, shown.width * s, shown.height * s)
                         .integral()
                         .intersection(whole);
    if (pixelRect.isEmpty())
        return std::nullopt;

    // Edge colour and balance come from the screenshot as it was, before any redaction.
    RGBA edgeColor = RGBA::white;
    if (const auto buffer = PixelView::of(pixels, pixelRect)) {
        edgeColor = ImageAnalysis::edgeColor(*buffer);
        if (document.style.balance) {
            const Rect b = ImageAnalysis::balancedRect(*buffer);
            if (b.width != buffer->width() || b.height != buffer->height()) {
                pixelRect = Rect(pixelRect.minX() + b.minX(), pixelRect.minY() + b.minY(), b.width,
                                 b.height);
                shown = Rect(pixelRect.x / s, pixelRect.y / s, pixelRect.width / s,
                             pixelRect.height / s);
            }
        }
    }

    // Redactions work on the whole image, so that blocks and blur near the crop's edge take
    // in what lies beyond it, as they do uncropped.
    std::optional<QImage> redacted = Redactor::apply(document.redactions(), pixels, s);
    if (!redacted)
        return std::nullopt;
    // Handed on, not shared, so that a redacted copy can change its format in place.
    QImage image = drawingFormat(cut(std::move(*redacted), pixelRect));
    redacted.reset();
    if (image.isNull())
        return std::nullopt;
    auto reductions = std::make_shared<const ImageScaling::Reductions>(image);
    return PreparedImage{shown, std::move(image), edgeColor, s, std::move(reductions)};
}

CanvasLayout layout(const PreparedImage& prepared, const BeautifyStyle& style)
{
    return Layout::compute(prepared.sourceRect, style);
}

std::optional<QSize> outputSize(QSizeF canvasSize, const RenderOptions& options)
{
    double w = 0;
    double h = 0;
    if (options.pixelSize) {
        w = std::trunc(options.pixelSize->width());
        h = std::trunc(options.pixelSize->height());
    } else {
        if (!std::isfinite(options.scale))
            return std::nullopt;
        w = std::max(1.0, roundHalfAway(canvasSize.width() * options.scale));
        h = std::max(1.0, roundHalfAway(canvasSize.height() * options.scale));
    }
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0 || w * h > double(maxPixels))
        return std::nullopt;
    return QSize(int(w), int(h));
}

std::optional<QImage> render(const PreparedImage& prepared, const OmrelDocument& document,
                             const RenderOptions& options)
{
    const CanvasLayout canvas = layout(prepared, document.style);
    const std::optional<QSize> size = outputSize(canvas.canvasSize, options);
    if (!size)
        return std::nullopt;
    const QSizeF points = canvas.canvasSize;
    const double w = size->width();
    const double h = size->height();
    QImage image = ImageMemory::transparent(QSize(int(w), int(h)));
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(outputColorSpace(prepared.image));
    QPainter painter;
    if (!painter.begin(&image))
        return std::nullopt;
    // The two factors differ slightly when a size preset fixes the pixels.
    painter.setTransform(QTransform::fromScale(w / points.width(), h / points.height()));
    draw(prepared, document, canvas, options, painter, w / points.width());
    painter.end();
    // Said by the format, encoders need not look through every pixel for one that is not.
    if (coversOpaquely(document.style.background, options) && image.isDetached())
        image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

std::optional<QImage> render(const SourceImage& source, const OmrelDocument& document,
                             const RenderOptions& options)
{
    const std::optional<PreparedImage> prepared = prepare(source, document);
    if (!prepared)
        return std::nullopt;
    return render(*prepared, document, options);
}

void draw(const PreparedImage& prepared, const OmrelDocument& document, const CanvasLayout& layout,
          const RenderOptions& options, QPainter& painter, double pixelScale)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF canvas(QPointF(0, 0), layout.canvasSize);
    painter.save();
    // An opaque frame hides what lies under its inside: the background leaves that out.
    if (frameIsOpaque(prepared, layout))
        clipOut(painter, frameInside(layout));
    if (options.opaque)
        fill(RGBA::white, painter, canvas);
    drawBackground(document.style.background, painter, canvas, options.backgroundImage);
    painter.restore();
    drawFrame(prepared, document, layout, options, painter, pixelScale);
    painter.restore();
}

void drawBackground(const Background& background, QPainter& painter, const QRectF& rect,
                    const std::optional<QImage>& picture)
{
    const BackgroundPreset& first = BackgroundPreset::all().front();
    std::visit(Overloaded{
                   [&](const background::Preset& preset) {
                       drawPreset(BackgroundPreset::named(preset.id).value_or(first), painter, rect,
                                  std::nullopt);
                   },
                   [&](const background::Solid& solid) { fill(solid.color, painter, rect); },
                   [&](const background::Gradient& gradient) {
                       fillGradient({gradient.from, gradient.to}, gradient.angle, painter, rect);
                   },
                   [&](const background::Image&) {
                       if (picture && !picture->isNull())
                           drawPicture(*picture, painter, rect);
                       else
                           drawPreset(first, painter, rect, 135);
                   },
                   [](const background::Transparent&) {},
               },
               background);
}

void fill(const RGBA& color, QPainter& painter, const QRectF& rect)
{
    painter.fillRect(rect, DeviceColor::qColorOn(painter, color));
}

void fillGradient(const std::vector<RGBA>& colors, double angle, QPainter& painter,
                  const QRectF& rect)
{
    if (colors.empty())
        return;
    if (colors.size() == 1) {
        fill(colors.front(), painter, rect);
        return;
    }
    const auto [start, end] = gradientPoints(angle, rect);
    if (!std::isfinite(start.x()) || !std::isfinite(start.y()) || !std::isfinite(end.x()) ||
        !std::isfinite(end.y()))
        return;
    QLinearGradient gradient(start, end);
    gradient.setSpread(QGradient::PadSpread);
    const QColorSpace space = DeviceColor::of(painter);
    // QPainter blends the numbers it is given; in another space those are not the sRGB blend,
    // which is followed there in small steps instead.
    const int steps = space == srgb() ? 1 : gradientSteps;
    const double last = double(colors.size() - 1);
    for (size_t i = 0; i + 1 < colors.size(); ++i) {
        for (int step = 0; step < steps; ++step) {
            const double t = double(step) / steps;
            gradient.setColorAt(
                (double(i) + t) / last,
                DeviceColor::in(space, colors[i].mixed(colors[i + 1], t)).toQColor());
        }
    }
    gradient.setColorAt(1, DeviceColor::in(space, colors.back()).toQColor());
    painter.fillRect(rect, gradient);
}

std::pair<QPointF, QPointF> gradientPoints(double angle, const QRectF& rect)
{
    const double t = angle * std::numbers::pi / 180;
    const double c = std::cos(t);
    const double s = std::sin(t);
    const double half = (std::abs(c * rect.width()) + std::abs(s * rect.height())) / 2;
    const QPointF mid = rect.center();
    return {QPointF(mid.x() - c * half, mid.y() - s * half),
            QPointF(mid.x() + c * half, mid.y() + s * half)};
}

void drawImage(const QImage& image, const QRectF& rect, QPainter& painter)
{
    drawPixels(image, nullptr, rect, painter);
}

QColorSpace outputColorSpace(const QImage& image)
{
    const QColorSpace space = image.colorSpace();
    return space.isValid() ? space : srgb();
}

bool canDrawMarksOver(const PreparedImage& prepared, const CanvasLayout& layout)
{
    return frameIsOpaque(prepared, layout);
}

void drawMarks(const OmrelDocument& document, const CanvasLayout& layout,
               const RenderOptions& options, QPainter& painter, double pixelScale)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setClipPath(outline(layout.frameRect.toQRectF(), layout.cornerRadius),
                        Qt::IntersectClip);
    painter.setTransform(layout.sourceToCanvas(), true);
    for (const Annotation& mark : document.marks()) {
        if (!options.hiddenAnnotationIDs.contains(mark.id))
            AnnotationRenderer::draw(mark, painter, pixelScale);
    }
    painter.restore();
}

} // namespace Renderer

} // namespace omrel
