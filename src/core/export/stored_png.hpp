#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace omrel {

// An uncompressed PNG, laid out before a pixel is seen: its image data is a zlib stream of
// stored deflate blocks, cut into one IDAT chunk per strip of rows. Every strip's place in the
// file is known in advance, so strips are written side by side, in any order, straight into
// their place in a buffer or a file, and each pixel is touched once on its way there. The
// bytes do not depend on how the strips are shared out.
//
// Qt Core and zlib only: the screenshot command writes these without Qt's GUI library.
class StoredPng {
public:
    // Row y as PNG bytes (RGB or RGBA, red first; rowBytes() of them) into `out`; false when
    // the row cannot be had.
    using RowSource = std::function<bool(int y, std::uint8_t* out)>;

    // What a strip leaves for the end of the file to put together.
    struct StripSums {
        std::uint32_t adler = 1; // of its uncompressed bytes
        std::uint32_t crc = 0;   // of the last strip's chunk so far, without the stream's checksum
    };

    // `head` is the file up to the image data: the signature, IHDR and the chunks that go
    // before the pixels (PngChunks). None for an empty image or a row too large for a chunk.
    static std::optional<StoredPng> plan(int width, int height, bool alpha, QByteArray head);

    std::size_t rowBytes() const { return m_rowBytes; }
    const QByteArray& head() const { return m_head; }
    std::size_t fileSize() const { return tailOffset() + tailSize; }

    int stripCount() const { return m_strips; }
    int firstRow(int strip) const;
    int endRow(int strip) const { return firstRow(strip + 1); }
    std::size_t stripOffset(int strip) const;
    std::size_t stripSize(int strip) const;
    std::size_t largestStripSize() const;

    // The strip's bytes into `out` (stripSize of them); none when a row cannot be had.
    std::optional<StripSums> writeStrip(int strip, const RowSource& rows, std::uint8_t* out) const;

    // The end of the file, from every strip's sums in order: the stream's checksum, the CRC of
    // the last chunk and IEND.
    static constexpr std::size_t tailSize = 4 + 4 + 12;
    std::size_t tailOffset() const { return stripOffset(m_strips - 1) + stripSize(m_strips - 1); }
    QByteArray tail(std::span<const StripSums> sums) const;

    // The whole file in memory, the strips written on all cores (WorkPool). None when a row
    // cannot be had or the memory cannot be taken.
    std::optional<QByteArray> encode(const RowSource& rows) const;

private:
    StoredPng() = default;
    // Uncompressed bytes before the strip's first row, and where its data starts in the
    // stream (the zlib header and every block header before it counted).
    std::uint64_t uncompressedStart(int strip) const;
    std::uint64_t streamStart(int strip) const;
    std::uint64_t streamSize() const;

    QByteArray m_head;
    int m_height = 0;
    std::size_t m_rowBytes = 0;
    int m_rowsPerStrip = 1;
    int m_strips = 0;
};

// Pixels of Qt's RGB32 layout (0xffRRGGBB words) as PNG's RGB bytes.
void packRgb(const std::uint32_t* pixels, int count, std::uint8_t* out);

} // namespace omrel
