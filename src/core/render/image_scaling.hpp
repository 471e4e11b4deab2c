#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <mutex>
#include <vector>

namespace omrel::ImageScaling {

// Shrinking an image with bilinear filtering, as QPainter does, takes two pixels out of every
// few and skips the rest: thin lines flicker and fine patterns turn into moiré. Shown smaller
// than its own size, an image is instead averaged onto the device's pixels here: each pixel
// the mean of the part of the image it covers, exactly where the image lands, edges included.

// One step of halving: each pixel the mean of a 2 × 2 block, an odd last row or column
// averaged with itself. The image must be RGB32 or ARGB32 premultiplied; the result has the
// same format and colour space. Null when it cannot be made.
QImage halved(const QImage& image);

// An image with its halvings, each made when first needed and then kept, so that an image
// shown small again and again (the editor's screenshot on its canvas) is averaged down from the
// nearest halving instead of from all of its pixels. Safe to share between threads.
class Reductions {
public:
    explicit Reductions(QImage image);

    const QImage& image() const { return m_image; }
    // The smallest of the image and its halvings that is still at least twice `size` on
    // neither side: the one to average down from. Null when a halving cannot be made.
    QImage levelFor(QSizeF size) const;

private:
    QImage m_image;
    mutable std::mutex m_mutex;
    mutable std::vector<QImage> m_halvings;
};

struct Placed {
    QImage image;  // ARGB32 premultiplied, in the source's colour space
    QPoint origin; // its top-left corner in device pixels
};

// The image laid over `target` (in device pixels, any fractional position and size no larger
// than the image's own), as the device pixels inside `visible` see it: every pixel the
// area-weighted mean of the image over it, pixels the edges cross only partly covered. Drawn
// unscaled at `origin` it shows the image in place. A null image when nothing is visible or
// memory runs out.
// The rows are averaged in strips on the work pool.
Placed averagedOnto(const QImage& image, const QRectF& target, const QRect& visible);
Placed averagedOnto(const Reductions& reductions, const QRectF& target, const QRect& visible);

// The same pixels written straight into `destination` (RGB32 or ARGB32 premultiplied, its pixels
// the device's), over what was there, inside `area` only: without an image of their own, where
// nothing needs to be blended. False, with nothing written, when the area does not lie inside
// the pixels the target covers on the destination, the destination has another format, or a
// halving cannot be made.
bool averagedInto(const Reductions& reductions, const QRectF& target, QImage& destination,
                  const QRect& area);

} // namespace omrel::ImageScaling
