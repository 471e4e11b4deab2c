#pragma once

#include <QIODevice>

#include <cstdint>
#include <optional>

namespace omrel {

// What an image file records about itself before its pixels, read from the bytes directly:
// Qt's decoders refuse very large sizes without reporting them and ignore some resolutions.
struct ImageHeader {
    // Width × height as recorded: a PNG's IHDR, a JPEG's frame header, a TIFF's first image,
    // a WebP's canvas or image header, the largest image of an icon (by its directory or by
    // the PNG or bitmap it holds, whichever is larger).
    std::optional<std::int64_t> pixelCount;
    // Dots per inch: a PNG's pHYs chunk, a JPEG's JFIF density (else its Exif XResolution), a
    // TIFF's XResolution, a WebP's Exif XResolution; none when there is none or it states no
    // unit.
    std::optional<double> horizontalDpi;
};

// Reads the device at random, in large blocks and never more than a few megabytes in all
// (what lies beyond is taken as not recorded); its position afterwards is undefined. Formats
// other than PNG, JPEG, TIFF, WebP and icons give an empty header.
ImageHeader readImageHeader(QIODevice& device);

} // namespace omrel
