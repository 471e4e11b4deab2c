#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace omrel::JpegWriter {

// A baseline JPEG of the image at `quality` (0…1, as libjpeg's 1…100) with every colour
// channel at full resolution (4:4:4): screenshots are text and thin coloured lines, which
// halved colour would fringe. The rows are compressed in strips on all cores (WorkPool),
// joined by restart markers into one image; the bytes do not depend on how many threads ran.
//
// Opaque pixels are written as they are; a pixel with alpha shows its premultiplied colour
// (as over black). Records `dotsPerMeter` as a JFIF density in dots per inch and the image's
// colour space, when valid, as an ICC profile; nothing else. None when the image is null, a
// side exceeds 65500 pixels or the encoding fails.
std::optional<QByteArray> encode(const QImage& image, int dotsPerMeter, double quality);

} // namespace omrel::JpegWriter
