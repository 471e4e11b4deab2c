#pragma once

#include <QImage>

#include <optional>

namespace omrel::OcrImage {

// Turns any image into what the recognition engine reads best: one grey channel, dark text
// on white everywhere, at a size where lower-case letters are about `targetXHeight` pixels
// tall. Screenshots mix light and dark panels and carry text anywhere from 9 to 40 pixels
// tall, while the engine reads dark text on white of one moderate size best.

// Lower-case letters at least this many pixels tall are recognised reliably; smaller text is
// enlarged to it.
inline constexpr double smallestXHeight = 7;
// Text larger than this is reduced to it: the engine's work grows with the pixels it reads,
// not with what they say.
inline constexpr double largestXHeight = 10;

// Luminance in one byte per pixel, transparency flattened onto white.
QImage flattenedGrey(const QImage& image);

// Turns every part of `grey` (Format_Grayscale8) into dark text on white: each background becomes
// white, and where the text is lighter than its background (a dark panel, a coloured button) the
// part is inverted first. Backgrounds and polarity are judged in small tiles.
void normalize(QImage& grey);

// The height of the most common small letters of the text in a normalised grey image, in
// pixels; none when the image holds too little that looks like text.
std::optional<double> typicalXHeight(const QImage& grey);

// The factor `prepared` scales an image with text of this x-height by.
double scaleFor(std::optional<double> xHeight, QSize size);

struct Prepared {
    QImage grey;      // Format_Grayscale8
    double scale = 1;   // grey size over source size
    double xHeight = 0; // of the typical text in `grey`, in its pixels; 0 when unknown
};

// All of the above. A null image gives a null result.
Prepared prepared(const QImage& image);

} // namespace omrel::OcrImage
