#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

namespace omrel::OcrRegions {

// The flat regions of a screenshot: panels, cards, buttons, bubbles, badges, bars of a chart,
// avatars. Found pixel by pixel, as runs of one colour joined from row to row, they tell what
// the coarse tiles of page preparation cannot: the background of a badge smaller than a tile,
// and where one region ends and the next begins.

// A region large enough to be a background.
struct Region {
    QRect box;
    int level = 0;      // its grey level
    int64_t area = 0;   // its own pixels
    int64_t filled = 0; // its pixels and those between them on each row: its outline filled
};

// Refines `normalised`, the tiles' version of `grey` (dark text on white, same size): every
// pixel of a flat region becomes white (but for the strokes of bold letters, which are flat too); the pixels between two pixels of one region on a row
// (text on a panel, a count on a badge) are mapped against that region's own level, as dark
// or light text as they are; and the blur along the edge between two regions becomes white.
// Pixels where `masked` is 1 (row by row, or empty for none) are left alone. Returns the
// regions found.
std::vector<Region> refine(const QImage& grey, QImage& normalised,
                           const std::vector<uint8_t>& masked);

// Whether `region` is a disc at least `diameter` pixels across: an avatar, a round button.
bool isDisc(const Region& region, double diameter);

} // namespace omrel::OcrRegions
