#include "core/text/ocr_rules.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace omrel::OcrRules {

namespace {

// As page preparation tells ink.
constexpr int inkBelow = 208;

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

// The image seen along rows (`across`) or along columns.
class View {
public:
    View(QImage& grey, bool across) : m_grey(grey), m_across(across) {}

    int length() const { return m_across ? m_grey.width() : m_grey.height(); }
    int lines() const { return m_across ? m_grey.height() : m_grey.width(); }
    uchar& at(int line, int along)
    {
        return m_across ? m_grey.scanLine(line)[along] : m_grey.scanLine(along)[line];
    }
    bool ink(int line, int along)
    {
        return line >= 0 && line < lines() && at(line, along) < inkBelow;
    }

    // Erases `line` where it is thin, when it is thin for most of its length.
    bool erase(const Line& line)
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
    QImage& m_grey;
    const bool m_across;
};

} // namespace

bool remove(QImage& grey, double xHeight)
{
    if (grey.format() != QImage::Format_Grayscale8 || xHeight <= 0)
        return false;
    const int longest =
        std::max(shortestRulePixels, static_cast<int>(std::lround(shortestRule * xHeight)));
    bool any = false;
    for (const bool across : {true, false}) {
        View view(grey, across);
        // The long runs of ink along each line first, row by row either way.
        std::vector<Line> candidates;
        const auto run = [&](int line, int start, int end) {
            if (end - start >= longest)
                candidates.push_back({line, start, end - 1});
        };
        if (across) {
            for (int y = 0; y < grey.height(); ++y) {
                int start = -1;
                for (int x = 0; x <= grey.width(); ++x) {
                    const bool ink = x < grey.width() && view.ink(y, x);
                    if (ink && start < 0)
                        start = x;
                    else if (!ink && start >= 0) {
                        run(y, start, x);
                        start = -1;
                    }
                }
            }
        } else {
            std::vector<int> starts(static_cast<size_t>(grey.width()), -1);
            for (int y = 0; y <= grey.height(); ++y)
                for (int x = 0; x < grey.width(); ++x) {
                    int& start = starts[static_cast<size_t>(x)];
                    const bool ink = y < grey.height() && view.ink(x, y);
                    if (ink && start < 0)
                        start = y;
                    else if (!ink && start >= 0) {
                        run(x, start, y);
                        start = -1;
                    }
                }
        }
        for (const Line& line : candidates)
            any = view.erase(line) || any;
    }
    return any;
}

} // namespace omrel::OcrRules
