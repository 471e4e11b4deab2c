#include "core/image/png_rows.hpp"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define OMREL_PNG_ROWS_X86 1
#endif

namespace omrel::PngRows {

namespace {

// The predictors one byte at a time: for one or two bytes a pixel, where each byte waits for the
// one a pixel before it anyway, and wherever no vector instructions are at hand.
template <int bpp> void subBytes(std::uint8_t* row, std::size_t length)
{
    for (std::size_t i = bpp; i < length; ++i)
        row[i] = std::uint8_t(row[i] + row[i - bpp]);
}

template <int bpp>
void averageBytes(std::uint8_t* row, const std::uint8_t* above, std::size_t length)
{
    for (std::size_t i = 0; i < length && i < std::size_t(bpp); ++i)
        row[i] = std::uint8_t(row[i] + (above[i] >> 1));
    for (std::size_t i = bpp; i < length; ++i)
        row[i] = std::uint8_t(row[i] + ((row[i - bpp] + above[i]) >> 1));
}

inline int paethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

template <int bpp> void paethBytes(std::uint8_t* row, const std::uint8_t* above, std::size_t length)
{
    // Left of the first pixel, a and c are zero, and the predictor is the byte above.
    for (std::size_t i = 0; i < length && i < std::size_t(bpp); ++i)
        row[i] = std::uint8_t(row[i] + above[i]);
    for (std::size_t i = bpp; i < length; ++i)
        row[i] = std::uint8_t(row[i] + paethPredictor(row[i - bpp], above[i], above[i - bpp]));
}

template <int bpp>
void unfilterBytes(int type, std::uint8_t* row, const std::uint8_t* above, std::size_t length)
{
    switch (type) {
    case 1: subBytes<bpp>(row, length); break;
    case 3: averageBytes<bpp>(row, above, length); break;
    case 4: paethBytes<bpp>(row, above, length); break;
    default: break;
    }
}

#ifdef OMREL_PNG_ROWS_X86

// Three or four bytes a pixel: one pixel a step, its channels side by side in one register. The
// chain from each pixel to the next is what takes the time, so the steps are kept short.

template <int n> __m128i loadBytes(const std::uint8_t* p)
{
    std::uint32_t value = 0;
    std::memcpy(&value, p, n);
    return _mm_cvtsi32_si128(int(value));
}

template <int n> void storeBytes(std::uint8_t* p, __m128i bytes)
{
    const auto value = std::uint32_t(_mm_cvtsi128_si32(bytes));
    std::memcpy(p, &value, n);
}

// Runs `step(filtered, above)` over the pixels, each argument a pixel's bytes in the low lanes,
// and stores what it gives. All but the last pixel are loaded as four bytes (for three bytes a
// pixel, the next pixel's first comes along unused); a store is never wider than its pixel, so
// that no load waits for a store that overlaps it.
template <int bpp, typename Step>
void perPixel(std::uint8_t* row, const std::uint8_t* above, std::size_t length, Step step)
{
    const std::size_t pixels = length / bpp;
    if (pixels == 0)
        return;
    for (std::size_t x = 0; x + 1 < pixels; ++x) {
        std::uint8_t* p = row + x * bpp;
        storeBytes<bpp>(p, step(loadBytes<4>(p), loadBytes<4>(above + x * bpp)));
    }
    std::uint8_t* last = row + (pixels - 1) * bpp;
    storeBytes<bpp>(last, step(loadBytes<bpp>(last), loadBytes<bpp>(above + (pixels - 1) * bpp)));
}

template <int bpp> void subPixels(std::uint8_t* row, std::size_t length)
{
    __m128i left = _mm_setzero_si128();
    perPixel<bpp>(row, row, length, [&](__m128i filtered, __m128i) {
        left = _mm_add_epi8(filtered, left);
        return left;
    });
}

template <int bpp>
void averagePixels(std::uint8_t* row, const std::uint8_t* above, std::size_t length)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i left = zero; // sixteen bits a channel
    perPixel<bpp>(row, above, length, [&](__m128i filtered, __m128i up) {
        const __m128i mean = _mm_srli_epi16(_mm_add_epi16(left, _mm_unpacklo_epi8(up, zero)), 1);
        const __m128i bytes = _mm_add_epi8(filtered, _mm_packus_epi16(mean, mean));
        left = _mm_unpacklo_epi8(bytes, zero);
        return bytes;
    });
}

__m128i absolute(__m128i x)
{
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

__m128i select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

template <int bpp>
void paethPixels(std::uint8_t* row, const std::uint8_t* above, std::size_t length)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    // Sixteen bits a channel: the pixel to the left (a), above it (b) and above left (c).
    __m128i a = zero;
    __m128i c = zero;
    perPixel<bpp>(row, above, length, [&](__m128i filtered, __m128i up) {
        const __m128i b = _mm_unpacklo_epi8(up, zero);
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pa = absolute(bc);
        const __m128i pb = absolute(ac);
        const __m128i pc = absolute(_mm_add_epi16(bc, ac));
        // Ties go to a, then b, as the filter is defined.
        const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
        const __m128i bOrC = select(_mm_cmpeq_epi16(least, pb), b, c);
        const __m128i predicted = select(_mm_cmpeq_epi16(least, pa), a, bOrC);
        a = _mm_and_si128(_mm_add_epi16(_mm_unpacklo_epi8(filtered, zero), predicted), lowByte);
        c = b;
        return _mm_packus_epi16(a, a);
    });
}

template <int bpp>
void unfilterPixels(int type, std::uint8_t* row, const std::uint8_t* above, std::size_t length)
{
    switch (type) {
    case 1: subPixels<bpp>(row, length); break;
    case 3: averagePixels<bpp>(row, above, length); break;
    case 4: paethPixels<bpp>(row, above, length); break;
    default: break;
    }
}

bool hasShuffles()
{
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    return shuffles;
}

// Four pixels a step, each put in place by one shuffle; none reads past the last sample.
// Return how many pixels they made.
__attribute__((target("ssse3"))) int shuffleRgb(const std::uint8_t* in, int count,
                                                std::uint32_t* out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    // Sixteen bytes read for twelve used.
    for (; x + 6 <= count; x += 4, in += 12) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_shuffle_epi8(bytes, order), opaque));
    }
    return x;
}

__attribute__((target("ssse3"))) int shuffleRgba(const std::uint8_t* in, int count,
                                                 std::uint32_t* out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    int x = 0;
    for (; x + 4 <= count; x += 4, in += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(bytes, order));
    }
    return x;
}

// Eight pixels a step, in two shuffles.
__attribute__((target("ssse3"))) int shuffleGreyAlpha(const std::uint8_t* in, int count,
                                                      std::uint32_t* out)
{
    const __m128i low = _mm_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7);
    const __m128i high = _mm_setr_epi8(8, 8, 8, 9, 10, 10, 10, 11, 12, 12, 12, 13, 14, 14, 14, 15);
    int x = 0;
    for (; x + 8 <= count; x += 8, in += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(bytes, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_shuffle_epi8(bytes, high));
    }
    return x;
}

#endif

} // namespace

void unfilter(int type, std::uint8_t* row, const std::uint8_t* above, std::size_t length,
              int bytesPerPixel)
{
    if (type == 0)
        return;
    if (type == 2) {
        std::size_t i = 0;
#ifdef OMREL_PNG_ROWS_X86
        for (; i + 16 <= length; i += 16) {
            auto* p = reinterpret_cast<__m128i*>(row + i);
            const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
            _mm_storeu_si128(p, _mm_add_epi8(_mm_loadu_si128(p), up));
        }
#endif
        for (; i < length; ++i)
            row[i] = std::uint8_t(row[i] + above[i]);
        return;
    }
    switch (bytesPerPixel) {
    case 1: unfilterBytes<1>(type, row, above, length); break;
    case 2: unfilterBytes<2>(type, row, above, length); break;
#ifdef OMREL_PNG_ROWS_X86
    case 3: unfilterPixels<3>(type, row, above, length); break;
    case 4: unfilterPixels<4>(type, row, above, length); break;
#else
    case 3: unfilterBytes<3>(type, row, above, length); break;
    case 4: unfilterBytes<4>(type, row, above, length); break;
#endif
    default: break;
    }
}

void rgbToRgb32(const std::uint8_t* in, int width, std::uint32_t* out)
{
    int x = 0;
#ifdef OMREL_PNG_ROWS_X86
    if (hasShuffles())
        x = shuffleRgb(in, width, out);
#endif
    for (in += std::size_t(x) * 3; x < width; ++x, in += 3)
        out[x] = 0xFF000000u | std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
}

void rgbaToArgb32(const std::uint8_t* in, int width, std::uint32_t* out)
{
    int x = 0;
#ifdef OMREL_PNG_ROWS_X86
    if (hasShuffles())
        x = shuffleRgba(in, width, out);
#endif
    for (in += std::size_t(x) * 4; x < width; ++x, in += 4)
        out[x] = std::uint32_t(in[3]) << 24 | std::uint32_t(in[0]) << 16 |
                 std::uint32_t(in[1]) << 8 | in[2];
}

void greyAlphaToArgb32(const std::uint8_t* in, int width, std::uint32_t* out)
{
    int x = 0;
#ifdef OMREL_PNG_ROWS_X86
    if (hasShuffles())
        x = shuffleGreyAlpha(in, width, out);
#endif
    for (in += std::size_t(x) * 2; x < width; ++x, in += 2)
        out[x] = std::uint32_t(in[1]) << 24 | std::uint32_t(in[0]) * 0x010101u;
}

void rgbToArgb32(const std::uint8_t* in, int width, std::array<std::uint8_t, 3> transparent,
                 std::uint32_t* out)
{
    rgbToRgb32(in, width, out);
    const std::uint32_t key =
        std::uint32_t(transparent[0]) << 16 | std::uint32_t(transparent[1]) << 8 | transparent[2];
    for (int x = 0; x < width; ++x) {
        if ((out[x] & 0xFFFFFFu) == key)
            out[x] = key;
    }
}

} // namespace omrel::PngRows
