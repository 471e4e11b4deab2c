#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace omrel::PixelRuns {

// Whether the sixteen-byte result of a vector comparison holds true (every bit set) in every
// lane, or in none.
template <class Lanes> bool allLanes(const Lanes& lanes)
{
    static_assert(sizeof(Lanes) == 16);
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

template <class Lanes> bool noLanes(const Lanes& lanes)
{
    static_assert(sizeof(Lanes) == 16);
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// Where the run of pixels of a grey row that starts at `x` ends: the first pixel from `x` on
// that is ink (darker than `inkBelow`) when `ink` is false, or that is not when it is true;
// `width` when there is none. Pages are mostly long runs of background, so sixteen pixels are
// looked at together until the run ends among them.
inline int end(const uchar* line, int x, int width, uchar inkBelow, bool ink)
{
    using Bytes = uchar __attribute__((vector_size(16)));
    const Bytes limit = Bytes{} + inkBelow;
    for (; x + 16 <= width; x += 16) {
        Bytes pixels;
        std::memcpy(&pixels, line + x, sizeof pixels);
        const auto dark = pixels < limit;
        if (!(ink ? allLanes(dark) : noLanes(dark)))
            break;
    }
    while (x < width && (line[x] < inkBelow) == ink)
        ++x;
    return x;
}

// Calls found(first, after) for each run of ink of a grey row of `width` pixels, from the left:
// the pixels from `first` up to but not including `after`.
template <class Found> void forEachInk(const uchar* line, int width, uchar inkBelow, Found found)
{
    for (int x = end(line, 0, width, inkBelow, false); x < width;) {
        const int after = end(line, x, width, inkBelow, true);
        found(x, after);
        x = end(line, after, width, inkBelow, false);
    }
}

// How far a flat run of a grey row, its pixels within `tolerance` of `level`, goes on from `x`
// in whole blocks of sixteen pixels, none of them `mask`ed (one byte a pixel, non-zero where
// masked; none when null), with their values added to `sum`. The rest of the run, under
// sixteen pixels, is left to the caller. Background runs of a page are long: this takes most of
// them.
inline int flatBlocks(const uchar* line, const std::uint8_t* mask, int x, int width, int level,
                      int tolerance, int& sum)
{
    using Bytes = uchar __attribute__((vector_size(16)));
    const Bytes low = Bytes{} + static_cast<uchar>(std::max(0, level - tolerance));
    const Bytes high = Bytes{} + static_cast<uchar>(std::min(255, level + tolerance));
    for (; x + 16 <= width; x += 16) {
        Bytes pixels;
        std::memcpy(&pixels, line + x, sizeof pixels);
        Bytes masks{};
        if (mask)
            std::memcpy(&masks, mask + x, sizeof masks);
        if (!noLanes((pixels < low) | (pixels > high) | (masks != 0)))
            break;
        // The sixteen values added up: each half in four lanes of sixteen bits, then across.
        std::uint64_t halves[2];
        std::memcpy(halves, &pixels, sizeof halves);
        for (const std::uint64_t half : halves) {
            constexpr std::uint64_t evenBytes = 0x00FF00FF00FF00FF;
            const std::uint64_t pairs = (half & evenBytes) + ((half >> 8) & evenBytes);
            sum += static_cast<int>((pairs * 0x0001000100010001) >> 48);
        }
    }
    return x;
}

} // namespace omrel::PixelRuns
