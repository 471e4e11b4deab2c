#include "core/text/ocr_rules.hpp"

#include "core/text/ocr_pieces.hpp"
#include "core/text/pixel_runs.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace omrel::OcrRules {

namespace {

// Ink as the page is cut into pieces, which these lines must not hold together.
using OcrPieces::inkBelow;

// A rule is at least this many x-heights long (a letter, a dash, is shorter) and at most this
// thick; most of its length is no thicker.
constexpr double shortestRule = 4;
constexpr int shortestRulePixels = 24;
constexpr int thickestRule = 3;
constexpr double thinShare = 0.8;

struct Line {
    int at;    // the row of a line across, the column of a line down
    int first; // along it, inclusive
    int last;
};

// The page seen along its rows (`across`) or along its columns.
class View {
public:
    View(QImage& grey, bool across)
        : m_bits(grey.bits()), m_stride(grey.bytesPerLine()), m_width(grey.width()),
          m_height(grey.height()), m_across(across)
    {
    }

    int lines() const { return m_across ? m_height : m_width; }

    uchar& at(int line, int along) const
    {
        return m_across ? m_bits[line * m_stride + along] : m_bits[along * m_stride + line];
    }
    bool ink(int line, int along) const
    {
        return line >= 0 && line < lines() && at(line, along) < inkBelow;
    }

    // Turns `line` white where it is thin, when it is thin for most of its length.
    bool erase(const Line& line) const
    {
        struct Across {
            int along;
            int before; // the ink across the line there, inclusive
            int after;
        };
        std::vector<Across> thin;
        int inked = 0;
        for (int along = line.first; along <= line.last; ++along) {
            if (!ink(line.at, along))
                continue;
            ++inked;
            int before = line.at;
            while (ink(before - 1, along) && line.at - before < thickestRule)
                --before;
            int after = line.at;
            while (ink(after + 1, along) && after - before < thickestRule)
                ++after;
            if (after - before + 1 <= thickestRule)
                thin.push_back({along, before, after});
        }
        if (inked == 0 || static_cast<double>(thin.size()) < thinShare * inked)
            return false;
        for (const Across& across : thin)
            for (int l = across.before; l <= across.after; ++l)
                at(l, across.along) = 255;
        return true;
    }

private:
    uchar* const m_bits;
    const qsizetype m_stride;
    const int m_width;
    const int m_height;
    const bool m_across;
};

} // namespace

bool remove(QImage& grey, double xHeight)
{
    if (grey.format() != QImage::Format_Grayscale8 || xHeight <= 0 || grey.isNull())
        return false;
    const int longest =
        std::max(shortestRulePixels, static_cast<int>(std::lround(shortestRule * xHeight)));
    const int width = grey.width();
    const int height = grey.height();

    // The long runs of ink along the rows and down the columns, found row by row.
    std::vector<Line> across;
    std::vector<Line> down;
    std::vector<int> starts(static_cast<size_t>(width), -1);
    for (int y = 0; y <= height; ++y) {
        const uchar* line = y < height ? grey.constScanLine(y) : nullptr;
        if (line)
            PixelRuns::forEachInk(line, width, inkBelow, [&](int first, int after) {
                if (after - first >= longest)
                    across.push_back({y, first, after - 1});
            });
        for (int x = 0; x < width; ++x) {
            int& start = starts[static_cast<size_t>(x)];
            const bool ink = line && line[x] < inkBelow;
            if (ink && start < 0)
                start = y;
            else if (!ink && start >= 0) {
                if (y - start >= longest)
                    down.push_back({x, start, y - 1});
                start = -1;
            }
        }
    }
    if (across.empty() && down.empty())
        return false;
    bool any = false;
    const View rows(grey, true);
    for (const Line& line : across)
        any = rows.erase(line) || any;
    const View columns(grey, false);
    for (const Line& line : down)
        any = columns.erase(line) || any;
    return any;
}

} // namespace omrel::OcrRules
