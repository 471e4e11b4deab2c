#include "core/render/redactor.hpp"

#include "core/render/redactor_effects.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace omrel {

namespace {

constexpr QImage::Format workingFormat = QImage::Format_ARGB32_Premultiplied;

// What a redaction paints when its effect cannot be made: the area must never show through.
constexpr QRgb failedRedactionFill = 0xFF000000;

double shorterSide(const Rect& rect)
{
    const Rect r = rect.standardized();
    return std::min(r.width, r.height);
}

// How the source pixels [0, n) fall into `cells` equal cells, each n / cells pixels wide:
// whole pixels by index range, plus at most one partly covered pixel at each end.
struct Cell {
    int fullBegin = 0;
    int fullEnd = 0; // exclusive
    int before = -1; // partly covered pixel before fullBegin, or -1
    double beforeWeight = 0;
    int after = -1; // partly covered pixel at fullEnd, or -1
    double afterWeight = 0;
};

std::vector<Cell> cellsOf(int n, int cells)
{
    const double step = static_cast<double>(n) / cells;
    std::vector<Cell> result(static_cast<size_t>(cells));
    for (int i = 0; i < cells; ++i) {
        const double lo = i * step;
        const double hi = i + 1 == cells ? n : (i + 1) * step;
        Cell& c = result[static_cast<size_t>(i)];
        c.fullBegin = static_cast<int>(std::ceil(lo));
        c.fullEnd = std::max(c.fullBegin, static_cast<int>(std::floor(hi)));
        if (c.fullBegin > lo) {
            c.before = c.fullBegin - 1;
            c.beforeWeight = c.fullBegin - lo;
        }
        if (c.fullEnd < hi && c.fullEnd < n) {
            c.after = c.fullEnd;
            c.afterWeight = hi - c.fullEnd;
        }
    }
    return result;
}

// Adds weight × the four channels of a pixel to sum.
inline void addPixel(double* sum, QRgb p, double weight)
{
    sum[0] += weight * qAlpha(p);
    sum[1] += weight * qRed(p);
    sum[2] += weight * qGreen(p);
    sum[3] += weight * qBlue(p);
}

// One source row reduced to `cells.size()` cells: per cell, the area-weighted channel sums.
void reduceRow(const QRgb* row, const std::vector<Cell>& cells, std::vector<double>& out)
{
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        std::uint64_t a = 0, r = 0, g = 0, b = 0;
        for (int x = c.fullBegin; x < c.fullEnd; ++x) {
            const QRgb p = row[x];
            a += qAlpha(p);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
        double* sum = &out[i * 4];
        sum[0] = static_cast<double>(a);
        sum[1] = static_cast<double>(r);
        sum[2] = static_cast<double>(g);
        sum[3] = static_cast<double>(b);
        if (c.before >= 0)
            addPixel(sum, row[c.before], c.beforeWeight);
        if (c.after >= 0)
            addPixel(sum, row[c.after], c.afterWeight);
    }
}

inline int toByte(double value)
{
    return static_cast<int>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
}

void fillOpaque(QImage& target, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(target.scanLine(y));
        std::fill(row + area.left(), row + area.right() + 1, failedRedactionFill);
    }
}

// A copy of the image in the working format that may be written to; null when it cannot
// be made.
QImage writableCopy(const QImage& image)
{
    QImage copy = image.convertToFormat(workingFormat);
    // bits() detaches from the caller's image and gives null when that copy fails.
    if (copy.isNull() || copy.bits() == nullptr)
        return {};
    return copy;
}

// The effect worked on a writable copy of the image; null when either fails.
template <typename Effect> QImage onWritableCopy(const QImage& image, Effect effect)
{
    QImage copy = writableCopy(image);
    if (copy.isNull())
        return {};
    try {
        effect(copy);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return copy;
}

} // namespace

namespace Redactor {

double blockSize(const Rect& rect)
{
    return roundHalfAway(std::min(32.0, std::max(8.0, shorterSide(rect) / 5)));
}

double blurRadius(const Rect& rect)
{
    return std::min(40.0, std::max(6.0, 0.22 * shorterSide(rect)));
}

std::optional<QImage> apply(const std::vector<Annotation>& annotations, const QImage& image,
                            double scale)
{
    return redacting::applyWith(annotations, image, scale, redacting::redact);
}

QImage pixelate(const QImage& image, double block)
{
    return onWritableCopy(image,
                          [block](QImage& copy) { redacting::pixelate(copy, copy.rect(), block); });
}

QImage blur(const QImage& image, double sigma)
{
    return onWritableCopy(image,
                          [sigma](QImage& copy) { redacting::blur(copy, copy.rect(), sigma); });
}

} // namespace Redactor

namespace redacting {

void redact(QImage& image, const QRect& area, const shape::Redact& redaction, double scale)
{
    const double block = Redactor::blockSize(redaction.rect);
    switch (redaction.style) {
    case RedactStyle::pixelate: pixelate(image, area, block * scale); return;
    case RedactStyle::blur:
        // Blurring what is already coarse leaves no trace of fine detail such as text.
        pixelate(image, area, std::max(0.4 * block, 3.0) * scale);
        blur(image, area, Redactor::blurRadius(redaction.rect) * scale);
        return;
    }
}

std::optional<QImage> applyWith(const std::vector<Annotation>& annotations, const QImage& image,
                                double scale, const Effect& effect)
{
    std::vector<shape::Redact> redactions;
    for (const Annotation& annotation : annotations) {
        if (const auto* redaction = std::get_if<shape::Redact>(&annotation.shape))
            redactions.push_back({redaction->rect.standardized(), redaction->style});
    }
    if (redactions.empty())
        return image;
    if (!std::isfinite(scale) || !(scale > 0))
        return std::nullopt;

    QImage working = writableCopy(image);
    if (working.isNull())
        return std::nullopt;

    const Rect bounds(0, 0, working.width(), working.height());
    const Rect pointBounds(0, 0, working.width() / scale, working.height() / scale);
    for (const shape::Redact& redaction : redactions) {
        // Cut to the image before scaling: edges far outside it would otherwise scale to
        // infinities whose sum is no number, and the redaction would be lost. What is left is
        // within the image, so its pixels are finite too.
        const Rect inside = redaction.rect.intersection(pointBounds);
        if (inside.isNull())
            continue;
        const Rect cut =
            Rect(inside.x * scale, inside.y * scale, inside.width * scale, inside.height * scale)
                .integral()
                .intersection(bounds);
        if (cut.isNull() || !(cut.width >= 1) || !(cut.height >= 1))
            continue;
        // Within the image, so the conversions cannot overflow.
        const QRect area(static_cast<int>(cut.x), static_cast<int>(cut.y),
                         static_cast<int>(cut.width), static_cast<int>(cut.height));
        // Each effect reads the area as earlier redactions left it, so overlaps compound.
        try {
            effect(working, area, redaction, scale);
        } catch (const std::bad_alloc&) {
            fillOpaque(working, area);
        }
    }
    return working;
}

void pixelate(QImage& image, const QRect& area, double block)
{
    const int w = area.width();
    const int h = area.height();
    // A block at least as large as the area already makes it one cell; capping it there also
    // keeps the arithmetic finite.
    const double b = std::min(std::max(1.0, std::isnan(block) ? 1.0 : block),
                              static_cast<double>(std::max(w, h)));
    const int cellsX = std::max(1, static_cast<int>(std::ceil(w / b)));
    const int cellsY = std::max(1, static_cast<int>(std::ceil(h / b)));
    auto sourceRow = [&](int y) {
        return reinterpret_cast<const QRgb*>(image.constScanLine(area.y() + y)) + area.x();
    };

    // Each cell averages the part of the area it stands for, area-weighted.
    const std::vector<Cell> columns = cellsOf(w, cellsX);
    const std::vector<Cell> rows = cellsOf(h, cellsY);
    const double cellArea = (static_cast<double>(w) / cellsX) * (static_cast<double>(h) / cellsY);
    std::vector<QRgb> cells(static_cast<size_t>(cellsX) * static_cast<size_t>(cellsY));
    std::vector<double> rowSums(static_cast<size_t>(cellsX) * 4);
    std::vector<double> sums(rowSums.size());
    auto addRow = [&](int y, double weight) {
        reduceRow(sourceRow(y), columns, rowSums);
        for (size_t i = 0; i < sums.size(); ++i)
            sums[i] += weight * rowSums[i];
    };
    for (int j = 0; j < cellsY; ++j) {
        const Cell& cell = rows[static_cast<size_t>(j)];
        std::fill(sums.begin(), sums.end(), 0.0);
        if (cell.before >= 0)
            addRow(cell.before, cell.beforeWeight);
        for (int y = cell.fullBegin; y < cell.fullEnd; ++y)
            addRow(y, 1);
        if (cell.after >= 0)
            addRow(cell.after, cell.afterWeight);
        for (int i = 0; i < cellsX; ++i) {
            const double* s = &sums[static_cast<size_t>(i) * 4];
            cells[static_cast<size_t>(j) * cellsX + i] =
                qRgba(toByte(s[1] / cellArea), toByte(s[2] / cellArea), toByte(s[3] / cellArea),
                      toByte(s[0] / cellArea));
        }
    }

    // Blocks of b pixels from the top-left corner, each pixel taking the cell under its centre.
    auto cellIndex = [b](int pixel, int count) {
        return std::min(count - 1, static_cast<int>((pixel + 0.5) / b));
    };
    std::vector<int> cellOfColumn(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        cellOfColumn[static_cast<size_t>(x)] = cellIndex(x, cellsX);
    for (int y = 0; y < h; ++y) {
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(area.y() + y)) + area.x();
        const int j = cellIndex(y, cellsY);
        if (y > 0 && j == cellIndex(y - 1, cellsY)) {
            std::memcpy(out, sourceRow(y - 1), static_cast<size_t>(w) * 4);
            continue;
        }
        const QRgb* cellRow = &cells[static_cast<size_t>(j) * cellsX];
        for (int x = 0; x < w; ++x)
            out[x] = cellRow[cellOfColumn[static_cast<size_t>(x)]];
    }
}

} // namespace redacting

} // namespace omrel
