#include "core/image/stored_png_reader.hpp"

#include "core/base/work_pool.hpp"
#include "core/image/png_chunks.hpp"
#include "core/image/png_rows.hpp"
#include "core/image/source_image.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace omrel::StoredPngReader {

namespace {

using PngChunks::bigEndian;

constexpr std::uint64_t largestChunk = 0x7FFFFFFF;
// Wider or taller images are Qt's: its PNG library refuses sides above a million pixels, and
// one row of such a width would fill a strip's buffer, which each thread keeps.
constexpr std::uint32_t largestSide = 65535;
// Strips of rows of about this many bytes are read and turned into pixels on one core each.
constexpr std::uint64_t stripTarget = std::uint64_t(1) << 18;
// However its chunks and blocks are cut, a file is walked with at most about one small read
// for each this many bytes of its pixels: a file of countless empty chunks or blocks goes to
// Qt's decoder rather than keeping us reading.
constexpr std::uint64_t bytesPerPiece = 1024;
constexpr std::uint64_t fewPieces = 64;

std::uint32_t crcOf(const void* data, std::size_t size, std::uint32_t crc = 0)
{
    return libdeflate_crc32(crc, data, size);
}

// A run of bytes in one IDAT chunk: framing (the zlib header, a block header, the checksum),
// read while the file is walked, or pixels, read when their strip is.
struct Piece {
    std::uint64_t offset = 0; // in the file
    std::uint64_t length = 0;
    std::size_t chunk = 0;
    bool pixels = false;
    std::uint64_t uncompressed = 0; // where pixel bytes go in the stream's output
    std::uint32_t crc = 0;
    std::uint32_t adler = 1;
};

struct IdatChunk {
    std::uint64_t offset = 0; // of its data
    std::uint64_t length = 0;
    std::uint32_t crc = 0; // as recorded
};

struct Layout {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::optional<std::uint32_t> perMeterX, perMeterY;
    std::uint64_t rowLength = 0; // filter byte included
    std::uint64_t stripBytes = 0;
    std::vector<IdatChunk> chunks;
    std::vector<Piece> pieces;
    std::uint32_t adler = 0; // as recorded
};

// Walks the zlib stream that the IDAT chunks hold between them.
class Stream {
public:
    Stream(const ReadAt& readAt, Layout& layout, std::uint64_t maxPieces)
        : m_readAt(readAt), m_layout(layout), m_maxPieces(maxPieces)
    {
    }

    // Framing bytes, across chunk boundaries; recorded with their CRC.
    bool framing(std::uint8_t* out, std::uint64_t size)
    {
        while (size > 0) {
            if (!nextBytes())
                return false;
            const IdatChunk& chunk = m_layout.chunks[m_chunk];
            const std::uint64_t part = std::min(size, chunk.length - m_within);
            if (!m_readAt(chunk.offset + m_within, std::size_t(part), out) ||
                !add({chunk.offset + m_within, part, m_chunk, false, 0, crcOf(out, part)}))
                return false;
            m_within += part;
            out += part;
            size -= part;
        }
        return true;
    }

    // Pixel bytes, recorded where they lie and where they go, cut where strips and chunks
    // begin.
    bool pixels(std::uint64_t uncompressed, std::uint64_t size)
    {
        while (size > 0) {
            if (!nextBytes())
                return false;
            const IdatChunk& chunk = m_layout.chunks[m_chunk];
            const std::uint64_t stripEnd =
                (uncompressed / m_layout.stripBytes + 1) * m_layout.stripBytes;
            const std::uint64_t part =
                std::min({size, chunk.length - m_within, stripEnd - uncompressed});
            if (!add({chunk.offset + m_within, part, m_chunk, true, uncompressed}))
                return false;
            m_within += part;
            uncompressed += part;
            size -= part;
        }
        return true;
    }

    // Whether every byte of every chunk has been taken.
    bool atEnd() { return !nextBytes(); }

private:
    // Moves past chunks already taken; false when none has bytes left.
    bool nextBytes()
    {
        while (m_chunk < m_layout.chunks.size() && m_within == m_layout.chunks[m_chunk].length) {
            ++m_chunk;
            m_within = 0;
        }
        return m_chunk < m_layout.chunks.size();
    }

    bool add(const Piece& piece)
    {
        if (m_layout.pieces.size() >= m_maxPieces)
            return false;
        m_layout.pieces.push_back(piece);
        return true;
    }

    const ReadAt& m_readAt;
    Layout& m_layout;
    std::uint64_t m_maxPieces;
    std::size_t m_chunk = 0;
    std::uint64_t m_within = 0;
};

// The header and the chunks, checked for the form this reader takes; the zlib stream walked
// down to its blocks.
std::optional<Layout> scan(std::uint64_t size, const ReadAt& readAt)
{
    // The signature and IHDR with its CRC.
    std::uint8_t head[33];
    if (size < sizeof head || !readAt(0, sizeof head, head) ||
        std::memcmp(head, PngChunks::signature, PngChunks::signatureSize) != 0 ||
        bigEndian(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0 ||
        crcOf(head + 12, 17) != bigEndian(head + 29))
        return std::nullopt;
    Layout layout;
    const std::uint32_t width = bigEndian(head + 16);
    const std::uint32_t height = bigEndian(head + 20);
    // Eight bits, RGB or RGBA, deflate, standard filters, not interlaced.
    if (width == 0 || height == 0 || width > largestSide || height > largestSide || head[24] != 8 ||
        (head[25] != 2 && head[25] != 6) || head[26] != 0 || head[27] != 0 || head[28] != 0)
        return std::nullopt;
    if (std::uint64_t(width) * height > std::uint64_t(SourceImage::maxPixels))
        return std::nullopt;
    layout.width = int(width);
    layout.height = int(height);
    layout.alpha = head[25] == 6;
    layout.rowLength = std::uint64_t(width) * (layout.alpha ? 4 : 3) + 1;
    layout.stripBytes =
        std::max<std::uint64_t>(1, stripTarget / layout.rowLength) * layout.rowLength;
    const std::uint64_t total = layout.rowLength * height;
    const std::uint64_t maxPieces = fewPieces + total / bytesPerPiece;
    // The largest IDAT chunk Qt's PNG library takes for this image, at its smallest: the rows
    // and the framing of a block for every 32566 bytes of them. A stream of many empty blocks
    // could make a chunk larger, which that library refuses and this reader must not show.
    const std::uint64_t rowFactor = std::min<std::uint64_t>(layout.rowLength, 32566);
    const std::uint64_t largestIdat =
        std::min(total + 6 + 5 * (total / rowFactor + 1), largestChunk);

    // The chunks after IHDR: at most one pHYs, then IDAT ones in a row, then IEND at the end.
    enum class Stage { header, data, end } stage = Stage::header;
    for (std::uint64_t at = sizeof head; at < size;) {
        std::uint8_t chunk[8];
        if (size - at < 12 || !readAt(at, 8, chunk))
            return std::nullopt;
        const std::uint64_t length = bigEndian(chunk);
        if (length > largestChunk || length > size - at - 12)
            return std::nullopt;
        const char* type = reinterpret_cast<const char*>(chunk + 4);
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (stage == Stage::end || layout.chunks.size() >= maxPieces || length > largestIdat)
                return std::nullopt;
            std::uint8_t crc[4];
            if (!readAt(at + 8 + length, 4, crc))
                return std::nullopt;
            stage = Stage::data;
            layout.chunks.push_back({at + 8, length, bigEndian(crc)});
        } else if (stage == Stage::data) {
            stage = Stage::end;
            // IEND, and nothing after it.
            if (std::memcmp(type, "IEND", 4) != 0 || length != 0 || at + 12 != size)
                return std::nullopt;
            std::uint8_t crc[4];
            if (!readAt(at + 8, 4, crc) || bigEndian(crc) != crcOf("IEND", 4))
                return std::nullopt;
        } else if (std::memcmp(type, "pHYs", 4) == 0 && length == 9 && !layout.perMeterX) {
            // Type, data and CRC.
            std::uint8_t physical[4 + 9 + 4];
            std::memcpy(physical, type, 4);
            if (!readAt(at + 8, 13, physical + 4) ||
                crcOf(physical, 13) != bigEndian(physical + 13))
                return std::nullopt;
            const std::uint32_t x = bigEndian(physical + 4);
            const std::uint32_t y = bigEndian(physical + 8);
            // Metres, and what a QImage holds: other units and sizes are Qt's to interpret.
            if (physical[12] != 1 || x == 0 || y == 0 || x > largestChunk || y > largestChunk)
                return std::nullopt;
            layout.perMeterX = x;
            layout.perMeterY = y;
        } else {
            return std::nullopt;
        }
        at += 12 + length;
    }
    if (stage != Stage::end)
        return std::nullopt;

    Stream stream(readAt, layout, maxPieces);
    // Deflate with a window of at most 32 KiB and no preset dictionary.
    std::uint8_t zlib[2];
    if (!stream.framing(zlib, 2) || (zlib[0] & 0x0F) != 8 || (zlib[0] >> 4) > 7 ||
        (zlib[1] & 0x20) != 0 || (zlib[0] << 8 | zlib[1]) % 31 != 0)
        return std::nullopt;
    std::uint64_t uncompressed = 0;
    for (bool last = false; !last;) {
        std::uint8_t block[5];
        if (!stream.framing(block, 5))
            return std::nullopt;
        last = (block[0] & 1) != 0;
        // Stored blocks only; the bits after the type pad the header to a byte.
        const bool stored = ((block[0] >> 1) & 3) == 0;
        const std::uint32_t length = block[1] | std::uint32_t(block[2]) << 8;
        const std::uint32_t complement = block[3] | std::uint32_t(block[4]) << 8;
        if (!stored || (length ^ complement) != 0xFFFF || length > total - uncompressed ||
            !stream.pixels(uncompressed, length))
            return std::nullopt;
        uncompressed += length;
    }
    std::uint8_t adler[4];
    if (uncompressed != total || !stream.framing(adler, 4) || !stream.atEnd())
        return std::nullopt;
    layout.adler = bigEndian(adler);
    return layout;
}

// One row of PNG bytes (its filter byte left out) as Qt's RGB32 or ARGB32 pixels.
void toPixels(const std::uint8_t* in, int width, bool alpha, std::uint32_t* out)
{
    if (alpha)
        PngRows::rgbaToArgb32(in, width, out);
    else
        PngRows::rgbToRgb32(in, width, out);
}

} // namespace

std::optional<QImage> read(std::uint64_t size, const ReadAt& readAt)
{
    try {
        auto layout = scan(size, readAt);
        if (!layout)
            return std::nullopt;
        QImage image(layout->width, layout->height,
                     layout->alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (image.isNull())
            return std::nullopt;

        // Each strip's pixel pieces, in order.
        std::vector<std::size_t> pieces;
        for (std::size_t i = 0; i < layout->pieces.size(); ++i) {
            if (layout->pieces[i].pixels)
                pieces.push_back(i);
        }
        const int rowsPerStrip = int(layout->stripBytes / layout->rowLength);
        const int strips = (layout->height + rowsPerStrip - 1) / rowsPerStrip;
        std::vector<std::size_t> firstPiece(std::size_t(strips) + 1, pieces.size());
        for (std::size_t i = pieces.size(); i-- > 0;)
            firstPiece[layout->pieces[pieces[i]].uncompressed / layout->stripBytes] = i;
        for (int strip = strips; strip-- > 0;)
            firstPiece[std::size_t(strip)] =
                std::min(firstPiece[std::size_t(strip)], firstPiece[std::size_t(strip) + 1]);

        std::atomic<bool> failed = false;
        WorkPool::forEach(strips, [&](int strip) {
            const int firstRow = strip * rowsPerStrip;
            const int endRow = std::min(layout->height, firstRow + rowsPerStrip);
            const std::uint64_t start = layout->stripBytes * std::uint64_t(strip);
            thread_local std::vector<std::uint8_t> buffer;
            buffer.resize(std::size_t(layout->rowLength) * std::size_t(endRow - firstRow));
            for (std::size_t i = firstPiece[std::size_t(strip)];
                 i < firstPiece[std::size_t(strip) + 1]; ++i) {
                Piece& piece = layout->pieces[pieces[i]];
                std::uint8_t* bytes = buffer.data() + (piece.uncompressed - start);
                if (!readAt(piece.offset, std::size_t(piece.length), bytes)) {
                    failed = true;
                    return;
                }
                piece.crc = crcOf(bytes, std::size_t(piece.length));
                piece.adler = libdeflate_adler32(1, bytes, std::size_t(piece.length));
            }
            for (int y = firstRow; y < endRow; ++y) {
                const std::uint8_t* row =
                    buffer.data() + std::size_t(layout->rowLength) * std::size_t(y - firstRow);
                // Any other filter is Qt's to undo.
                if (row[0] != 0) {
                    failed = true;
                    return;
                }
                toPixels(row + 1, layout->width, layout->alpha,
                         reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
            }
        });
        if (failed)
            return std::nullopt;

        // The checksums, put together from the pieces'.
        uLong adler = adler32(0, nullptr, 0);
        for (const std::size_t i : pieces) {
            const Piece& piece = layout->pieces[i];
            adler = adler32_combine(adler, piece.adler, z_off_t(piece.length));
        }
        if (adler != layout->adler)
            return std::nullopt;
        std::vector<uLong> crcs(layout->chunks.size(), crcOf("IDAT", 4));
        for (const Piece& piece : layout->pieces)
            crcs[piece.chunk] = crc32_combine(crcs[piece.chunk], piece.crc, z_off_t(piece.length));
        for (std::size_t i = 0; i < crcs.size(); ++i) {
            if (crcs[i] != layout->chunks[i].crc)
                return std::nullopt;
        }

        if (layout->perMeterX) {
            image.setDotsPerMeterX(int(*layout->perMeterX));
            image.setDotsPerMeterY(int(*layout->perMeterY));
        }
        return image;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace omrel::StoredPngReader
