#pragma once

#include "core/text/ocr_pictures.hpp"

#include <QImage>

#include <optional>
#include <vector>

namespace omrel::OcrImage {

// Turns any image into what the recognition engine reads best: one grey channel, dark text
// on white everywhere, and the factor that brings its text to a size the engine reads well.
// Screenshots mix light and dark panels and carry text anywhere from 9 to 40 pixels tall,
// while the engine reads dark text on white of one moderate size best.

// The engine's line recogniser reads lines brought to 36 pixels, in which lower-case letters
// are about 12 pixels tall. Smaller text it would enlarge itself, blurring it (at 8 pixels it
// confuses "ë" and "é", "." and ","), so it is enlarged here with a better filter; larger text
// is reduced, as the engine's work before the recogniser grows with the pixels it reads.
inline constexpr double smallestXHeight = 12;
inline constexpr double largestXHeight = 16;

// Luminance in one byte per pixel, transparency flattened onto white.
QImage flattenedGrey(const QImage& image);

// Turns every part of `grey` (Format_Grayscale8) into dark text on white: each background becomes
// white, and where the text is lighter than its background (a dark panel, a coloured button) the
// part is inverted first. Backgrounds and polarity are judged in small tiles.
void normalize(QImage& grey);

// The height of the most common small letters of the text in a normalised grey image, in
// pixels; none when the image holds too little that looks like text.
std::optional<double> typicalXHeight(const QImage& grey);

// The factor text of this x-height in an image this size is to be scaled by.
double scaleFor(std::optional<double> xHeight, QSize size);

// `size` times `scale`, rounded, at least one pixel.
QSize scaled(QSize size, double scale);

struct Prepared {
    QImage grey;          // Format_Grayscale8
    double scale = 1;     // grey size over source size; below 1 only for huge images
    double xHeight = 0;   // of the typical text in `grey`, in its pixels; 0 when unknown
    double textScale = 1; // what parts of `grey` are to be scaled by before they are read
    std::vector<OcrPictures::Component> ink; // of `grey`, by their tops
};

// All of the above, with the pictures of the image (photographs, textures, charts, avatars)
// left out. A null image gives a null result.
Prepared prepared(const QImage& image);

} // namespace omrel::OcrImage
