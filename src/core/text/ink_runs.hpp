#pragma once

#include <QtGlobal>

#include <cstdint>
#include <cstring>

namespace omrel::InkRuns {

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
        const auto dark = pixels < limit; // every bit set where a pixel is ink
        std::uint64_t halves[2];
        std::memcpy(halves, &dark, sizeof halves);
        const bool uniform =
            ink ? (halves[0] & halves[1]) == ~std::uint64_t{0} : (halves[0] | halves[1]) == 0;
        if (!uniform)
            break;
    }
    while (x < width && (line[x] < inkBelow) == ink)
        ++x;
    return x;
}

// Calls found(first, after) for each run of ink of a grey row of `width` pixels, from the left:
// the pixels from `first` up to but not including `after`.
template <class Found> void forEach(const uchar* line, int width, uchar inkBelow, Found found)
{
    for (int x = end(line, 0, width, inkBelow, false); x < width;) {
        const int after = end(line, x, width, inkBelow, true);
        found(x, after);
        x = end(line, after, width, inkBelow, false);
    }
}

} // namespace omrel::InkRuns
