#pragma once

#include <QImage>
#include <QSize>

namespace omrel::ImageMemory {

// A premultiplied ARGB32 image with every pixel transparent; null when it cannot be made.
//
// Memory fresh from the system is costly to touch for the first time, one fault for every
// small page, and a whole export is thousands of them. Large images therefore get a mapping of
// their own that the system may back with large pages: it arrives cleared, needs no pass of
// its own, and goes back to the system as soon as the last copy of the image is gone.
QImage transparent(QSize size);

// Has the system back every page of `bytes` bytes at `begin` now, in strips on the work pool,
// leaving what they hold as it is. Fresh memory costs a fault a page when first touched: the
// faults of a buffer about to be painted are then taken on all cores at once, and not one by
// one by whoever paints first. Nothing else may use the bytes meanwhile.
void touchPages(uchar* begin, qsizetype bytes);

// Whether no pixel of a 32-bit image lets anything through (an image without an alpha
// channel always).
bool everyPixelOpaque(const QImage& image);

} // namespace omrel::ImageMemory
