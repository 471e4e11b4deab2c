/*
 * Finds the colour space of a painter's target and maps sRGB colours or whole images into it. on()
 * chains the two steps for a colour: of() looks up the space, in() maps into it, returning early
 * for sRGB. The last transformation is kept per thread, so it needs no lock, but alternating
 * between two spaces rebuilds it at every switch.
 */
#include "core/render/device_color.hpp"

#include <QColorTransform>
#include <QPaintDevice>

namespace omrel::DeviceColor {

namespace {

const QColorSpace& srgb()
{
    static const QColorSpace space(QColorSpace::SRgb);
    return space;
}

bool isSrgb(const QColorSpace& space)
{
    return !space.isValid() || space == srgb();
}

} // namespace

QColorSpace of(const QImage& image)
{
    const QColorSpace space = image.colorSpace();
    return space.isValid() ? space : srgb();
}

QColorSpace of(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    // The cast below is valid only for a device that really is a QImage.
    if (device && device->devType() == QInternal::Image)
        return of(*static_cast<const QImage*>(device));
    return srgb();
}

RGBA in(const QColorSpace& space, const RGBA& color)
{
    if (isSrgb(space))
        return color;
    // Making a transformation builds tables; a render paints many colours into one space.
    thread_local QColorSpace lastSpace;
    thread_local QColorTransform lastTransform;
    if (!(lastSpace == space)) {
        lastTransform = srgb().transformationToColorSpace(space);
        lastSpace = space;
    }
    const QColor mapped = lastTransform.map(color.toQColor());
    return {mapped.redF(), mapped.greenF(), mapped.blueF(), color.a};
}

RGBA on(const QPainter& painter, const RGBA& color)
{
    return in(of(painter), color);
}

QImage converted(const QImage& image, const QColorSpace& space)
{
    const QColorSpace from = of(image);
    const QColorSpace to = space.isValid() ? space : srgb();
    if (from == to)
        return image;
    QImage copy = image;
    // An untagged image must be tagged first, since Qt converts only from a valid space.
    copy.setColorSpace(from);
    copy.convertToColorSpace(to);
    return copy;
}

} // namespace omrel::DeviceColor
