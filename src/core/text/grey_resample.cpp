/*
 * Scales an 8-bit grey image to any size, treating the two axes separately. Each axis first gets a
 * table of source pixels and integer weights per destination pixel. Each output row is then made
 * in two steps: the source rows it covers are summed by weight into one row of wide integers, and
 * that row is summed by weight across its columns. Rounding to 8 bits happens once, at the very
 * end.
 */
#include "core/text/grey_resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace omrel {

namespace {

// Which source pixels make one destination pixel along an axis, and how much each weighs
// (in 1/4096): their overlap with it when reducing, linear interpolation when enlarging.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    // The entries of destination pixel i start at i * `maxTaps`; those beyond its `count` stay 0.
    std::vector<int> weights; // `maxTaps` per destination pixel
    int maxTaps = 0;
};

// Both lengths must be at least 1.
Taps tapsFor(int source, int destination)
{
    Taps taps;
    const double ratio = static_cast<double>(source) / destination;
    // A span that starts inside a pixel can touch one more than its length rounded up: 2.5 wide
    // from 0.8 to 3.3 touches pixels 0 to 3, hence 4.
    taps.maxTaps = ratio > 1 ? static_cast<int>(std::ceil(ratio)) + 1 : 2;
    taps.first.resize(static_cast<size_t>(destination));
    taps.count.resize(static_cast<size_t>(destination));
    taps.weights.assign(static_cast<size_t>(destination) * static_cast<size_t>(taps.maxTaps), 0);
    std::vector<double> exact(static_cast<size_t>(taps.maxTaps));
    for (int i = 0; i < destination; ++i) {
        std::fill(exact.begin(), exact.end(), 0.0);
        int first = 0;
        int count = 0;
        if (ratio > 1) {
            const double begin = i * ratio;
            // Keeps floating-point error in the product from reaching past the last source pixel.
            const double end = std::min<double>(source, (i + 1) * ratio);
            first = static_cast<int>(begin);
            for (int j = first; j < end && count < taps.maxTaps; ++j, ++count)
                exact[static_cast<size_t>(count)] =
                    std::min<double>(j + 1, end) - std::max<double>(j, begin);
        } else {
            // Pixel centres are aligned, not edges. From 2 pixels to 4, destination 1 falls at 1.5
            // * 0.5 - 0.5 = 0.25 and weighs its sources 3072 and 1024; destination 0 would fall at
            // -0.25 and is held at 0.
            const double centre = std::clamp((i + 0.5) * ratio - 0.5, 0.0, source - 1.0);
            // Stops one short of the last pixel so that the second tap exists; the last pixel
            // itself is then reached with a fraction of 1.
            first = std::min(static_cast<int>(centre), std::max(0, source - 2));
            const double fraction = centre - first;
            count = source > 1 ? 2 : 1;
            exact[0] = 1 - fraction;
            if (count == 2)
                exact[1] = fraction;
        }
        // Dividing by the total turns overlaps into shares. From 5 pixels to 2, destination 1
        // overlaps pixels 2, 3 and 4 by 0.5, 1 and 1, which gives 819, 1638 and 1638; the missing
        // 1 goes to the first.
        const double total = std::accumulate(exact.begin(), exact.begin() + count, 0.0);
        int assigned = 0;
        for (int k = 0; k < count; ++k) {
            const int weight =
                static_cast<int>(std::lround(exact[static_cast<size_t>(k)] / total * 4096));
            taps.weights[static_cast<size_t>(i * taps.maxTaps + k)] = weight;
            assigned += weight;
        }
        // Rounding must not brighten or darken: the weights add up to exactly one.
        taps.weights[static_cast<size_t>(i * taps.maxTaps)] += 4096 - assigned;
        taps.first[static_cast<size_t>(i)] = first;
        taps.count[static_cast<size_t>(i)] = count;
    }
    return taps;
}

} // namespace

QImage resampledGrey(const QImage& grey, QSize size)
{
    const Taps horizontal = tapsFor(grey.width(), size.width());
    const Taps vertical = tapsFor(grey.height(), size.height());
    QImage result(size, QImage::Format_Grayscale8);
    // Without pixels to write to, the null image itself tells the caller of the failure.
    if (result.isNull())
        return result;
    const int sourceWidth = grey.width();
    const int width = size.width();
    // Holds grey values times 4096, at full source width, and is reused for every output row.
    std::vector<uint32_t> row(static_cast<size_t>(sourceWidth));
    for (int y = 0; y < size.height(); ++y) {
        const size_t v = static_cast<size_t>(y);
        std::fill(row.begin(), row.end(), 0u);
        for (int k = 0; k < vertical.count[v]; ++k) {
            const auto weight = static_cast<uint32_t>(
                vertical
                    .weights[v * static_cast<size_t>(vertical.maxTaps) + static_cast<size_t>(k)]);
            const uchar* line = grey.constScanLine(vertical.first[v] + k);
            for (int x = 0; x < sourceWidth; ++x)
                row[static_cast<size_t>(x)] += weight * line[x];
        }
        uchar* out = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const size_t h = static_cast<size_t>(x);
            uint64_t sum = 0;
            for (int k = 0; k < horizontal.count[h]; ++k)
                sum += static_cast<uint64_t>(
                           horizontal.weights[h * static_cast<size_t>(horizontal.maxTaps) +
                                              static_cast<size_t>(k)]) *
                       row[static_cast<size_t>(horizontal.first[h] + k)];
            // Two weights of 4096 make a scale of 2^24; adding half of that before the shift
            // rounds to the nearest grey.
            out[x] = static_cast<uchar>(std::min<uint64_t>(255, (sum + (1u << 23)) >> 24));
        }
    }
    return result;
}

} // namespace omrel
