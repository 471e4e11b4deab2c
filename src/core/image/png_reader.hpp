#pragma once

#include "core/image/stored_png_reader.hpp"

#include <QIODevice>
#include <QImage>

#include <cstdint>
#include <optional>

namespace omrel::PngReader {

// Reads the compressed PNGs people open (screenshots from other programs, exported pictures)
// several times quicker than Qt's decoder: the image data inflated in one go (libdeflate), then
// the rows' filters undone and the pixels made on all cores (WorkPool), in columns where no row
// looks further than the row above, else in the runs of rows that each start afresh.
//
// Taken: eight bits a sample, grey, RGB, palette, grey with alpha or RGBA, not interlaced, with
// at most a palette, transparency, a resolution, text (tEXt, zTXt, iTXt), the sRGB mark with the
// gAMA and cHRM values that go with it, tIME, bKGD and chunks no decoder knows; each of them
// where the format puts it, once. Every chunk's CRC and the stream's Adler-32 are checked, and
// the stream must hold exactly the rows. Anything else (interlaced, 16 bits, a colour profile or
// any other colour chunk, offsets, damage of any kind, bytes after IEND) gives none, for Qt's
// decoder to make of it what it makes: what this reader does decode is what Qt would have made
// of it, in the same format (Grayscale8, Indexed8 with the same colour table, RGB32 or ARGB32),
// pixel for pixel, with the same resolution, colour space and text.
//
// One kind of file is read where Qt's decoder (zlib) would refuse it: image data that checks out
// but uses codes of the deflate format that no compressor writes (the two unused length and
// distance codes, an empty distance code, a one-symbol code-length code), which libdeflate
// accepts.

using ReadAt = StoredPngReader::ReadAt;

// The image of a file or buffer of `size` bytes read through `readAt`; none when it is not in
// the form above, records more than SourceImage::maxPixels pixels or more than 256 MiB of rows,
// does not check out, or the memory cannot be had.
std::optional<QImage> read(std::uint64_t size, const ReadAt& readAt);

// What Qt's image reader adds to any image it reads from a file: a name ending in "@2x" to
// "@9x" before its extension gives the image that device pixel ratio. Nothing for a device that
// is no file.
void takeRatioFromName(QImage& image, const QIODevice& device);

} // namespace omrel::PngReader
