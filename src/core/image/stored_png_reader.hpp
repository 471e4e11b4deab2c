#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace omrel::StoredPngReader {

// Reads PNGs whose image data is not compressed at all, as the screenshot command writes them,
// many times quicker than Qt's decoder: the pixels are copied straight into the image, in
// strips on all cores (WorkPool).
//
// Only this exact form is taken: eight bits a channel, RGB or RGBA, not interlaced, sides of at
// most 65535 pixels; IHDR, then at most a pHYs in metres, the IDAT chunks, IEND at the very
// end, and nothing else (so no colour profile, gamma, transparency or text that Qt would
// honour); a zlib stream of stored blocks only, holding every row exactly with filter type
// None. Every chunk's CRC and the stream's Adler-32 are checked. Anything else, and any file
// that does not check out, gives none, for Qt's decoder to make of it what it makes: what
// this reader does decode is what Qt would have made of it, pixel for pixel, in the same
// format (RGB32 or ARGB32) with the same resolution and no colour space.

// `size` bytes at `offset` into `out`: all of them, or false. Called from several threads at
// once.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, void* out)>;

// The image of a file or buffer of `size` bytes read through `readAt`; none when it is not in
// the form above, records more than SourceImage::maxPixels pixels, does not check out, or the
// image's memory cannot be had.
std::optional<QImage> read(std::uint64_t size, const ReadAt& readAt);

} // namespace omrel::StoredPngReader
