#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace omrel::PngRows {

// The rows of a decompressed PNG of eight bits a sample: their filters undone and their samples
// made into Qt's pixels, as Qt's decoder makes them.

// Undoes one row's filter (type 0 to 4) in place. `row` is the row's `length` bytes after its
// filter byte; `above` the row above, already undone (zeros above the first row); a pixel is
// `bytesPerPixel` bytes, 1 to 4. Reads and writes nothing outside the two rows.
void unfilter(int type, std::uint8_t* row, const std::uint8_t* above, std::size_t length,
              int bytesPerPixel);

// A row of samples, or any run of its pixels, as 32-bit pixels (0xAARRGGBB). They read no
// sample beyond the last pixel's.
void rgbToRgb32(const std::uint8_t* in, int width, std::uint32_t* out);
void rgbaToArgb32(const std::uint8_t* in, int width, std::uint32_t* out);
void greyAlphaToArgb32(const std::uint8_t* in, int width, std::uint32_t* out);
// Opaque, except where a pixel is exactly `transparent`: there its colour with alpha 0.
void rgbToArgb32(const std::uint8_t* in, int width, std::array<std::uint8_t, 3> transparent,
                 std::uint32_t* out);

} // namespace omrel::PngRows
