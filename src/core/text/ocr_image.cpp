#include "core/text/ocr_image.hpp"

#include "core/base/work_pool.hpp"
#include "core/text/grey_resample.hpp"
#include "core/text/ocr_pictures.hpp"
#include "core/text/ocr_regions.hpp"
#include "core/text/ocr_rules.hpp"
#include "core/text/pixel_runs.hpp"

#include <QRect>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <numeric>
#include <vector>

namespace omrel::OcrImage {

namespace {

// Small enough that a tile rarely spans two panels, large enough that the background
// outnumbers the ink in it for text up to about 40 pixels.
constexpr int tileShift = 4;
constexpr int tileSize = 1 << tileShift;

// Ink differs from its background by at least this much.
constexpr int inkContrast = 48;

// The passes over the page go row by row, in bands of at least this many rows (or rows of
// tiles) side by side.
constexpr int bandRows = 32;
constexpr int bandTileRows = bandRows / tileSize;

// A disc this many x-heights across is a picture (an avatar, a round button), not a badge
// that holds a count.
constexpr double discDiameter = 3.6;

// The pixels of ink a tile needs before it can tell dark text from light.
constexpr int enoughInk = 6;

// Whether the `tileSize` pixels from `pixels` on all have one value.
bool isFlat(const uchar* pixels)
{
    static_assert(tileSize == 16);
    uint64_t first = 0;
    uint64_t second = 0;
    std::memcpy(&first, pixels, 8);
    std::memcpy(&second, pixels + 8, 8);
    const uint64_t same = 0x0101010101010101ull * pixels[0];
    return first == same && second == same;
}

struct Tile {
    int level = -1;        // of the background; -1 while unknown
    int inverted = -1;     // 1 for light text on a darker ground, 0 for dark text; -1 while unknown
    bool textured = false; // no level is shared by most of its pixels
};

// The background of every tile and whether its text is lighter or darker than that. The
// background is the level most of the tile's pixels share; a tile without one (a glyph, a
// photograph, a gradient) takes that of the nearest tile that has one, and a tile with too
// little ink to tell takes the polarity of the nearest one on the same background that can.
class Tiles {
public:
    explicit Tiles(const QImage& grey)
        : columns((grey.width() + tileSize - 1) >> tileShift),
          rows((grey.height() + tileSize - 1) >> tileShift),
          m_tiles(static_cast<size_t>(columns) * static_cast<size_t>(rows))
    {
        measureLevels(grey);
        if (!anyBackground)
            return;
        spread([](const Tile& t) { return t.level >= 0; },
               [](Tile& to, const Tile& from) { to.level = from.level; },
               [](const Tile&, const Tile&) { return true; });
        measureInk(grey);
        // Polarity spreads only between tiles of about the same background; a tile out of
        // reach of any text is dark-on-light when its background is light.
        spread([](const Tile& t) { return t.inverted >= 0; },
               [](Tile& to, const Tile& from) { to.inverted = from.inverted; },
               [](const Tile& a, const Tile& b) {
                   return std::abs(a.level - b.level) <= inkContrast;
               });
        for (Tile& tile : m_tiles)
            if (tile.inverted < 0)
                tile.inverted = tile.level < 128;
    }

    Tile& at(int column, int row)
    {
        return m_tiles[static_cast<size_t>(row) * static_cast<size_t>(columns) +
                       static_cast<size_t>(column)];
    }

    OcrPictures::Tiles levels() const
    {
        OcrPictures::Tiles out{tileShift, columns, rows, {}, {}};
        out.levels.reserve(m_tiles.size());
        out.textured.reserve(m_tiles.size());
        for (const Tile& tile : m_tiles) {
            out.levels.push_back(tile.level);
            out.textured.push_back(tile.textured ? 1 : 0);
        }
        return out;
    }

    const int columns;
    const int rows;
    bool anyBackground = false;

private:
    void measureLevels(const QImage& grey)
    {
        // The commonest of 32 bands of 8 levels decides, so that noise does not split a
        // background; its level is then the commonest single value in that band. A tile has at
        // most 256 pixels, so 16-bit counts do.
        constexpr int bandShift = 3;
        constexpr int bands = 256 >> bandShift;
        const int width = grey.width();
        const int height = grey.height();
        WorkPool::forEachBand(rows, bandTileRows, [&](int firstRow, int endRow) {
            std::vector<uint16_t> counts(static_cast<size_t>(columns) * 256);
            for (int row = firstRow; row < endRow; ++row) {
                std::fill(counts.begin(), counts.end(), 0);
                const int top = row << tileShift;
                const int bottom = std::min(top + tileSize, height);
                for (int y = top; y < bottom; ++y) {
                    const uchar* line = grey.constScanLine(y);
                    int x = 0;
                    // Flat stretches are most of a screenshot; counting them pixel by pixel would
                    // make every addition wait for the one before.
                    for (; x + tileSize <= width; x += tileSize) {
                        uint16_t* histogram =
                            counts.data() + (static_cast<size_t>(x >> tileShift) << 8);
                        if (isFlat(line + x)) {
                            histogram[line[x]] += tileSize;
                            continue;
                        }
                        for (int i = x; i < x + tileSize; ++i)
                            ++histogram[line[i]];
                    }
                    for (; x < width; ++x)
                        ++counts[static_cast<size_t>(((x >> tileShift) << 8) + line[x])];
                }
                for (int column = 0; column < columns; ++column) {
                    const uint16_t* histogram = counts.data() + (static_cast<size_t>(column) << 8);
                    int bestBand = 0;
                    int bestCount = -1;
                    for (int band = 0; band < bands; ++band) {
                        const uint16_t* first = histogram + (band << bandShift);
                        const int count = std::accumulate(first, first + (1 << bandShift), 0);
                        if (count > bestCount) {
                            bestBand = band;
                            bestCount = count;
                        }
                    }
                    const int tileWidth = std::min(tileSize, width - (column << tileShift));
                    if (2 * bestCount < tileWidth * (bottom - top)) {
                        at(column, row).textured = true;
                        continue;
                    }
                    const uint16_t* first = histogram + (bestBand << bandShift);
                    at(column, row).level = static_cast<int>(
                        std::max_element(first, first + (1 << bandShift)) - histogram);
                }
            }
        });
        anyBackground = std::any_of(m_tiles.begin(), m_tiles.end(),
                                    [](const Tile& tile) { return tile.level >= 0; });
    }

    void measureInk(const QImage& grey)
    {
        const int width = grey.width();
        const int height = grey.height();
        WorkPool::forEachBand(rows, bandTileRows, [&](int firstRow, int endRow) {
            for (int row = firstRow; row < endRow; ++row) {
                const int top = row << tileShift;
                const int bottom = std::min(top + tileSize, height);
                for (int column = 0; column < columns; ++column) {
                    const int level = at(column, row).level;
                    const int left = column << tileShift;
                    const int right = std::min(left + tileSize, width);
                    int dark = 0;
                    int light = 0;
                    for (int y = top; y < bottom; ++y) {
                        const uchar* line = grey.constScanLine(y);
                        if (right - left == tileSize && isFlat(line + left) &&
                            std::abs(line[left] - level) <= inkContrast)
                            continue;
                        for (int x = left; x < right; ++x) {
                            dark += line[x] < level - inkContrast;
                            light += line[x] > level + inkContrast;
                        }
                    }
                    if (dark + light >= enoughInk)
                        at(column, row).inverted = light > dark;
                }
            }
        });
    }

    // Breadth first from every tile that knows, so each one that does not learns from a
    // nearest one.
    template <class Knows, class Learn, class Related>
    void spread(Knows knows, Learn learn, Related related)
    {
        std::deque<std::pair<int, int>> queue;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                if (knows(at(column, row)))
                    queue.emplace_back(column, row);
        while (!queue.empty()) {
            const auto [column, row] = queue.front();
            queue.pop_front();
            const std::pair<int, int> neighbours[] = {
                {column + 1, row}, {column - 1, row}, {column, row + 1}, {column, row - 1}};
            for (const auto& [c, r] : neighbours) {
                if (c < 0 || r < 0 || c >= columns || r >= rows || knows(at(c, r)) ||
                    !related(at(c, r), at(column, row)))
                    continue;
                learn(at(c, r), at(column, row));
                queue.emplace_back(c, r);
            }
        }
    }

    std::vector<Tile> m_tiles;
};

// Maps a pixel of a tile with this background to dark text on white.
struct Mapping {
    const uchar* table; // level → level, background to 255
    bool inverted;
};

Mapping mappingFor(const Tile& tile)
{
    // One table per background level: v · 255 / background, saturating.
    static const std::vector<uchar> tables = [] {
        std::vector<uchar> t(256 * 256);
        for (int background = 0; background < 256; ++background)
            for (int v = 0; v < 256; ++v)
                t[static_cast<size_t>(background * 256 + v)] = static_cast<uchar>(std::min(
                    255, (v * 255 + std::max(background, 1) / 2) / std::max(background, 1)));
        return t;
    }();
    const int background = tile.inverted ? 255 - tile.level : tile.level;
    return {tables.data() + static_cast<size_t>(background) * 256, tile.inverted == 1};
}

void apply(uchar* bits, qsizetype stride, const QRect& rect, Mapping mapping)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        uchar* line = bits + y * stride;
        if (mapping.inverted)
            for (int x = rect.left(); x <= rect.right(); ++x)
                line[x] = mapping.table[255 - line[x]];
        else
            for (int x = rect.left(); x <= rect.right(); ++x)
                line[x] = mapping.table[line[x]];
    }
}

// Each tile mapped by its own background and polarity. Where two backgrounds meet inside a
// tile, the regions found pixel by pixel then put things right.
void normalize(QImage& grey, Tiles& tiles)
{
    if (!tiles.anyBackground) {
        // No flat background anywhere (a photograph): judge the image as a whole.
        uint64_t sum = 0;
        for (int y = 0; y < grey.height(); ++y) {
            const uchar* line = grey.constScanLine(y);
            sum = std::accumulate(line, line + grey.width(), sum);
        }
        const auto pixels =
            static_cast<uint64_t>(grey.width()) * static_cast<uint64_t>(grey.height());
        if (2 * sum < 255 * pixels)
            grey.invertPixels();
        return;
    }
    const int width = grey.width();
    const int height = grey.height();
    uchar* const bits = grey.bits(); // detached here, not by each band
    const qsizetype stride = grey.bytesPerLine();
    WorkPool::forEachBand(tiles.rows, bandTileRows, [&](int firstRow, int endRow) {
        for (int row = firstRow; row < endRow; ++row) {
            const int top = row << tileShift;
            const int bottom = std::min(top + tileSize, height);
            for (int column = 0; column < tiles.columns; ++column) {
                const int left = column << tileShift;
                const int right = std::min(left + tileSize, width);
                apply(bits, stride, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)),
                      mappingFor(tiles.at(column, row)));
            }
        }
    });
}

} // namespace

namespace {

// A noisy photograph can hold millions of runs; the rows read until then tell enough.
constexpr size_t maxRuns = 2'000'000;

std::optional<double> xHeightOf(const std::vector<OcrPictures::Component>& found)
{
    // Letters without ascenders or descenders are about as wide as they are tall, from an
    // "r" to a "w"; stems, rules, dots and most icons fall outside, and so do solid blocks
    // (the lit windows of a photograph at night): a letter leaves room between its strokes.
    std::vector<int> heights;
    for (const OcrPictures::Component& component : found) {
        const int w = component.box.width();
        const int h = component.box.height();
        if (h >= 3 && h <= 400 && 20 * w >= 7 * h && w <= 2 * h && 10 * component.ink < 9 * w * h)
            heights.push_back(h);
    }
    constexpr size_t enoughLetters = 12;
    if (heights.size() < enoughLetters)
        return std::nullopt;
    // The lower quarter: x-height letters are most letters of a line, and smaller text than
    // the rest still decides once it is a fair share of the image.
    const auto quarter = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 4);
    std::nth_element(heights.begin(), quarter, heights.end());
    return *quarter;
}

std::vector<OcrPictures::Component> inkOf(const QImage& grey)
{
    return OcrPictures::components(grey, 255 - inkContrast, maxRuns);
}

} // namespace

std::optional<double> typicalXHeight(const QImage& grey)
{
    if (grey.format() != QImage::Format_Grayscale8)
        return std::nullopt;
    return xHeightOf(inkOf(grey));
}

QSize scaled(QSize size, double scale)
{
    return {std::max(1, static_cast<int>(std::lround(size.width() * scale))),
            std::max(1, static_cast<int>(std::lround(size.height() * scale)))};
}

namespace {

// The largest factor that keeps the engine's working image within what it handles in
// reasonable time and memory.
double largestScale(QSize size)
{
    constexpr double maxPixels = 40e6;
    constexpr double maxSide = 16000;
    const double area = static_cast<double>(size.width()) * size.height();
    const int side = std::max(size.width(), size.height());
    if (area <= 0 || side <= 0)
        return 1;
    return std::min(std::sqrt(maxPixels / area), maxSide / side);
}

} // namespace

QImage flattenedGrey(const QImage& image)
{
    if (image.isNull())
        return {};
    if (image.format() == QImage::Format_Grayscale8)
        return image.copy();
    // Colour over white is colour · alpha + white · (1 − alpha): with premultiplied colour
    // one addition, and as luminance is linear, it can be added after weighing the channels.
    const QImage source =
        image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32 ||
                image.format() == QImage::Format_ARGB32_Premultiplied
            ? image
            : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
    const bool premultiplied = source.format() != QImage::Format_ARGB32;
    QImage grey(source.size(), QImage::Format_Grayscale8);
    if (source.isNull() || grey.isNull())
        return {};
    const int width = source.width();
    uchar* const bits = grey.bits(); // detached here, not by each band
    const qsizetype stride = grey.bytesPerLine();
    const auto flattened = [premultiplied](QRgb pixel) {
        const int alpha = qAlpha(pixel);
        int luma = (qRed(pixel) * 77 + qGreen(pixel) * 150 + qBlue(pixel) * 29 + 128) >> 8;
        if (alpha == 255)
            return static_cast<uchar>(luma);
        if (!premultiplied) {
            const int product = luma * alpha + 128; // luma · alpha / 255, rounded
            luma = (product + (product >> 8)) >> 8;
        }
        return static_cast<uchar>(std::min(255, luma + 255 - alpha));
    };
    WorkPool::forEachBand(source.height(), bandRows, [&](int first, int end) {
        // Four pixels at a time where all are opaque, as most of a screenshot is.
        using Pixels = quint32 __attribute__((vector_size(16)));
        for (int y = first; y < end; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            uchar* out = bits + y * stride;
            int x = 0;
            for (; x + 4 <= width; x += 4) {
                Pixels pixels;
                std::memcpy(&pixels, in + x, sizeof pixels);
                if (!PixelRuns::allLanes((pixels >> 24) == 255)) {
                    for (int i = 0; i < 4; ++i)
                        out[x + i] = flattened(in[x + i]);
                    continue;
                }
                const Pixels luma = (((pixels >> 16) & 255) * 77 + ((pixels >> 8) & 255) * 150 +
                                     (pixels & 255) * 29 + 128) >>
                                    8;
                for (int i = 0; i < 4; ++i)
                    out[x + i] = static_cast<uchar>(luma[i]);
            }
            for (; x < width; ++x)
                out[x] = flattened(in[x]);
        }
    });
    return grey;
}

void normalize(QImage& grey)
{
    if (grey.format() != QImage::Format_Grayscale8)
        return;
    Tiles tiles(grey);
    const QImage original = grey.copy();
    normalize(grey, tiles);
    OcrRegions::refine(original, grey, {});
}

double scaleFor(std::optional<double> xHeight, QSize size)
{
    double scale = 1;
    if (xHeight && *xHeight > 0) {
        if (*xHeight < smallestXHeight)
            scale = std::min(smallestXHeight / *xHeight, 4.0);
        else if (*xHeight > largestXHeight)
            scale = largestXHeight / *xHeight;
    }
    // A few percent either way is not worth a resampling.
    if (std::abs(scale - 1) < 0.1)
        scale = 1;
    return std::min(scale, largestScale(size));
}

Prepared prepared(const QImage& image)
{
    QImage grey = flattenedGrey(image);
    if (grey.isNull())
        return {};
    // An image the engine could not take whole is reduced first, which also bounds the work
    // of measuring its text.
    double scale = std::min(1.0, largestScale(grey.size()));
    if (scale < 1)
        grey = resampledGrey(grey, scaled(grey.size(), scale));
    if (grey.isNull())
        return {};
    Tiles tiles(grey);
    // Textures are found on the page as it is, and left out once it is normalised.
    const std::vector<uint8_t> textures =
        tiles.anyBackground ? OcrPictures::textures(grey, tiles.levels()) : std::vector<uint8_t>();
    QImage normalised = grey.copy();
    if (normalised.isNull())
        return {};
    normalize(normalised, tiles);
    const std::vector<OcrRegions::Region> regions = OcrRegions::refine(grey, normalised, textures);
    grey = QImage();
    if (!textures.empty()) {
        const int width = normalised.width();
        uchar* const bits = normalised.bits(); // detached here, not by each band
        const qsizetype stride = normalised.bytesPerLine();
        WorkPool::forEachBand(normalised.height(), bandRows, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                uchar* line = bits + y * stride;
                const uint8_t* masked = textures.data() + static_cast<size_t>(y) * width;
                for (int x = 0; x < width; ++x)
                    if (masked[x])
                        line[x] = 255;
            }
        });
    }
    std::vector<OcrPictures::Component> ink = inkOf(normalised);
    std::optional<double> xHeight = xHeightOf(ink);
    // Avatars and round buttons: discs well above the size of a line of text, whatever their
    // letters say.
    if (xHeight) {
        bool any = false;
        for (const OcrRegions::Region& region : regions)
            if (OcrRegions::isDisc(region, discDiameter * *xHeight)) {
                const QRect box = region.box.adjusted(-1, -1, 1, 1) & normalised.rect();
                for (int y = box.top(); y <= box.bottom(); ++y)
                    std::fill_n(normalised.scanLine(y) + box.left(), box.width(), uchar{255});
                any = true;
            }
        if (any) {
            ink = inkOf(normalised);
            xHeight = xHeightOf(ink);
        }
    }
    // The lines of frames and boxes, which would hold their contents together as one piece.
    if (xHeight && OcrRules::remove(normalised, *xHeight))
        ink = inkOf(normalised);
    std::sort(ink.begin(), ink.end(),
              [](const OcrPictures::Component& a, const OcrPictures::Component& b) {
                  return a.box.top() < b.box.top();
              });
    const double factor = scaleFor(xHeight, normalised.size());
    return {std::move(normalised), scale, xHeight.value_or(0.0), factor, std::move(ink)};
}

} // namespace omrel::OcrImage
