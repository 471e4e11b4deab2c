#include "core/text/ocr_pictures.hpp"

#include "core/text/pixel_runs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <optional>

namespace omrel::OcrPictures {

namespace {

// A texture covers at least this many tiles, and spans at least this many each way: a letter
// crosses a textured tile or two, a bold heading a few in a row.
constexpr size_t textureTiles = 6;
constexpr int textureSpan = 3;

// A pixel around a texture belongs to it when it stands out from its background this much.
constexpr int standsOut = 24;

// Letters, in x-heights: from a small letter to a capital with an accent or a letter with a
// descender, and then some for headings; no wider than a few letters run together.
constexpr double lowestLetter = 0.5;
constexpr double lowestStem = 0.8;
constexpr double tallestLetter = 4;
constexpr double widestLetters = 12;
// Strokes leave room between them; a solid block fills its box.
constexpr double solid = 0.95;
// A piece is text when letters hold at least this share of its ink.
constexpr double lettersShare = 0.5;
// Accents and marks lie this close to their letters, in x-heights.
constexpr double strayReach = 0.6;
// Punctuation lies level with its letters, at most this far from them, in x-heights.
constexpr double punctuationGap = 1.5;

int findRoot(std::vector<int>& parent, int i)
{
    while (parent[static_cast<size_t>(i)] != i) {
        const int grandparent = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
        parent[static_cast<size_t>(i)] = grandparent;
        i = grandparent;
    }
    return i;
}

} // namespace

std::vector<uint8_t> textures(const QImage& grey, const Tiles& tiles)
{
    const int width = grey.width();
    const int height = grey.height();
    std::vector<uint8_t> mask(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    const auto tile = [&tiles](int column, int row) {
        return static_cast<size_t>(row * tiles.columns + column);
    };

    const auto standsOutAt = [&](int x, int y) {
        return std::abs(grey.constScanLine(y)[x] - tiles.level(x, y)) > standsOut;
    };

    // Tiles at the edge of a texture, whose pixels are its own only as far as they join it.
    std::vector<uint8_t> edge(tiles.textured.size(), 0);
    const auto inEdge = [&](int x, int y) {
        return edge[tile(x >> tiles.shift, y >> tiles.shift)] != 0;
    };

    // Runs of textured tiles, 8-connected.
    std::vector<uint8_t> seen(tiles.textured.size(), 0);
    std::vector<std::pair<int, int>> cluster;
    std::vector<std::pair<int, int>> border; // pixels inside a texture next to one outside
    for (int row = 0; row < tiles.rows; ++row)
        for (int column = 0; column < tiles.columns; ++column) {
            if (!tiles.textured[tile(column, row)] || seen[tile(column, row)])
                continue;
            cluster.clear();
            cluster.emplace_back(column, row);
            seen[tile(column, row)] = 1;
            int left = column, right = column, top = row, bottom = row;
            for (size_t i = 0; i < cluster.size(); ++i) {
                const auto [c, r] = cluster[i];
                left = std::min(left, c);
                right = std::max(right, c);
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int nc = c + dc;
                        const int nr = r + dr;
                        if (nc < 0 || nr < 0 || nc >= tiles.columns || nr >= tiles.rows ||
                            !tiles.textured[tile(nc, nr)] || seen[tile(nc, nr)])
                            continue;
                        seen[tile(nc, nr)] = 1;
                        cluster.emplace_back(nc, nr);
                    }
            }
            if (cluster.size() < textureTiles || right - left + 1 < textureSpan ||
                bottom - top + 1 < textureSpan)
                continue;
            // A tile at the edge of a texture may hold the start of a label beside it as well,
            // with background between the two; the tiles inside it are its own whole. (A
            // texture too thin to have tiles inside is taken whole.)
            const auto inside = [&](int c, int r) {
                for (const auto& [dc, dr] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                    const int nc = c + dc;
                    const int nr = r + dr;
                    if (nc >= 0 && nr >= 0 && nc < tiles.columns && nr < tiles.rows &&
                        !tiles.textured[tile(nc, nr)])
                        return false;
                }
                return true;
            };
            const bool anyInside = std::any_of(cluster.begin(), cluster.end(), [&](const auto& at) {
                return inside(at.first, at.second);
            });
            for (const auto& [c, r] : cluster) {
                if (anyInside && !inside(c, r)) {
                    edge[tile(c, r)] = 1;
                    continue;
                }
                const int x0 = c << tiles.shift;
                const int y0 = r << tiles.shift;
                const int x1 = std::min(width, x0 + (1 << tiles.shift));
                const int y1 = std::min(height, y0 + (1 << tiles.shift));
                for (int y = y0; y < y1; ++y) {
                    std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(y) * width + x0, x1 - x0,
                                uint8_t{1});
                    border.emplace_back(x0, y);
                    border.emplace_back(x1 - 1, y);
                }
                for (int x = x0; x < x1; ++x) {
                    border.emplace_back(x, y0);
                    border.emplace_back(x, y1 - 1);
                }
            }
        }

    // Out from the textures into the pixels around them that are no background: a photograph's
    // edge rarely follows the tiles. Within the tiles at their edges, across the odd pixel of a
    // photograph's grain that matches the background too, but not across a gap of background.
    const auto nearStandsOut = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && y + dy >= 0 && x + dx < width && y + dy < height &&
                    standsOutAt(x + dx, y + dy))
                    return true;
        return false;
    };
    std::deque<std::pair<int, int>> queue(border.begin(), border.end());
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx;
                const int ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    continue;
                uint8_t& m = mask[static_cast<size_t>(ny) * static_cast<size_t>(width) +
                                  static_cast<size_t>(nx)];
                if (m || !(standsOutAt(nx, ny) || (inEdge(nx, ny) && nearStandsOut(nx, ny))))
                    continue;
                m = 1;
                queue.emplace_back(nx, ny);
            }
    }
    // What else of those tiles is background, left out or not.
    for (int row = 0; row < tiles.rows; ++row)
        for (int column = 0; column < tiles.columns; ++column) {
            if (!edge[tile(column, row)])
                continue;
            const int x0 = column << tiles.shift;
            const int y0 = row << tiles.shift;
            for (int y = y0; y < std::min(height, y0 + (1 << tiles.shift)); ++y)
                for (int x = x0; x < std::min(width, x0 + (1 << tiles.shift)); ++x)
                    if (!standsOutAt(x, y))
                        mask[static_cast<size_t>(y) * static_cast<size_t>(width) +
                             static_cast<size_t>(x)] = 1;
        }
    return mask;
}

std::vector<Component> components(const QImage& grey, uchar inkBelow, size_t maxRuns)
{
    if (grey.format() != QImage::Format_Grayscale8)
        return {};

    // Dark runs of each row, joined to the runs they touch in the row above (8-connected)
    // through a union-find; each set is one connected piece of ink.
    struct Run {
        int y;
        int x0;
        int x1; // inclusive
    };
    std::vector<Run> runs;
    std::vector<int> parent;
    size_t previousBegin = 0;
    size_t previousEnd = 0;
    const auto addRun = [&](int y, int x0, int x1, size_t& candidate) {
        const int id = static_cast<int>(runs.size());
        runs.push_back({y, x0, x1});
        parent.push_back(id);
        while (candidate < previousEnd && runs[candidate].x1 + 1 < x0)
            ++candidate;
        for (size_t p = candidate; p < previousEnd && runs[p].x0 <= x1 + 1; ++p) {
            const int a = findRoot(parent, id);
            const int b = findRoot(parent, static_cast<int>(p));
            if (a != b)
                parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
        }
    };
    const int width = grey.width();
    for (int y = 0; y < grey.height() && runs.size() < maxRuns; ++y) {
        const uchar* line = grey.constScanLine(y);
        const size_t rowBegin = runs.size();
        size_t candidate = previousBegin;
        PixelRuns::forEachInk(line, width, inkBelow, [&](int first, int after) {
            addRun(y, first, after - 1, candidate);
        });
        previousBegin = rowBegin;
        previousEnd = runs.size();
    }

    std::vector<int> index(runs.size(), -1);
    std::vector<Component> found;
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto root = static_cast<size_t>(findRoot(parent, static_cast<int>(i)));
        if (index[root] < 0) {
            index[root] = static_cast<int>(found.size());
            found.push_back({});
        }
        Component& component = found[static_cast<size_t>(index[root])];
        component.box |= QRect(QPoint(runs[i].x0, runs[i].y), QPoint(runs[i].x1, runs[i].y));
        component.ink += runs[i].x1 - runs[i].x0 + 1;
    }
    return found;
}

namespace {

// The text of one piece: its tight box, or none when its ink is mostly no letters. `wide` gets
// the pieces of ink in it that are no letters and wider than a few letters: bars, sliders.
std::optional<QRect> textOf(const QRect& piece, const std::vector<Component>& components,
                            double xHeight, std::vector<QRect>* wide)
{
    const auto first = std::lower_bound(
        components.begin(), components.end(), piece.top(),
        [](const Component& component, int top) { return component.box.top() < top; });
    int64_t letters = 0;
    int64_t other = 0;
    QRect lettersBox;
    std::vector<QRect> boxes;
    for (auto it = first; it != components.end() && it->box.top() <= piece.bottom(); ++it) {
        if (!piece.contains(it->box.center()))
            continue;
        const double w = it->box.width();
        const double h = it->box.height();
        // A stem ("l", "I", "1") is as solid as a block, but thin and tall.
        const bool stem = w < lowestLetter * xHeight && h >= lowestStem * xHeight;
        const bool letter = h >= lowestLetter * xHeight && h <= tallestLetter * xHeight &&
                            w <= widestLetters * xHeight && (stem || it->ink < solid * w * h);
        if (letter) {
            letters += it->ink;
            lettersBox |= it->box;
        } else {
            other += it->ink;
            if (wide && w > widestLetters * xHeight)
                wide->push_back(it->box);
        }
        boxes.push_back(it->box);
    }
    if (letters == 0 || static_cast<double>(letters) < lettersShare * (letters + other))
        return std::nullopt;
    // Without the specks and dashes that stray far from its letters (what is left of the
    // corners of a bubble, the edge of an icon): the engine reads something into them, and
    // takes the piece for more than a line. What lies level with the letters and at most a
    // few spaces from them is punctuation, faint as it may be: the dash before a listing's
    // permissions, the full stop after a word.
    const int reach = static_cast<int>(std::ceil(strayReach * xHeight));
    const int punctuationReach = static_cast<int>(std::ceil(punctuationGap * xHeight));
    const QRect near = lettersBox.adjusted(-reach, -reach, reach, reach);
    const QRect level(lettersBox.left() - punctuationReach, lettersBox.top(),
                      lettersBox.width() + 2 * punctuationReach, lettersBox.height());
    QRect tight = piece & level;
    for (const QRect& box : boxes)
        if (near.intersects(box) || box.height() >= lowestLetter * xHeight)
            tight |= box;
    return tight & piece;
}

} // namespace

std::vector<QRect> textPieces(const std::vector<QRect>& pieces,
                              const std::vector<Component>& components, double xHeight)
{
    if (xHeight <= 0)
        return pieces;
    std::vector<QRect> kept;
    for (const QRect& piece : pieces) {
        std::vector<QRect> wide;
        if (const std::optional<QRect> text = textOf(piece, components, xHeight, &wide)) {
            kept.push_back(*text);
            continue;
        }
        // A label beside a slider or a bar, too close to be cut from it along a gap: what
        // stands beside the wide ink, apart.
        std::sort(wide.begin(), wide.end(),
                  [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
        int left = piece.left();
        for (size_t i = 0; i <= wide.size(); ++i) {
            const int right = i < wide.size() ? wide[i].left() - 1 : piece.right();
            if (right >= left)
                if (const auto text =
                        textOf(QRect(QPoint(left, piece.top()), QPoint(right, piece.bottom())),
                               components, xHeight, nullptr))
                    kept.push_back(*text);
            if (i < wide.size())
                left = std::max(left, wide[i].right() + 1);
        }
    }
    return kept;
}

} // namespace omrel::OcrPictures
