#include "core/text/ocr_pieces.hpp"

#include "core/text/pixel_runs.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace omrel::OcrPieces {

namespace {

struct Span {
    int first; // inclusive
    int last;  // inclusive
    int size() const { return last - first + 1; }
};

class Splitter {
public:
    Splitter(const QImage& grey, double xHeight)
        : m_grey(grey), m_xHeight(xHeight > 0 ? xHeight : 8),
          m_columnGap(std::max(6, static_cast<int>(2 * m_xHeight + 0.5))),
          m_sliver(std::max(2, static_cast<int>(0.5 * m_xHeight + 0.5)))
    {
    }

    void split(const QRect& rect, bool rows, bool otherFailed)
    {
        std::vector<Span> rowSpans;
        std::vector<Span> columnSpans;
        profiles(rect, rowSpans, columnSpans);
        if (rowSpans.empty())
            return;
        const QRect tight(QPoint(columnSpans.front().first, rowSpans.front().first),
                          QPoint(columnSpans.back().last, rowSpans.back().last));
        std::vector<Span> spans = rows ? joinSlivers(rowSpans) : widelyApart(columnSpans);
        if (spans.size() <= 1) {
            if (otherFailed)
                keep(tight);
            else
                split(tight, !rows, true);
            return;
        }
        for (const Span& span : spans)
            split(rows ? QRect(tight.left(), span.first, tight.width(), span.size())
                       : QRect(span.first, tight.top(), span.size(), tight.height()),
                  !rows, false);
    }

    std::vector<QRect> pieces;

private:
    // The runs of rows and of columns of `rect` that hold ink, in absolute coordinates.
    void profiles(const QRect& rect, std::vector<Span>& rowSpans,
                  std::vector<Span>& columnSpans) const
    {
        std::vector<uchar> columns(static_cast<size_t>(rect.width()), 0);
        const auto addRow = [&rowSpans](int y) {
            if (!rowSpans.empty() && rowSpans.back().last == y - 1)
                rowSpans.back().last = y;
            else
                rowSpans.push_back({y, y});
        };
        const int width = rect.width();
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const uchar* line = m_grey.constScanLine(y) + rect.left();
            bool any = false;
            PixelRuns::forEachInk(line, width, inkBelow, [&](int first, int after) {
                std::fill(columns.begin() + first, columns.begin() + after, uchar{1});
                any = true;
            });
            if (any)
                addRow(y);
        }
        for (int x = 0; x < rect.width(); ++x) {
            if (!columns[static_cast<size_t>(x)])
                continue;
            const int at = rect.left() + x;
            if (!columnSpans.empty() && columnSpans.back().last == at - 1)
                columnSpans.back().last = at;
            else
                columnSpans.push_back({at, at});
        }
    }

    // Rows of ink too thin for a line of text (the dots of an "i", an accent, an underline)
    // belong to the neighbour they are closest to; those far from both (the edge of a window
    // below its last line, a rule between sections) are no text and are left out.
    std::vector<Span> joinSlivers(std::vector<Span> spans) const
    {
        for (;;) {
            if (spans.size() <= 1)
                return spans;
            size_t thinnest = 0;
            for (size_t i = 1; i < spans.size(); ++i)
                if (spans[i].size() < spans[thinnest].size())
                    thinnest = i;
            if (spans[thinnest].size() >= m_sliver)
                return spans;
            const int above =
                thinnest > 0 ? spans[thinnest].first - spans[thinnest - 1].last : INT32_MAX;
            const int below = thinnest + 1 < spans.size()
                                  ? spans[thinnest + 1].first - spans[thinnest].last
                                  : INT32_MAX;
            if (std::min(above, below) > m_xHeight) {
                spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(thinnest));
                continue;
            }
            const size_t into = above <= below ? thinnest - 1 : thinnest + 1;
            spans[into] = {std::min(spans[into].first, spans[thinnest].first),
                           std::max(spans[into].last, spans[thinnest].last)};
            spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(thinnest));
        }
    }

    // Columns of ink joined across gaps narrower than the gap between two columns of text:
    // words stay together.
    std::vector<Span> widelyApart(const std::vector<Span>& spans) const
    {
        std::vector<Span> joined;
        for (const Span& span : spans) {
            if (!joined.empty() && span.first - joined.back().last - 1 < m_columnGap)
                joined.back().last = span.last;
            else
                joined.push_back(span);
        }
        return joined;
    }

    void keep(const QRect& rect)
    {
        // Too low for a letter, or a rule taller than any letter: no text to read.
        if (rect.height() < m_sliver)
            return;
        if (rect.width() <= 2 && rect.height() > 3 * m_xHeight)
            return;
        // Smaller than a small letter and about as wide: a speck where two panels meet, a
        // dot. A word of two letters is wider, a digit taller.
        if (rect.height() < 0.9 * m_xHeight && rect.width() < 1.2 * m_xHeight)
            return;
        pieces.push_back(rect);
    }

    const QImage& m_grey;
    const double m_xHeight;
    const int m_columnGap;
    const int m_sliver;
};

} // namespace

std::vector<QRect> split(const QImage& grey, double xHeight)
{
    if (grey.isNull() || grey.format() != QImage::Format_Grayscale8)
        return {};
    Splitter splitter(grey, xHeight);
    splitter.split(grey.rect(), true, false);
    return std::move(splitter.pieces);
}

QImage cutOut(const QImage& grey, const QRect& rect, int margin)
{
    const QRect source = rect & grey.rect();
    QImage piece(source.width() + 2 * margin, source.height() + 2 * margin,
                 QImage::Format_Grayscale8);
    if (piece.isNull() || source.isEmpty())
        return {};
    piece.fill(255);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(piece.scanLine(y + margin) + margin,
                    grey.constScanLine(source.top() + y) + source.left(),
                    static_cast<size_t>(source.width()));
    return piece;
}

} // namespace omrel::OcrPieces
