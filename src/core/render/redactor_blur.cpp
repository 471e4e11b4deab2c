// The redactor's Gaussian blur: three box blurs in each direction, which come within a few
// levels of a true Gaussian, on premultiplied values in linear light at 16 bits per channel.
// Rows stream through once, top to bottom: each is decoded and blurred along its length, then
// fed through three running column boxes that hold only the rows their windows span, and the
// finished row is encoded back in place. Nothing the size of the area is allocated.

#include "core/render/redactor_effects.hpp"

#include <QColorSpace>
#include <QColorTransform>
#include <QRgba64>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace omrel::redacting {

namespace {

// Beyond this the running sums of a box could overflow; no redaction comes near it.
constexpr double maxSigma = 8000;

constexpr size_t channels = 4; // red, green, blue, alpha in the 16-bit buffers

// One pixel's four channels, as 16-bit values in memory and as 32-bit sums while a box slides.
using Pixel16 = std::uint16_t __attribute__((vector_size(8)));
using Sum4 = std::int32_t __attribute__((vector_size(16)));
using Float4 = float __attribute__((vector_size(16)));

inline Sum4 load(const quint16* p)
{
    Pixel16 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, Sum4);
}

// Stores sum / box width, rounded.
inline void storeMean(quint16* p, Sum4 sum, float scale)
{
    const Float4 mean = __builtin_convertvector(sum, Float4) * scale + 0.5f;
    const Pixel16 v = __builtin_convertvector(__builtin_convertvector(mean, Sum4), Pixel16);
    std::memcpy(p, &v, sizeof v);
}

// Between the image's 8-bit encoding and 16-bit linear light, per colour channel, for the
// image's own transfer function (sRGB when it has none).
class TransferTables {
public:
    explicit TransferTables(const QColorSpace& imageSpace)
    {
        const QColorSpace space =
            imageSpace.isValid() ? imageSpace : QColorSpace(QColorSpace::SRgb);
        const QColorTransform toLinear = space.transformationToColorSpace(
            space.withTransferFunction(QColorSpace::TransferFunction::Linear));
        auto linear = [&](int encoded16) {
            const auto v = static_cast<quint16>(encoded16);
            const QRgba64 l = toLinear.map(QRgba64::fromRgba64(v, v, v, 65535));
            return std::array<quint16, 3>{l.red(), l.green(), l.blue()};
        };
        // Level k stands for the linear values between those of k − ½ and k + ½.
        std::array<std::array<quint16, 255>, 3> upper{};
        for (int k = 0; k < 256; ++k) {
            const auto l = linear(k * 257);
            for (size_t c = 0; c < 3; ++c)
                m_toLinear[c][static_cast<size_t>(k)] = l[c];
            if (k < 255) {
                const auto u = linear(k * 257 + 128);
                for (size_t c = 0; c < 3; ++c)
                    upper[c][static_cast<size_t>(k)] = u[c];
            }
        }
        for (size_t c = 0; c < 3; ++c) {
            // The channels nearly always share one curve, and one table stays in cache.
            if (c > 0 && upper[c] == upper[0]) {
                m_fromLinear[c] = m_fromLinear[0];
                continue;
            }
            m_storage[c].resize(65536);
            int level = 0;
            for (int v = 0; v < 65536; ++v) {
                while (level < 255 && upper[c][static_cast<size_t>(level)] <= v)
                    ++level;
                m_storage[c][static_cast<size_t>(v)] = static_cast<std::uint8_t>(level);
            }
            m_fromLinear[c] = m_storage[c].data();
        }
    }

    void decode(const QRgb* in, quint16* out, int n) const
    {
        for (int x = 0; x < n; ++x, out += channels) {
            const QRgb p = in[x];
            const int a = qAlpha(p);
            if (a == 255) {
                out[0] = m_toLinear[0][static_cast<size_t>(qRed(p))];
                out[1] = m_toLinear[1][static_cast<size_t>(qGreen(p))];
                out[2] = m_toLinear[2][static_cast<size_t>(qBlue(p))];
                out[3] = 65535;
            } else if (a == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
            } else {
                const int rgb[3] = {qRed(p), qGreen(p), qBlue(p)};
                for (size_t c = 0; c < 3; ++c) {
                    const int straight = std::min(255, (rgb[c] * 255 + a / 2) / a);
                    out[c] = static_cast<quint16>(
                        (m_toLinear[c][static_cast<size_t>(straight)] * a + 127) / 255);
                }
                out[3] = static_cast<quint16>(a * 257);
            }
        }
    }

    void encode(const quint16* in, QRgb* out, int n) const
    {
        for (int x = 0; x < n; ++x, in += channels) {
            const int a16 = in[3];
            if (a16 == 65535) {
                out[x] = qRgba(m_fromLinear[0][in[0]], m_fromLinear[1][in[1]],
                               m_fromLinear[2][in[2]], 255);
                continue;
            }
            const int a = (a16 + 128) / 257;
            if (a == 0) {
                out[x] = 0;
                continue;
            }
            int rgb[3];
            for (size_t c = 0; c < 3; ++c) {
                const auto straight =
                    std::min<std::int64_t>(65535, (std::int64_t{in[c]} * 65535 + a16 / 2) / a16);
                rgb[c] = (m_fromLinear[c][straight] * a + 127) / 255;
            }
            out[x] = qRgba(rgb[0], rgb[1], rgb[2], a);
        }
    }

private:
    std::array<std::array<quint16, 256>, 3> m_toLinear{};
    std::array<std::vector<std::uint8_t>, 3> m_storage;
    std::array<const std::uint8_t*, 3> m_fromLinear{};
};

// Radii of three boxes whose succession approximates a Gaussian of this sigma.
std::array<int, 3> boxRadii(double sigma)
{
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m =
        (12 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4);
    const int smaller = static_cast<int>(std::clamp(std::round(m), 0.0, 3.0));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i)
        radii[static_cast<size_t>(i)] = ((i < smaller ? lower : upper) - 1) / 2;
    return radii;
}

// Positions [lo, hi) of out become the mean of in over [i − radius, i + radius], along a row
// of pixels.
void boxPass(const quint16* in, quint16* out, int lo, int hi, int radius)
{
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    Sum4 sum{};
    for (int k = lo - radius; k <= lo + radius; ++k)
        sum += load(in + static_cast<size_t>(k) * channels);
    const quint16* entering = in + static_cast<size_t>(lo + radius + 1) * channels;
    const quint16* leaving = in + static_cast<size_t>(lo - radius) * channels;
    quint16* o = out + static_cast<size_t>(lo) * channels;
    for (int i = lo; i < hi; ++i) {
        storeMean(o, sum, scale);
        o += channels;
        if (i + 1 == hi)
            break;
        sum += load(entering) - load(leaving);
        entering += channels;
        leaving += channels;
    }
}

// A box sliding down the columns: it is fed rows one by one and keeps only the rows its window
// spans.
class ColumnBox {
public:
    ColumnBox(int radius, size_t pixels)
        : m_window(2 * static_cast<size_t>(radius) + 1), m_pixels(pixels),
          m_scale(1.0f / static_cast<float>(m_window)), m_ring(m_window * pixels * channels),
          m_sum(pixels), m_mean(pixels * channels)
    {
    }

    // Takes the next row. Once the window is full, gives the mean of the rows it spans, the
    // row at its centre `radius` rows back; before that, null.
    const quint16* push(const quint16* row)
    {
        // The slot of the row that leaves the window; zero while it fills.
        quint16* slot = m_ring.data() + (m_count % m_window) * m_pixels * channels;
        for (size_t j = 0; j < m_pixels; ++j) {
            const size_t at = j * channels;
            const Sum4 sum = m_sum[j] + load(row + at) - load(slot + at);
            m_sum[j] = sum;
            std::memcpy(slot + at, row + at, channels * sizeof(quint16));
            storeMean(m_mean.data() + at, sum, m_scale);
        }
        return ++m_count >= m_window ? m_mean.data() : nullptr;
    }

private:
    size_t m_window;
    size_t m_pixels;
    float m_scale;
    std::vector<quint16> m_ring;
    std::vector<Sum4> m_sum;
    std::vector<quint16> m_mean;
    size_t m_count = 0;
};

} // namespace

void blur(QImage& image, const QRect& area, double sigma)
{
    if (!(sigma > 0))
        return;
    const std::array<int, 3> r = boxRadii(std::min(sigma, maxSigma));
    // The area is treated as if its edge pixels went on without end: it is extended by them
    // far enough that all three boxes together never reach past the extension.
    const int margin = r[0] + r[1] + r[2];
    const TransferTables tables(image.colorSpace());
    const int w = area.width();
    const int h = area.height();
    uchar* const bits = image.bits();
    const auto bytesPerLine = static_cast<size_t>(image.bytesPerLine());
    auto areaRow = [&](int y) {
        return reinterpret_cast<QRgb*>(bits + static_cast<size_t>(area.y() + y) * bytesPerLine) +
               area.x();
    };

    // Along a row: decoded into the middle of a, edges repeated outward, three passes that
    // each leave the part the next one needs.
    const int length = w + 2 * margin;
    std::vector<quint16> a(static_cast<size_t>(length) * channels), b(a.size());
    auto blurAlongRow = [&](int y) {
        tables.decode(areaRow(y), a.data() + static_cast<size_t>(margin) * channels, w);
        for (int i = 0; i < margin; ++i) {
            std::memcpy(&a[static_cast<size_t>(i) * channels],
                        &a[static_cast<size_t>(margin) * channels], channels * sizeof(quint16));
            std::memcpy(&a[static_cast<size_t>(margin + w + i) * channels],
                        &a[static_cast<size_t>(margin + w - 1) * channels],
                        channels * sizeof(quint16));
        }
        boxPass(a.data(), b.data(), r[0], length - r[0], r[0]);
        boxPass(b.data(), a.data(), r[0] + r[1], length - r[0] - r[1], r[1]);
        boxPass(a.data(), b.data(), margin, length - margin, r[2]);
        return b.data() + static_cast<size_t>(margin) * channels;
    };

    // Down the columns: the first and last rows are fed `margin` extra times. Row y comes out
    // after row y + margin has gone in, so each row is read before it is overwritten.
    std::array<ColumnBox, 3> boxes{ColumnBox(r[0], static_cast<size_t>(w)),
                                   ColumnBox(r[1], static_cast<size_t>(w)),
                                   ColumnBox(r[2], static_cast<size_t>(w))};
    int written = 0;
    auto feed = [&](const quint16* row) {
        for (ColumnBox& box : boxes) {
            row = box.push(row);
            if (!row)
                return;
        }
        tables.encode(row, areaRow(written++), w);
    };
    const quint16* row = nullptr;
    for (int t = 0; t < h + 2 * margin; ++t) {
        const int y = std::clamp(t - margin, 0, h - 1);
        if (t == 0 || (t > margin && t < margin + h))
            row = blurAlongRow(y);
        feed(row);
    }
}

} // namespace omrel::redacting
