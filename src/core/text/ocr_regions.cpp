#include "core/text/ocr_regions.hpp"

#include "core/base/work_pool.hpp"
#include "core/text/pixel_runs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace omrel::OcrRegions {

namespace {

// A flat run holds pixels within this much of its first; the regions of a gradient are joined
// from runs this much apart.
constexpr int runTolerance = 2;
constexpr int joinTolerance = 3;
constexpr int shortestRun = 2;

// A region is a background when a square this many times the stroke width of the page's text
// fits in it (and at least this many pixels): letters, however bold, and the lines of a frame
// are thinner; a badge around its count is not.
constexpr double thicknessInStrokes = 2.5;
constexpr int thinnest = 4;
// A region this many times as broad is a background whatever else it looks like: a panel, a
// button, a bar. The strokes of bold letters, even slanted ones, are narrower.
constexpr int broadInThicknesses = 4;

// Ink differs from its background by at least this much (as in page preparation).
constexpr int inkContrast = 48;
constexpr int inkBelow = 255 - inkContrast;

// What lies between two regions of different levels is at most this wide: the blur along their
// edge, the line of background between two bars.
constexpr int widestEdge = 3;

// How much of its box a disc fills.
constexpr double smallestDiscFill = 0.70;
constexpr double largestDiscFill = 0.83;

// The passes over the page go row by row, in bands of at least this many rows side by side.
constexpr int bandRows = 32;

struct Run {
    int x0;
    int x1; // inclusive
    int level;
    int set;            // union-find parent, then the index of its region or -1
    int depth = 1;      // rows of runs of its level stacked up to it, each as wide as a background
    int broadDepth = 1; // the same, each as wide as a panel
};

int findRoot(std::vector<Run>& runs, int i)
{
    while (runs[static_cast<size_t>(i)].set != i) {
        const int grandparent = runs[static_cast<size_t>(runs[static_cast<size_t>(i)].set)].set;
        runs[static_cast<size_t>(i)].set = grandparent;
        i = grandparent;
    }
    return i;
}

struct Stats {
    QRect box;
    bool thick = false;
    bool broad = false;
    int64_t area = 0;
    int64_t levelSum = 0;
    int64_t filled = 0;
    int row = -1; // the row being measured, and the extent of the region on it
    int rowLeft = 0;
    int rowRight = 0;
};

// As page preparation maps text against its background: v · 255 / background, rounded and
// saturating, with light text inverted first.
uchar mapped(int value, int background, bool light)
{
    if (light) {
        value = 255 - value;
        background = 255 - background;
    }
    background = std::max(background, 1);
    return static_cast<uchar>(std::min(255, (value * 255 + background / 2) / background));
}

// The commonest width of the strokes of dark ink in a normalised page, in pixels: each run of
// ink across a row weighed by how dark its pixels are, so that a stem across two pixels
// measures as wide as one on a single pixel. Anything wider than a stroke of bold text is
// no stroke; a page without strokes is taken to have thin ones.
double strokeWidth(const QImage& normalised)
{
    constexpr int binsPerPixel = 4;
    constexpr int widest = 6;
    constexpr int enoughStrokes = 50;
    constexpr size_t bins = widest * binsPerPixel + 1;
    std::vector<int> widths(bins, 0);
    const int width = normalised.width();
    int strokes = 0;
    std::mutex counted;
    WorkPool::forEachBand(normalised.height(), bandRows, [&](int first, int end) {
        std::vector<int> band(bins, 0);
        int bandStrokes = 0;
        for (int y = first; y < end; ++y) {
            const uchar* line = normalised.constScanLine(y);
            PixelRuns::forEachInk(line, width, inkBelow, [&](int x0, int after) {
                int darkness = 0;
                for (int x = x0; x < after; ++x)
                    darkness += 255 - line[x];
                const int bin = (darkness * binsPerPixel + 127) / 255;
                if (bin < static_cast<int>(bins)) {
                    ++band[static_cast<size_t>(bin)];
                    ++bandStrokes;
                }
            });
        }
        const std::lock_guard lock(counted);
        std::transform(widths.begin(), widths.end(), band.begin(), widths.begin(), std::plus<>());
        strokes += bandStrokes;
    });
    if (strokes < enoughStrokes)
        return 1.5;
    const auto most = std::max_element(widths.begin() + 1, widths.end());
    return static_cast<double>(most - widths.begin()) / binsPerPixel;
}

// Whether ink of `level` stands beside `box`, as the next letter of a word stands beside a letter,
// or right above or below it no broader than it, as the stem of an "i" below its dot: within
// `reach` beyond the blur along its own edge. (The body below the head of a figure is broader.)
bool inkBeside(const QImage& grey, const QImage& normalised, const QRect& box, int level, int reach)
{
    const auto ink = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < grey.width() && y < grey.height() &&
               normalised.constScanLine(y)[x] < inkBelow &&
               std::abs(grey.constScanLine(y)[x] - level) <= inkContrast;
    };
    // Ink across the middle of the rows above or below, and none at either flank.
    const auto stem = [&](int direction) {
        bool middle = false;
        for (int d = widestEdge; d < widestEdge + reach; ++d) {
            const int y = direction < 0 ? box.top() - d : box.bottom() + d;
            if (ink(box.left() - widestEdge, y) || ink(box.right() + widestEdge, y))
                return false;
            for (int x = box.left() + box.width() / 4; x <= box.right() - box.width() / 4; ++x)
                middle = middle || ink(x, y);
        }
        return middle;
    };
    for (int d = widestEdge; d < widestEdge + reach; ++d)
        for (int y = box.top() + box.height() / 4; y <= box.bottom() - box.height() / 4; ++y)
            if (ink(box.left() - d, y) || ink(box.right() + d, y))
                return true;
    return stem(-1) || stem(1);
}

// Whether a thick flat region is the stroke of a bold letter, which stays ink, rather than a
// background: no broader than such a stroke, neither a solid bar nor a wide band, and with ink of
// its colour beside it as the next letter of a word. A badge, an icon, an avatar or the bar of a
// chart stands apart, or is one of the others.
bool boldStroke(const Stats& s, int thickness, const QImage& grey, const QImage& normalised)
{
    const int64_t w = s.box.width();
    const int64_t h = s.box.height();
    if (s.broad || w > 2 * h)
        return false;
    if (s.area * 10 >= w * h * 9 && std::min(w, h) > 2 * thickness)
        return false;
    return inkBeside(grey, normalised, s.box, static_cast<int>(s.levelSum / s.area), thickness);
}

} // namespace

std::vector<Region> refine(const QImage& grey, QImage& normalised,
                           const std::vector<uint8_t>& masked)
{
    const int width = grey.width();
    const int height = grey.height();
    if (grey.format() != QImage::Format_Grayscale8 || normalised.size() != grey.size())
        return {};
    const bool anyMasked = !masked.empty();
    const auto isMasked = [&](int x, int y) {
        return anyMasked &&
               masked[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    };

    const int thickness = std::max(
        thinnest, static_cast<int>(std::lround(thicknessInStrokes * strokeWidth(normalised))));
    const int broad = broadInThicknesses * thickness;

    // Flat runs of each row, found band by band and then put one after the other; each run's
    // set is its own index in the end.
    struct BandRuns {
        int first; // rows
        int end;
        std::vector<Run> runs;
    };
    std::vector<BandRuns> bands;
    std::mutex bandsMutex;
    std::vector<size_t> rowStart(static_cast<size_t>(height) + 1, 0);
    WorkPool::forEachBand(height, bandRows, [&](int firstRow, int endRow) {
        std::vector<Run> found;
        for (int y = firstRow; y < endRow; ++y) {
            rowStart[static_cast<size_t>(y)] = found.size(); // within the band, for now
            const uchar* line = grey.constScanLine(y);
            const uint8_t* mask =
                anyMasked ? masked.data() + static_cast<size_t>(y) * static_cast<size_t>(width)
                          : nullptr;
            int x = 0;
            while (x < width) {
                if (mask && mask[x]) {
                    ++x;
                    continue;
                }
                const int first = line[x];
                int sum = first;
                int end = PixelRuns::flatBlocks(line, mask, x + 1, width, first, runTolerance, sum);
                while (end < width && std::abs(line[end] - first) <= runTolerance &&
                       !(mask && mask[end])) {
                    sum += line[end];
                    ++end;
                }
                if (end - x >= shortestRun)
                    found.push_back({x, end - 1, (sum + (end - x) / 2) / (end - x), 0});
                x = end;
            }
        }
        const std::lock_guard lock(bandsMutex);
        bands.push_back({firstRow, endRow, std::move(found)});
    });
    std::sort(bands.begin(), bands.end(),
              [](const BandRuns& a, const BandRuns& b) { return a.first < b.first; });
    std::vector<Run> runs;
    size_t total = 0;
    for (const BandRuns& band : bands)
        total += band.runs.size();
    runs.reserve(total);
    for (BandRuns& band : bands) {
        for (int y = band.first; y < band.end; ++y)
            rowStart[static_cast<size_t>(y)] += runs.size();
        runs.insert(runs.end(), band.runs.begin(), band.runs.end());
        std::vector<Run>().swap(band.runs);
    }
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i].set = static_cast<int>(i);
    rowStart[static_cast<size_t>(height)] = runs.size();

    // Joined into regions with the runs they touch in the row above.
    for (int y = 1; y < height; ++y) {
        size_t above = rowStart[static_cast<size_t>(y - 1)];
        const size_t aboveEnd = rowStart[static_cast<size_t>(y)];
        for (size_t i = rowStart[static_cast<size_t>(y)]; i < rowStart[static_cast<size_t>(y + 1)];
             ++i) {
            while (above < aboveEnd && runs[above].x1 < runs[i].x0)
                ++above;
            for (size_t j = above; j < aboveEnd && runs[j].x0 <= runs[i].x1; ++j) {
                if (std::abs(runs[j].level - runs[i].level) > joinTolerance)
                    continue;
                const int overlap =
                    std::min(runs[i].x1, runs[j].x1) - std::max(runs[i].x0, runs[j].x0) + 1;
                if (overlap >= thickness)
                    runs[i].depth = std::max(runs[i].depth, runs[j].depth + 1);
                if (overlap >= broad)
                    runs[i].broadDepth = std::max(runs[i].broadDepth, runs[j].broadDepth + 1);
                const int a = findRoot(runs, static_cast<int>(i));
                const int b = findRoot(runs, static_cast<int>(j));
                if (a != b)
                    runs[static_cast<size_t>(std::max(a, b))].set = std::min(a, b);
            }
        }
    }

    // Measured; runs of regions too small for a background count as ink.
    std::vector<int> roots(runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
        roots[i] = findRoot(runs, static_cast<int>(i));
    std::vector<int> statsOf(runs.size(), -1);
    std::vector<Stats> stats;
    for (int y = 0; y < height; ++y)
        for (size_t i = rowStart[static_cast<size_t>(y)]; i < rowStart[static_cast<size_t>(y + 1)];
             ++i) {
            int& index = statsOf[static_cast<size_t>(roots[i])];
            if (index < 0) {
                index = static_cast<int>(stats.size());
                stats.emplace_back();
            }
            Stats& s = stats[static_cast<size_t>(index)];
            const Run& run = runs[i];
            const int length = run.x1 - run.x0 + 1;
            s.box |= QRect(QPoint(run.x0, y), QPoint(run.x1, y));
            s.thick = s.thick || (run.depth >= thickness && length >= thickness);
            s.broad = s.broad || (run.broadDepth >= broad && length >= broad);
            s.area += length;
            s.levelSum += static_cast<int64_t>(run.level) * length;
            if (s.row != y) {
                if (s.row >= 0)
                    s.filled += s.rowRight - s.rowLeft + 1;
                s.row = y;
                s.rowLeft = run.x0;
            }
            s.rowRight = run.x1;
        }
    for (Stats& s : stats)
        s.filled += s.rowRight - s.rowLeft + 1;
    std::vector<int> regionOf(stats.size(), -1);
    std::vector<Region> regions;
    for (size_t k = 0; k < stats.size(); ++k) {
        const Stats& s = stats[k];
        if (!s.thick || boldStroke(s, thickness, grey, normalised))
            continue;
        regionOf[k] = static_cast<int>(regions.size());
        regions.push_back(
            {s.box, static_cast<int>((s.levelSum + s.area / 2) / s.area), s.area, s.filled});
    }
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i].set = regionOf[static_cast<size_t>(statsOf[static_cast<size_t>(roots[i])])];
    std::vector<int>().swap(roots);
    std::vector<int>().swap(statsOf);

    // The levels of the background runs of the rows around the one being refined, pixel by
    // pixel, -1 where there is none: kept for `reach` rows either way.
    constexpr int reach = 2;
    using Window = std::vector<std::vector<int16_t>>;
    const auto fillRow = [&](Window& window, int y) {
        std::vector<int16_t>& levels = window[static_cast<size_t>(y % (2 * reach + 1))];
        std::fill(levels.begin(), levels.end(), int16_t{-1});
        for (size_t i = rowStart[static_cast<size_t>(y)]; i < rowStart[static_cast<size_t>(y + 1)];
             ++i)
            if (runs[i].set >= 0)
                std::fill(levels.begin() + runs[i].x0, levels.begin() + runs[i].x1 + 1,
                          static_cast<int16_t>(regions[static_cast<size_t>(runs[i].set)].level));
    };
    const auto levelAt = [&](const Window& window, int x, int y) -> int {
        if (y < 0 || y >= height)
            return -1;
        return window[static_cast<size_t>(y % (2 * reach + 1))][static_cast<size_t>(x)];
    };

    // Each stretch of ink between two background runs of a row, with what bounds it.
    struct Gap {
        int x0;
        int x1; // inclusive
        const Run* left;
        const Run* right;
    };
    const auto forEachGap = [&](int y, auto&& visit) {
        const Run* previous = nullptr;
        for (size_t i = rowStart[static_cast<size_t>(y)]; i < rowStart[static_cast<size_t>(y + 1)];
             ++i) {
            const Run& run = runs[i];
            if (run.set < 0)
                continue;
            if (previous && run.x0 > previous->x1 + 1)
                visit(Gap{previous->x1 + 1, run.x0 - 1, previous, &run});
            previous = &run;
        }
    };
    const auto levelOf = [&](const Run* run) {
        return regions[static_cast<size_t>(run->set)].level;
    };
    const auto enclosed = [&](const Gap& gap, int y) {
        if (std::abs(levelOf(gap.left) - levelOf(gap.right)) > inkContrast)
            return false;
        for (int x = gap.x0; x <= gap.x1; ++x)
            if (isMasked(x, y))
                return false;
        return true;
    };

    // Whether the text of each region is lighter or darker than it.
    std::vector<int> darkText(regions.size(), 0);
    std::vector<int> lightText(regions.size(), 0);
    std::mutex counted;
    WorkPool::forEachBand(height, bandRows, [&](int first, int end) {
        std::vector<int> bandDark(regions.size(), 0);
        std::vector<int> bandLight(regions.size(), 0);
        for (int y = first; y < end; ++y) {
            const uchar* line = grey.constScanLine(y);
            forEachGap(y, [&](const Gap& gap) {
                if (!enclosed(gap, y))
                    return;
                const int background = (levelOf(gap.left) + levelOf(gap.right)) / 2;
                int dark = 0;
                int light = 0;
                for (int x = gap.x0; x <= gap.x1; ++x) {
                    dark += line[x] < background - inkContrast;
                    light += line[x] > background + inkContrast;
                }
                for (const Run* run : {gap.left, gap.right}) {
                    bandDark[static_cast<size_t>(run->set)] += dark;
                    bandLight[static_cast<size_t>(run->set)] += light;
                }
            });
        }
        const std::lock_guard lock(counted);
        std::transform(darkText.begin(), darkText.end(), bandDark.begin(), darkText.begin(),
                       std::plus<>());
        std::transform(lightText.begin(), lightText.end(), bandLight.begin(), lightText.begin(),
                       std::plus<>());
    });
    std::vector<uint8_t> light(regions.size(), 0);
    for (size_t k = 0; k < regions.size(); ++k)
        light[k] =
            lightText[k] > darkText[k] || (lightText[k] == darkText[k] && regions[k].level < 128);

    uchar* const bits = normalised.bits(); // detached here, not by each band
    const qsizetype stride = normalised.bytesPerLine();
    WorkPool::forEachBand(height, bandRows, [&](int first, int end) {
        Window window(2 * reach + 1, std::vector<int16_t>(static_cast<size_t>(width)));
        for (int y = std::max(0, first - reach); y < std::min(first + reach, height); ++y)
            fillRow(window, y);
        for (int y = first; y < end; ++y) {
            if (y + reach < height)
                fillRow(window, y + reach);
            const uchar* line = grey.constScanLine(y);
            uchar* out = bits + y * stride;
            for (size_t i = rowStart[static_cast<size_t>(y)];
                 i < rowStart[static_cast<size_t>(y + 1)]; ++i)
                if (runs[i].set >= 0)
                    std::fill(out + runs[i].x0, out + runs[i].x1 + 1, uchar{255});
            forEachGap(y, [&](const Gap& gap) {
                const int left = levelOf(gap.left);
                const int right = levelOf(gap.right);
                const bool twoBackgrounds = std::abs(left - right) > inkContrast;
                // Along an edge that runs down.
                if (twoBackgrounds && gap.x1 - gap.x0 + 1 <= widestEdge) {
                    std::fill(out + gap.x0, out + gap.x1 + 1, uchar{255});
                    return;
                }
                const bool inside = !twoBackgrounds && enclosed(gap, y);
                const int background = (left + right) / 2;
                bool lightInk = light[static_cast<size_t>(gap.left->set)];
                if (inside) {
                    int darkest = 255;
                    int lightest = 0;
                    for (int x = gap.x0; x <= gap.x1; ++x) {
                        darkest = std::min<int>(darkest, line[x]);
                        lightest = std::max<int>(lightest, line[x]);
                    }
                    if (background - darkest > inkContrast || lightest - background > inkContrast)
                        lightInk = lightest - background > background - darkest;
                }
                for (int x = gap.x0; x <= gap.x1; ++x) {
                    // Along an edge that runs across (or curves away): one background above,
                    // another below.
                    int above = -1;
                    int below = -1;
                    for (int d = 1; d <= reach && (above < 0 || below < 0); ++d) {
                        if (above < 0)
                            above = levelAt(window, x, y - d);
                        if (below < 0)
                            below = levelAt(window, x, y + d);
                    }
                    if (above >= 0 && below >= 0 && std::abs(above - below) > inkContrast &&
                        !isMasked(x, y))
                        out[x] = 255;
                    else if (inside)
                        out[x] = mapped(line[x], background, lightInk);
                }
            });
        }
    });
    return regions;
}

bool isDisc(const Region& region, double diameter)
{
    const double w = region.box.width();
    const double h = region.box.height();
    if (w < diameter || h < diameter || w > 1.2 * h || h > 1.2 * w)
        return false;
    // A disc fills π/4 of its square, a little less without the blur along its edge; a
    // rounded square more, a ring or a crescent less.
    const double fill = static_cast<double>(region.filled) / (w * h);
    return fill > smallestDiscFill && fill < largestDiscFill;
}

} // namespace omrel::OcrRegions
