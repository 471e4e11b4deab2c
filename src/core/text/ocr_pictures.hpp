#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

namespace omrel::OcrPictures {

// Finds what on a screenshot is not text, so that nothing is read into it: photographs, static
// and other textures, charts, large icons and avatars. The engine reads letters into all of
// them, and the specks of a texture would pass for the page's small letters.

// The background of each square tile of a page, as page preparation measures it.
struct Tiles {
    int shift = 4; // tiles are 1 << shift pixels square
    int columns = 0;
    int rows = 0;
    std::vector<int> levels;       // of the background, row by row
    std::vector<uint8_t> textured; // 1 where no level is shared by most of the tile's pixels

    int level(int x, int y) const
    {
        return levels[static_cast<size_t>((y >> shift) * columns + (x >> shift))];
    }
};

// Where the textures of a grey page lie: runs of textured tiles too large for the odd tile a
// letter crosses, with the pixels around them that stand out from their background. Row by
// row, one byte per pixel, 1 within a texture.
std::vector<uint8_t> textures(const QImage& grey, const Tiles& tiles);

// A connected piece of ink of a prepared page (dark on white).
struct Component {
    QRect box;
    int ink = 0; // pixels
};

// The connected pieces of ink darker than `inkBelow` of a prepared page (Format_Grayscale8),
// 8-connected. A page with more than `maxRuns` runs of ink is measured only that far.
std::vector<Component> components(const QImage& grey, uchar inkBelow, size_t maxRuns);

// The pieces of a prepared page that hold text, of `pieces`: those whose ink is mostly
// letters of about the page's x-height, rather than specks (the lit windows of a photograph at
// night), solid blocks, or lines and curves (what is left of a chart). `components` are the
// page's, sorted by their top.
std::vector<QRect> textPieces(const std::vector<QRect>& pieces,
                              const std::vector<Component>& components, double xHeight);

} // namespace omrel::OcrPictures
