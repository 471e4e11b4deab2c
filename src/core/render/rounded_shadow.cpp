#include "core/render/rounded_shadow.hpp"

#include "core/base/work_pool.hpp"
#include "core/image/image_memory.hpp"
#include "core/render/alpha_blur.hpp"
#include "core/render/device_color.hpp"

#include <QPaintDevice>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace omrel::RoundedShadow {

namespace {

// Offsets beyond this cannot land on any bitmap we make; they would only overflow pixel ints.
constexpr double farthestOffset = 1e7;
// Beyond 3.3 standard deviations a Gaussian's tail holds less than a two-thousandth of it:
// under half a level of an 8-bit shadow.
constexpr double tailSigmas = 3.3;

double normalCdf(double u)
{
    return 0.5 * std::erfc(-u / std::numbers::sqrt2);
}

// The integral of the normal distribution function from −∞ to u.
double normalCdfIntegral(double u)
{
    return u * normalCdf(u) + std::exp(-0.5 * u * u) / std::sqrt(2 * std::numbers::pi);
}

// For the pixels from, from + 1, …: how much of each the interval [lo, hi] covers once blurred
// with sigma, averaged over the pixel (so that with no blur the edges are antialiased).
std::vector<float> profile(int from, int count, double lo, double hi, double sigma)
{
    std::vector<float> out(size_t(std::max(0, count)));
    for (int i = 0; i < count; ++i) {
        const double x = from + i;
        double v;
        if (sigma < 1e-3) {
            v = std::min(x + 1, hi) - std::max(x, lo);
        } else {
            // The blurred edge at `edge` over the pixel; beyond the tails it is 0 or 1.
            const auto mass = [&](double edge) {
                if (x - edge > tailSigmas * 2 * sigma + 1)
                    return 1.0;
                if (edge - x > tailSigmas * 2 * sigma + 1)
                    return 0.0;
                return sigma * (normalCdfIntegral((x + 1 - edge) / sigma) -
                                normalCdfIntegral((x - edge) / sigma));
            };
            v = mass(lo) - mass(hi);
        }
        out[size_t(i)] = float(std::clamp(v, 0.0, 1.0));
    }
    return out;
}

// A corner piece (the part of a rectangle's corner that rounding cuts off), blurred in a small
// plane of cells k device pixels wide, and read back at device pixels by interpolating between
// the cells' centres, which stand for the cells' means.
class CornerWindow {
public:
    CornerWindow(const QPainterPath& piece, int k, double sigma) : m_k(k)
    {
        const int margin = AlphaBlur::reach(sigma) + 2; // in cells
        const QRectF box = piece.boundingRect();
        m_left = int(std::floor(box.left())) - margin * k;
        m_top = int(std::floor(box.top())) - margin * k;
        const int cellsX = int(std::ceil((box.right() - m_left) / k)) + margin;
        const int cellsY = int(std::ceil((box.bottom() - m_top) / k)) + margin;
        QImage coverage(cellsX, cellsY, QImage::Format_ARGB32_Premultiplied);
        if (coverage.isNull())
            return;
        coverage.fill(Qt::transparent);
        {
            QPainter p(&coverage);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(QTransform::fromScale(1.0 / k, 1.0 / k).translate(-m_left, -m_top));
            p.fillPath(piece, Qt::white);
        }
        AlphaPlane plane = AlphaPlane::fromAlpha(coverage);
        AlphaBlur::gaussian(plane, sigma);
        // Cells as fractions, with a border of zeros so that reads need no bounds checks.
        m_stride = plane.width + 2;
        m_cells.assign(size_t(m_stride) * size_t(plane.height + 2), 0.0f);
        for (int j = 0; j < plane.height; ++j)
            for (int i = 0; i < plane.width; ++i)
                m_cells[size_t(j + 1) * size_t(m_stride) + size_t(i + 1)] =
                    plane.at(i, j) * (1.0f / 65535.0f);
        m_right = m_left + plane.width * k;
        m_bottom = m_top + plane.height * k;
        // Per device column: the padded cell on its left and how far it lies towards the next.
        for (int x = m_left; x < m_right; ++x) {
            const float u = position(x - m_left);
            const int i = int(std::floor(u));
            m_column.push_back(i + 1);
            m_fraction.push_back(u - float(i));
        }
    }

    bool covers(int y) const { return y >= m_top && y < m_bottom; }
    int left() const { return m_left; }
    int right() const { return m_right; }

    // Takes the piece, times `scale`, off row[x] for the device columns from…to of row y;
    // `cells` is room for a row of cells.
    void subtract(int y, int from, int to, float* row, float scale, std::vector<float>& cells) const
    {
        const float v = position(y - m_top);
        const int j = int(std::floor(v));
        const float fv = v - float(j);
        const float* upper = m_cells.data() + size_t(j + 1) * size_t(m_stride);
        const float* lower = upper + m_stride;
        cells.resize(size_t(m_stride));
        for (int i = 0; i < m_stride; ++i)
            cells[size_t(i)] = (upper[i] + (lower[i] - upper[i]) * fv) * scale;
        for (int x = std::max(from, m_left); x < std::min(to, m_right); ++x) {
            const size_t c = size_t(x - m_left);
            const float* r = cells.data() + m_column[c];
            row[x] -= r[0] + (r[1] - r[0]) * m_fraction[c];
        }
    }

private:
    // A device offset from the window's edge in cells, between cell centres.
    float position(int offset) const { return (float(offset) + 0.5f) / float(m_k) - 0.5f; }

    int m_k = 1;
    int m_left = 0;
    int m_top = 0;
    int m_right = 0; // the window is empty until its cells are made
    int m_bottom = 0;
    int m_stride = 0;
    std::vector<float> m_cells;
    std::vector<int> m_column;
    std::vector<float> m_fraction;
};

// The four pieces a rounding of rx × ry cuts off the corners of rect.
std::vector<QPainterPath> cornerPieces(const QRectF& rect, double rx, double ry)
{
    std::vector<QPainterPath> pieces;
    if (!(rx > 0) || !(ry > 0))
        return pieces;
    for (const bool right : {false, true}) {
        for (const bool bottom : {false, true}) {
            const QRectF square(right ? rect.right() - rx : rect.left(),
                                bottom ? rect.bottom() - ry : rect.top(), rx, ry);
            const QPointF center(right ? square.left() : square.right(),
                                 bottom ? square.top() : square.bottom());
            QPainterPath corner;
            corner.addRect(square);
            QPainterPath round;
            round.addEllipse(center, rx, ry);
            pieces.push_back(corner.subtracted(round));
        }
    }
    return pieces;
}

// A strip of the shadow handed to the work pool has at least this many rows and, but for the
// last, this many pixels: fewer are not worth waking another core for.
constexpr int stripRows = 16;
constexpr qint64 stripPixels = 1 << 16;

// Qt's BYTE_MUL: each channel of a packed pixel times a / 255, rounded.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xFF00FF) * a;
    t = ((t + ((t >> 8) & 0xFF00FF) + 0x800080) >> 8) & 0xFF00FF;
    x = ((x >> 8) & 0xFF00FF) * a;
    x = (x + ((x >> 8) & 0xFF00FF) + 0x800080) & 0xFF00FF00;
    return x | t;
}

// Lays the shadow's colour over n pixels at the given levels times `factor` (0…255, clamped
// to `most`): premultiplied source-over, rounded as Qt rounds.
void compositeSpan(std::uint32_t* out, const float* levels, float factor, int n,
                   std::uint32_t color, float most)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    const __m128 top = _mm_set1_ps(most);
    const __m128 times = _mm_set1_ps(factor);
    const __m128i colorWide = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), zero);
    // Each 16-bit lane times its factor / 255, rounded.
    const auto scaled = [&](__m128i x, __m128i by) {
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, by), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_min_ps(
            _mm_max_ps(_mm_mul_ps(_mm_loadu_ps(levels + i), times), _mm_setzero_ps()), top);
        const __m128i a32 = _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
        const __m128i a16 = _mm_packs_epi32(a32, a32);
        const __m128i pairs = _mm_unpacklo_epi16(a16, a16);
        const __m128i aLo = _mm_unpacklo_epi32(pairs, pairs); // pixels 0 and 1, every channel
        const __m128i aHi = _mm_unpackhi_epi32(pairs, pairs); // pixels 2 and 3
        auto* at = reinterpret_cast<__m128i*>(out + i);
        const __m128i dst = _mm_loadu_si128(at);
        const __m128i lo = _mm_add_epi16(
            scaled(_mm_unpacklo_epi8(dst, zero), _mm_sub_epi16(full, aLo)), scaled(colorWide, aLo));
        const __m128i hi = _mm_add_epi16(
            scaled(_mm_unpackhi_epi8(dst, zero), _mm_sub_epi16(full, aHi)), scaled(colorWide, aHi));
        _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        const auto a =
            static_cast<std::uint32_t>(std::clamp(levels[i] * factor, 0.0f, most) + 0.5f);
        out[i] = byteMul(color, a) + byteMul(out[i], 255 - a);
    }
}

bool isFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

} // namespace

bool canCast(const QPainter& painter)
{
    return painter.isActive() && painter.deviceTransform().type() <= QTransform::TxScale &&
           painter.deviceTransform().isInvertible();
}

void cast(QPainter& painter, double pixelScale, const DropShadow& shadow, const QRectF& rect,
          double radius, const QRectF& covered)
{
    if (!canCast(painter) || !(clampFraction(shadow.color.a) > 0))
        return;
    const QTransform toDevice = painter.deviceTransform();

    const double blur = shadow.blur * pixelScale;
    const double sigma = std::isfinite(blur) && blur > 0 ? Layers::sigmaForBlur(blur) : 0;
    const double offset = shadow.offsetY * pixelScale;
    if (!std::isfinite(offset) || std::abs(offset) > farthestOffset || sigma > 1e6)
        return;
    const QRectF frame = toDevice.mapRect(rect).translated(0, offset);
    if (!isFinite(frame) || frame.isEmpty())
        return;
    const double rx = std::clamp(radius * std::abs(toDevice.m11()), 0.0, frame.width() / 2);
    const double ry = std::clamp(radius * std::abs(toDevice.m22()), 0.0, frame.height() / 2);

    // Where the shadow can fall, cut to what can reach the device or its clip.
    const double reach = std::ceil(tailSigmas * sigma) + 1;
    const QRectF area =
        frame.adjusted(-reach, -reach, reach, reach) & Layers::reachableDevicePixels(painter);
    if (area.isEmpty())
        return;
    const QRect pixels = area.toAlignedRect();

    // Straight into the image when nothing about the painter's state changes how the shadow
    // is composited; otherwise into an image of its own, drawn through the painter.
    QImage* target = nullptr;
    QImage own;
    QPoint origin;
    QPaintDevice* device = painter.device();
    const bool direct =
        device->devType() == QInternal::Image && !painter.hasClipping() && painter.opacity() == 1 &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
        (static_cast<QImage*>(device)->format() == QImage::Format_ARGB32_Premultiplied ||
         static_cast<QImage*>(device)->format() == QImage::Format_RGB32);
    if (direct) {
        target = static_cast<QImage*>(device);
    } else {
        own = ImageMemory::transparent(pixels.size());
        if (own.isNull())
            return;
        own.setColorSpace(DeviceColor::of(painter));
        target = &own;
        origin = pixels.topLeft();
    }

    const int k = sigma >= 8 ? int(std::min(sigma / 4, 1e4)) : 1;
    const double pieceSigma =
        k == 1 ? sigma : std::sqrt(std::max(0.0, sigma * sigma - k * k / 4.0)) / k;
    std::vector<CornerWindow> windows;
    for (const QPainterPath& piece : cornerPieces(frame, rx, ry))
        windows.emplace_back(piece, k, pieceSigma);

    const std::vector<float> across =
        profile(pixels.left(), pixels.width(), frame.left(), frame.right(), sigma);
    const std::vector<float> down =
        profile(pixels.top(), pixels.height(), frame.top(), frame.bottom(), sigma);

    // Device pixels wholly inside `covered` are skipped.
    QRect hole;
    if (!covered.isEmpty()) {
        const QRectF c = toDevice.mapRect(covered);
        if (isFinite(c)) {
            const QPoint from(int(std::ceil(c.left())), int(std::ceil(c.top())));
            const QPoint to(int(std::floor(c.right())), int(std::floor(c.bottom())));
            if (to.x() > from.x() && to.y() > from.y())
                hole = QRect(from, QSize(to.x() - from.x(), to.y() - from.y()));
        }
    }

    // The shadow's colour, opaque, in the numbers of the target's space; its alpha scales the
    // levels.
    const QColor color = DeviceColor::qColorOn(painter, shadow.color.withAlpha(1));
    const std::uint32_t opaqueColor = qRgba(color.red(), color.green(), color.blue(), 255);
    const float alphaScale = float(255 * clampFraction(shadow.color.a));

    // Across, already times the shadow's alpha in 8-bit levels, indexed by device column.
    std::vector<float> levels(across.size());
    for (size_t i = 0; i < across.size(); ++i)
        levels[i] = across[i] * alphaScale;
    const float* level = levels.data() - pixels.left();
    // Rows are worked out independently of each other, in strips on the work pool.
    const int strips =
        int(std::clamp<qint64>(qint64(pixels.width()) * pixels.height() / stripPixels, 1,
                               (pixels.height() + stripRows - 1) / stripRows));
    WorkPool::forEach(strips, [&](int strip) {
        std::vector<float> row(size_t(pixels.width()));
        float* rowAt = row.data() - pixels.left();
        std::vector<float> cells;
        const int last = pixels.top() + int(qint64(pixels.height()) * (strip + 1) / strips);
        for (int y = pixels.top() + int(qint64(pixels.height()) * strip / strips); y < last; ++y) {
            const float d = down[size_t(y - pixels.top())];
            std::array<std::pair<int, int>, 2> spans{{{pixels.left(), pixels.right() + 1}, {0, 0}}};
            if (!hole.isNull() && y >= hole.top() && y <= hole.bottom()) {
                const int end = pixels.right() + 1;
                spans[0] = {pixels.left(), std::clamp(hole.left(), pixels.left(), end)};
                spans[1] = {std::clamp(hole.right() + 1, pixels.left(), end), end};
            }
            const bool nearCorner = std::any_of(windows.begin(), windows.end(),
                                                [y](const CornerWindow& w) { return w.covers(y); });
            if (!(d > 0) && !nearCorner)
                continue;
            // The very pixels the painter draws into: scanLine() could detach them from it.
            std::uint32_t* out = reinterpret_cast<std::uint32_t*>(
                                     const_cast<uchar*>(target->constScanLine(y - origin.y()))) -
                                 origin.x();
            // Near a corner the columns its window covers take the piece off; the rest of the
            // row is the product alone.
            std::array<std::pair<int, int>, 4> corrected{};
            size_t count = 0;
            for (const CornerWindow& w : windows) {
                if (w.covers(y))
                    corrected[count++] = {w.left(), w.right()};
            }
            for (size_t i = 1; i < count; ++i)
                for (size_t j = i; j > 0 && corrected[j] < corrected[j - 1]; --j)
                    std::swap(corrected[j], corrected[j - 1]);
            for (const auto& [from, to] : spans) {
                int x = from;
                for (size_t c = 0; c < count && x < to; ++c) {
                    const int start = std::clamp(corrected[c].first, x, to);
                    const int end = std::clamp(corrected[c].second, start, to);
                    compositeSpan(out + x, level + x, d, start - x, opaqueColor, alphaScale);
                    if (end > start) {
                        for (int i = start; i < end; ++i)
                            rowAt[i] = level[i] * d;
                        for (const CornerWindow& w : windows) {
                            if (w.covers(y))
                                w.subtract(y, start, end, rowAt, alphaScale, cells);
                        }
                        compositeSpan(out + start, rowAt + start, 1, end - start, opaqueColor,
                                      alphaScale);
                    }
                    x = end;
                }
                compositeSpan(out + x, level + x, d, to - x, opaqueColor, alphaScale);
            }
        }
    });

    if (!direct) {
        painter.save();
        painter.setWorldTransform(Layers::deviceOnly(painter).inverted());
        painter.drawImage(QPointF(origin), own);
        painter.restore();
    }
}

} // namespace omrel::RoundedShadow
