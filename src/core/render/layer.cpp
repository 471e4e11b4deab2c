#include "core/render/layer.hpp"

#include "core/image/image_memory.hpp"
#include "core/render/alpha_blur.hpp"
#include "core/render/device_color.hpp"

#include <QPaintDevice>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace omrel {

DropShadow DropShadow::from(const ShadowSpec& spec)
{
    return {spec.blur, spec.offsetY, RGBA(0, 0, 0, spec.opacity)};
}

namespace Layers {

namespace {

// Offsets beyond this cannot land on any bitmap we make; they would only overflow pixel ints.
constexpr double farthestOffset = 1e7;

// A shadow in device pixels. Wide blurs are made on the alpha reduced by `factor`, which
// costs a fraction of the time and, the result being smooth, looks the same.
struct Cast {
    int factor = 1;
    double sigma = 0; // of the blur on the reduced alpha, in reduced pixels
    int reach = 0;    // how far the shadow spreads beyond the layer's content, in pixels
    double offset = 0;
    RGBA color;
};

std::optional<Cast> castOf(const std::optional<DropShadow>& shadow, double pixelScale)
{
    if (!shadow || !(clampFraction(shadow->color.a) > 0))
        return std::nullopt;
    const double blur = shadow->blur * pixelScale;
    const double offset = shadow->offsetY * pixelScale;
    const double sigma = std::isfinite(blur) && blur > 0 ? sigmaForBlur(blur) : 0;
    Cast cast;
    cast.factor = sigma >= 8 ? static_cast<int>(std::min(sigma / 4, 1e4)) : 1;
    const double k = cast.factor;
    // Averaging k × k blocks and interpolating back add variances of (k² − 1) / 12 and k² / 6;
    // the blur supplies the rest.
    cast.sigma =
        k == 1 ? sigma : std::sqrt(std::max(0.0, sigma * sigma - (k * k - 1) / 12 - k * k / 6)) / k;
    cast.reach = cast.factor * (AlphaBlur::reach(cast.sigma) + 2);
    cast.offset = std::isfinite(offset) ? offset : 0;
    if (std::abs(cast.offset) > farthestOffset)
        return std::nullopt;
    cast.color = shadow->color;
    return cast;
}

bool isFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// The blurred alpha as a premultiplied image in the shadow's colour.
QImage tint(const AlphaPlane& plane, const RGBA& color)
{
    QImage image(plane.width, plane.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    const QColor c = color.toQColor();
    std::array<QRgb, 256> byAlpha{};
    for (int a = 0; a < 256; ++a) {
        const auto premultiplied = [a](double component) {
            return static_cast<int>(std::lround(component * a));
        };
        byAlpha[size_t(a)] =
            qRgba(premultiplied(c.redF()), premultiplied(c.greenF()), premultiplied(c.blueF()), a);
    }
    // alpha8 = value / 65535 · alpha · 255, in 32-bit fixed point.
    const auto scale =
        static_cast<std::uint64_t>(std::lround(c.alphaF() * 255.0 / 65535.0 * 65536.0 * 65536.0));
    for (int y = 0; y < plane.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::uint16_t* in = plane.values.data() + size_t(y) * size_t(plane.width);
        for (int x = 0; x < plane.width; ++x) {
            const std::uint64_t a = (in[x] * scale + (std::uint64_t(1) << 31)) >> 32;
            row[x] = byAlpha[size_t(std::min<std::uint64_t>(a, 255))];
        }
    }
    return image;
}

thread_local std::int64_t largestLayerPixels = 0;

void noteLayerPixels(QSize size)
{
    largestLayerPixels =
        std::max(largestLayerPixels, std::int64_t(size.width()) * std::int64_t(size.height()));
}

// The content's coverage of `area` (device pixels) drawn at 1 / factor of the size: each value
// stands for the mean of a factor × factor block, as the reduced blur reads it.
AlphaPlane coverage(const QPainter& painter, const QTransform& toDevice, const QRect& area,
                    int factor, const std::function<void(QPainter&)>& content)
{
    const QSize size((area.width() + factor - 1) / factor, (area.height() + factor - 1) / factor);
    QImage image = ImageMemory::transparent(size);
    if (image.isNull())
        return {};
    noteLayerPixels(size);
    image.setColorSpace(DeviceColor::of(painter));
    {
        QPainter reducedPainter(&image);
        reducedPainter.setRenderHints(painter.renderHints());
        // Only antialiased edges cover a block in part, as the mean of its pixels would.
        reducedPainter.setRenderHint(QPainter::Antialiasing, true);
        reducedPainter.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()) *
                                    QTransform::fromScale(1.0 / factor, 1.0 / factor));
        content(reducedPainter);
    }
    return AlphaPlane::fromAlpha(image);
}

} // namespace

QTransform deviceOnly(const QPainter& painter)
{
    bool invertible = false;
    const QTransform worldInverse = painter.worldTransform().inverted(&invertible);
    return invertible ? worldInverse * painter.deviceTransform() : QTransform();
}

QRectF reachableDevicePixels(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    if (!painter.isActive() || !device)
        return {};
    // Images and pixmaps report pixels; windows report logical units, which the device part of
    // the painter's transformation scales.
    QRectF area(0, 0, device->width(), device->height());
    const int type = device->devType();
    if (type != QInternal::Image && type != QInternal::Pixmap)
        area = deviceOnly(painter).mapRect(area);
    if (painter.hasClipping())
        area &= painter.deviceTransform().mapRect(painter.clipBoundingRect());
    return area;
}

double sigmaForBlur(double blurPixels)
{
    // A shadow's blur is a radius of about two standard deviations: drawing platforms blur
    // with a Gaussian of half the blur (the rule HTML canvas shadows are defined by).
    return blurPixels / 2;
}

void draw(QPainter& painter, double pixelScale, const std::optional<DropShadow>& shadow,
          const QRectF& bounds, const std::function<void(QPainter&)>& content)
{
    if (!painter.isActive())
        return;
    bool invertible = false;
    const QTransform worldInverse = painter.worldTransform().inverted(&invertible);
    if (!invertible)
        return;
    const QTransform toDevice = painter.deviceTransform();
    const QTransform devicePart = worldInverse * toDevice;

    const std::optional<Cast> cast = castOf(shadow, pixelScale);
    // Content this far outside the device (or its clip) can still cast a shadow into it: the
    // blur's reach on every side, and the offset on the side the shadow moves away from.
    const double spread = cast ? cast->reach + 2 : 0;
    const double above = cast ? std::ceil(std::max(0.0, cast->offset)) : 0;
    const double below = cast ? std::ceil(std::max(0.0, -cast->offset)) : 0;

    QRectF area = toDevice.mapRect(bounds);
    if (!isFinite(area))
        return;
    const QRectF limit = reachableDevicePixels(painter);
    if (limit.isEmpty())
        return;
    // The extra pixel holds antialiased edges that spill past the geometric bounds.
    area = area.adjusted(-1, -1, 1, 1) &
           limit.adjusted(-spread, -spread - above, spread, spread + below);
    if (area.isEmpty())
        return;
    const int margin = cast ? cast->reach + 2 : 0;
    // All that can show or cast a shadow into what shows; a reduced shadow's blocks are counted
    // from its corner.
    const QRect layerRect = area.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    // The layer's own pixels are drawn at full size only where they can show. A wide blur
    // spreads content from far beyond the device into it, but all that is needed of it there
    // is its coverage at the blur's reduced size.
    const bool reduced = cast && cast->factor > 1;
    const QRect shown =
        reduced ? layerRect & limit.toAlignedRect().adjusted(-1, -1, 1, 1) : layerRect;

    QImage layer;
    if (!shown.isEmpty()) {
        layer = ImageMemory::transparent(shown.size());
        if (layer.isNull()) {
            // Out of memory for the layer: the marks still show, without isolation or shadow.
            painter.save();
            content(painter);
            painter.restore();
            return;
        }
        noteLayerPixels(shown.size());
        // Colours inside are turned into the numbers of the device's space, as they would be
        // on it.
        layer.setColorSpace(DeviceColor::of(painter));
        QPainter layerPainter(&layer);
        layerPainter.setRenderHints(painter.renderHints());
        layerPainter.setTransform(toDevice * QTransform::fromTranslate(-shown.x(), -shown.y()));
        content(layerPainter);
    }

    QImage tinted;
    QRectF shadowRect;
    if (cast) {
        AlphaPlane plane;
        if (!reduced)
            plane = AlphaPlane::fromAlpha(layer);
        else if (shown.contains(area.toAlignedRect()))
            plane = AlphaPlane::fromAlpha(layer, cast->factor,
                                          shown.topLeft() - layerRect.topLeft(), layerRect.size());
        else
            plane = coverage(painter, toDevice, layerRect, cast->factor, content);
        noteLayerPixels(QSize(plane.width, plane.height));
        AlphaBlur::gaussian(plane, cast->sigma);
        const double whole = std::floor(cast->offset);
        if (cast->factor == 1) {
            // Drawn unscaled, Qt would round the offset; move by the fraction here instead.
            AlphaBlur::shiftDown(plane, cast->offset - whole);
            shadowRect = QRectF(layerRect.x(), layerRect.y() + whole, plane.width, plane.height);
        } else {
            shadowRect =
                QRectF(layerRect.x(), layerRect.y() + cast->offset,
                       double(plane.width) * cast->factor, double(plane.height) * cast->factor);
        }
        tinted = tint(plane, DeviceColor::on(painter, cast->color));
    }

    painter.save();
    // Both images are in device pixels: undo only the world part of the transformation.
    painter.setWorldTransform(devicePart.inverted());
    if (!tinted.isNull()) {
        // A reduced shadow is scaled back up with bilinear filtering, block centres on the
        // centres of the blocks they stand for.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(shadowRect, tinted, QRectF(tinted.rect()));
    }
    if (!layer.isNull())
        painter.drawImage(shown.topLeft(), layer);
    painter.restore();
}

std::int64_t takeLargestLayerPixels()
{
    return std::exchange(largestLayerPixels, 0);
}

} // namespace Layers

} // namespace omrel
