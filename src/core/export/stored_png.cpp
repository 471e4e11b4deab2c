#include "core/export/stored_png.hpp"

#include "core/base/work_pool.hpp"
#include "core/image/png_chunks.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace omrel {

namespace {

// The most a stored block holds.
constexpr std::uint64_t blockSize = 65535;
constexpr std::uint64_t blockHeaderSize = 5;
// Strips of about this much: small enough for a screenshot to spread over every core and to
// stay in the core's cache while its checksums are taken, large enough that the chunk around
// each costs nothing.
constexpr std::uint64_t stripTarget = std::uint64_t(1) << 18;
constexpr std::uint64_t largestChunk = 0x7FFFFFFF;

std::uint64_t blocksBefore(std::uint64_t uncompressed)
{
    return (uncompressed + blockSize - 1) / blockSize;
}

} // namespace

std::optional<StoredPng> StoredPng::plan(int width, int height, bool alpha, QByteArray head)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    StoredPng png;
    png.m_head = std::move(head);
    png.m_height = height;
    png.m_rowBytes = std::size_t(width) * (alpha ? 4 : 3);
    const std::uint64_t rowLength = png.m_rowBytes + 1;
    png.m_rowsPerStrip = int(std::clamp<std::uint64_t>(stripTarget / rowLength, 1, height));
    png.m_strips = (height + png.m_rowsPerStrip - 1) / png.m_rowsPerStrip;
    // The largest chunk: a whole strip, its block headers, the zlib header and checksum.
    const std::uint64_t stripData = std::uint64_t(png.m_rowsPerStrip) * rowLength;
    if (stripData + blockHeaderSize * (stripData / blockSize + 2) + 2 + 4 > largestChunk)
        return std::nullopt;
    return png;
}

int StoredPng::firstRow(int strip) const
{
    return int(std::min<std::int64_t>(m_height, std::int64_t(strip) * m_rowsPerStrip));
}

std::uint64_t StoredPng::uncompressedStart(int strip) const
{
    return std::uint64_t(firstRow(strip)) * (m_rowBytes + 1);
}

std::uint64_t StoredPng::streamSize() const
{
    const std::uint64_t total = uncompressedStart(m_strips);
    return 2 + total + blockHeaderSize * blocksBefore(total) + 4;
}

std::uint64_t StoredPng::streamStart(int strip) const
{
    if (strip == 0)
        return 0;
    // A strip holds the header of every block that starts among its own bytes. The last
    // strip's data ends where the stream's checksum begins.
    const std::uint64_t before = uncompressedStart(strip);
    return 2 + before + blockHeaderSize * blocksBefore(before);
}

std::size_t StoredPng::stripOffset(int strip) const
{
    return std::size_t(m_head.size()) + 12 * std::size_t(strip) + streamStart(strip);
}

std::size_t StoredPng::stripSize(int strip) const
{
    // Its chunk's length and type, its stream bytes and, but for the last, its CRC: the last
    // one's comes after the stream's checksum, in the tail.
    return 8 + (streamStart(strip + 1) - streamStart(strip)) + (strip + 1 < m_strips ? 4 : 0);
}

std::size_t StoredPng::largestStripSize() const
{
    return std::max(stripSize(0), stripSize(m_strips - 1));
}

std::optional<StoredPng::StripSums> StoredPng::writeStrip(int strip, const RowSource& rows,
                                                          std::uint8_t* out) const
{
    const bool last = strip + 1 == m_strips;
    const std::uint64_t rowLength = m_rowBytes + 1;
    const std::uint64_t total = uncompressedStart(m_strips);
    const std::uint64_t streamBytes = streamStart(strip + 1) - streamStart(strip);

    std::uint8_t* at = out;
    PngChunks::putBigEndian(at, std::uint32_t(streamBytes + (last ? 4 : 0)));
    std::memcpy(at + 4, "IDAT", 4);
    at += 8;
    if (strip == 0) {
        // Deflate with a 32 KiB window, stored, the pair a multiple of 31.
        *at++ = 0x78;
        *at++ = 0x01;
    }
    StripSums sums;
    std::uint32_t crc = libdeflate_crc32(0, out + 4, std::size_t(at - out - 4));
    const std::uint8_t* crcFrom = at;
    std::vector<std::uint8_t> split;

    for (int y = firstRow(strip); y < endRow(strip); ++y) {
        const std::uint64_t start = std::uint64_t(y) * rowLength;
        const std::uint64_t nextBlock = blocksBefore(start) * blockSize;
        if (nextBlock >= start + rowLength) {
            // The common case: no block starts in this row, which goes straight to its place.
            at[0] = 0; // filter type None
            if (!rows(y, at + 1))
                return std::nullopt;
            sums.adler = libdeflate_adler32(sums.adler, at, rowLength);
            at += rowLength;
        } else {
            split.resize(rowLength);
            split[0] = 0;
            if (!rows(y, split.data() + 1))
                return std::nullopt;
            sums.adler = libdeflate_adler32(sums.adler, split.data(), rowLength);
            for (std::uint64_t done = 0; done < rowLength;) {
                const std::uint64_t position = start + done;
                if (position % blockSize == 0) {
                    const auto length = std::uint16_t(std::min(blockSize, total - position));
                    at[0] = position + blockSize >= total ? 1 : 0; // the final block
                    at[1] = std::uint8_t(length);
                    at[2] = std::uint8_t(length >> 8);
                    at[3] = std::uint8_t(~length);
                    at[4] = std::uint8_t(~length >> 8);
                    at += blockHeaderSize;
                }
                const std::uint64_t piece =
                    std::min(rowLength - done, blockSize - position % blockSize);
                std::memcpy(at, split.data() + done, piece);
                at += piece;
                done += piece;
            }
        }
        // While the row is still in the cache.
        crc = libdeflate_crc32(crc, crcFrom, std::size_t(at - crcFrom));
        crcFrom = at;
    }
    if (last) {
        sums.crc = crc;
    } else {
        PngChunks::putBigEndian(at, crc);
        at += 4;
    }
    Q_ASSERT(std::size_t(at - out) == stripSize(strip));
    return sums;
}

QByteArray StoredPng::tail(std::span<const StripSums> sums) const
{
    uLong adler = adler32(0, nullptr, 0);
    for (int strip = 0; strip < m_strips && strip < int(sums.size()); ++strip) {
        const auto length = z_off_t(uncompressedStart(strip + 1) - uncompressedStart(strip));
        adler = adler32_combine(adler, sums[std::size_t(strip)].adler, length);
    }
    std::uint8_t checksum[4];
    PngChunks::putBigEndian(checksum, std::uint32_t(adler));
    const uLong lastCrc = sums.empty() ? 0 : sums.back().crc;
    const uLong crc = crc32_combine(lastCrc, libdeflate_crc32(0, checksum, 4), 4);
    QByteArray out(reinterpret_cast<const char*>(checksum), 4);
    PngChunks::appendBigEndian(out, std::uint32_t(crc));
    PngChunks::appendChunk(out, "IEND", nullptr, 0);
    return out;
}

std::optional<QByteArray> StoredPng::encode(const RowSource& rows) const
{
    try {
        QByteArray out(qsizetype(fileSize()), Qt::Uninitialized);
        auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
        std::memcpy(bytes, m_head.constData(), std::size_t(m_head.size()));
        std::vector<StripSums> sums(static_cast<std::size_t>(m_strips));
        std::atomic<bool> failed = false;
        WorkPool::forEach(m_strips, [&](int strip) {
            const auto written = writeStrip(strip, rows, bytes + stripOffset(strip));
            if (written)
                sums[std::size_t(strip)] = *written;
            else
                failed = true;
        });
        if (failed)
            return std::nullopt;
        const QByteArray end = tail(sums);
        std::memcpy(bytes + tailOffset(), end.constData(), tailSize);
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Four pixels a step, shuffled into place by one instruction. Returns how many pixels it
// packed: each store writes four bytes past its twelve, which the next one overwrites, so it
// stops while the last store still lands inside the row.
__attribute__((target("ssse3"))) int packRgbShuffled(const std::uint32_t* pixels, int count,
                                                     std::uint8_t* out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= count; x += 4, out += 12) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(four, order));
    }
    return x;
}

} // namespace
#endif

void packRgb(const std::uint32_t* pixels, int count, std::uint8_t* out)
{
    int x = 0;
#if defined(__x86_64__) || defined(__i386__)
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles) {
        x = packRgbShuffled(pixels, count, out);
        out += 3 * std::size_t(x);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Four pixels in three words: each pixel's bytes turned round to R, G, B in memory
        // order, then packed without the fourth.
        for (; x + 4 <= count; x += 4, out += 12) {
            const std::uint32_t a = std::byteswap(pixels[x]) >> 8;
            const std::uint32_t b = std::byteswap(pixels[x + 1]) >> 8;
            const std::uint32_t c = std::byteswap(pixels[x + 2]) >> 8;
            const std::uint32_t d = std::byteswap(pixels[x + 3]) >> 8;
            const std::uint32_t words[3] = {a | b << 24, b >> 8 | c << 16, c >> 16 | d << 8};
            std::memcpy(out, words, 12);
        }
    }
    for (; x < count; ++x, out += 3) {
        const std::uint32_t p = pixels[x];
        out[0] = std::uint8_t(p >> 16);
        out[1] = std::uint8_t(p >> 8);
        out[2] = std::uint8_t(p);
    }
}

} // namespace omrel
