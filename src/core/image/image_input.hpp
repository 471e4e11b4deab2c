#pragma once

#include "core/image/image_header.hpp"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QImageReader>

#include <cstdint>
#include <expected>
#include <memory>

namespace omrel::ImageInput {

// Opening image files and data for decoding, the same way for screenshots and pictures.

// The most memory one decoded image may take: the largest image opened (SourceImage's
// maxPixels) at 16 bits per channel.
constexpr std::int64_t maxDecodedBytes = std::int64_t{268'435'456} * 8;

// Qt's name of the raster format the device's bytes are in; empty when they are in none.
// Decided by the content alone, whatever a file's name says, and only among bitmap formats:
// a format that can pull in other files (SVG) is never chosen, whichever plugins are
// installed.
QByteArray rasterFormat(QIODevice& device);

enum class Failure { unreadable, tooLarge };

// A device ready to decode, with what it records about itself.
struct Source {
    std::unique_ptr<QImageReader> reader; // on the device, for its raster format only
    ImageHeader header;
    // Width × height as recorded: the larger of our own reading and Qt's; 0 when unknown.
    std::int64_t recordedPixels = 0;
    // What the decoder makes of one pixel; 0 when it does not say.
    int bitsPerPixel = 0;
};

// Refuses, before anything is decoded, what is no raster image (unreadable) and what records
// more than SourceImage::maxPixels pixels or would decode to more than maxDecodedBytes
// (tooLarge). Rotated images are not turned upright unless the caller asks the reader to.
std::expected<Source, Failure> open(QIODevice& device);

// Decodes with the decoder allowed no image larger than the source recorded (at the widest
// pixels a decoder makes, so an honest file always fits): a file holding more than it says,
// such as an icon whose directory records 16 × 16 around a huge PNG, is refused before that
// memory is taken. Null when decoding fails or is refused. Decodes one image at a time,
// program-wide, because the bound is Qt's global allocation limit.
QImage read(Source& source);

} // namespace omrel::ImageInput
