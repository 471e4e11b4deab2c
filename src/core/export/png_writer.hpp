#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace omrel::PngWriter {

// A standard PNG of the image, written for speed: every row filtered with the row above it
// (which suits screenshots, gradients and shadows), deflated at a low level, in strips on all
// cores (WorkPool) that join into one zlib stream. Many times quicker than Qt's writer with
// all its filter trials, and hardly larger. The bytes do not depend on how many threads ran.
//
// Eight bits a channel; RGB when every pixel is opaque (an RGB32 image is taken at its word,
// anything else is looked through), else RGBA unpremultiplied by Qt's own conversion, so that
// Qt reads back what its writer would have given. Records `dotsPerMeter` in pHYs both ways and the
// image's colour space, when valid, as an ICC profile; nothing else (no text). None when the image
// is null or the encoding fails.
//
// `Compression::none` stores the rows as they are, unfiltered: a file several times larger,
// but quicker to write and to read than any compressed one, for pictures handed over once and
// deleted (a screen capture on its way to the program).
enum class Compression { standard, none };
std::optional<QByteArray> encode(const QImage& image, int dotsPerMeter,
                                 Compression compression = Compression::standard);

} // namespace omrel::PngWriter
