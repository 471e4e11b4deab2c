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

// Whether no pixel of a 32-bit image lets anything through (an image without an alpha
// channel always).
bool everyPixelOpaque(const QImage& image);

} // namespace omrel::ImageMemory
