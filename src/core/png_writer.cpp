/*
 * Encodes a QImage as a complete PNG file in memory, with eight bits a channel as RGB or RGBA. The
 * chunks are appended to one byte array in file order: the header, a colour profile if there is
 * one, the resolution, the image data and the end mark. Pixel rows pass one at a time through
 * packing and, unless stored, filtering, then into a deflate stream that cuts its output into IDAT
 * chunks. That stream appends to the same array, so nothing else may be appended between its first
 * write and its finish. A null image, a failed conversion or a deflate error gives no result
 * instead of a partial file.
 */
#include "core/png_writer.hpp"

#include "core/image_memory.hpp"

#include <QColorSpace>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace omrel::PngWriter {

namespace {

// Level 3 deflates filtered screenshots to within a few percent of the default level 6 in
// about a third of its time.
constexpr int compressionLevel = 3;
// IDAT chunks of this size at most; decoders take any.
constexpr std::size_t chunkSize = std::size_t(1) << 17;

void appendBigEndian(QByteArray& out, std::uint32_t value)
{
    // Each cast keeps the low eight bits of the shifted value, so 300 becomes 0, 0, 1, 44.
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray& out, const char (&type)[5], const char* data, std::size_t size)
{
    appendBigEndian(out, std::uint32_t(size));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written. It is kept as an offset because the appends below may move the
    // array's memory.
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, qsizetype(size));
    const auto* body = reinterpret_cast<const Bytef*>(out.constData() + start);
    appendBigEndian(out, std::uint32_t(crc32(0, body, uInt(size + 4))));
}

void appendChunk(QByteArray& out, const char (&type)[5], const QByteArray& data)
{
    appendChunk(out, type, data.constData(), std::size_t(data.size()));
}

// One row as PNG bytes, red first.
void packRow(const QRgb* in, int width, bool alpha, std::uint8_t* out)
{
    if (!alpha) {
        for (int x = 0; x < width; ++x) {
            const QRgb p = in[x];
            out[0] = std::uint8_t(qRed(p));
            out[1] = std::uint8_t(qGreen(p));
            out[2] = std::uint8_t(qBlue(p));
            out += 3;
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const QRgb p = in[x];
        out[0] = std::uint8_t(qRed(p));
        out[1] = std::uint8_t(qGreen(p));
        out[2] = std::uint8_t(qBlue(p));
        out[3] = std::uint8_t(qAlpha(p));
        out += 4;
    }
}

// Deflates into IDAT chunks as the output fills.
class IdatStream {
public:
    IdatStream(QByteArray& out, int level) : m_out(out), m_buffer(chunkSize)
    {
        // The zeroed m_stream makes zlib use its own allocator. A failed start is kept in m_ok,
        // and every later write or finish then returns false.
        m_ok = deflateInit2(&m_stream, level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~IdatStream() { deflateEnd(&m_stream); }
    // zlib's state points back to its z_stream, so a copied stream would not work and its state
    // would be freed twice.
    IdatStream(const IdatStream&) = delete;
    IdatStream& operator=(const IdatStream&) = delete;

    bool write(const std::uint8_t* data, std::size_t size) { return run(data, size, Z_NO_FLUSH); }
    // Called once, after the last row: it drains what deflate still holds and ends the zlib
    // stream.
    bool finish() { return run(nullptr, 0, Z_FINISH); }

private:
    bool run(const std::uint8_t* data, std::size_t size, int flush)
    {
        if (!m_ok)
            return false;
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = uInt(size);
        for (;;) {
            // Output continues behind the bytes left by earlier calls, so one chunk can hold the
            // data of many rows.
            m_stream.next_out = m_buffer.data() + m_used;
            m_stream.avail_out = uInt(m_buffer.size() - m_used);
            const int result = deflate(&m_stream, flush);
            if (result == Z_STREAM_ERROR) {
                m_ok = false;
                return false;
            }
            m_used = m_buffer.size() - m_stream.avail_out;
            // A chunk goes out when the buffer is full, or at the end with whatever remains. If
            // the end comes with nothing waiting, no empty chunk is written.
            if (m_used == m_buffer.size() || (result == Z_STREAM_END && m_used > 0)) {
                appendChunk(m_out, "IDAT", reinterpret_cast<const char*>(m_buffer.data()), m_used);
                m_used = 0;
            }
            if (result == Z_STREAM_END)
                return true;
            // Input used up is not enough to stop: a full output buffer may mean deflate has more
            // to give, so the loop runs again. Room left over shows it has given all it will for
            // now.
            if (flush != Z_FINISH && m_stream.avail_in == 0 && m_stream.avail_out > 0)
                return true;
        }
    }

    QByteArray& m_out;
    std::vector<Bytef> m_buffer;
    // Bytes in m_buffer not yet written as a chunk, kept from one call to the next.
    std::size_t m_used = 0;
    z_stream m_stream{};
    bool m_ok = false;
};

} // namespace

std::optional<QByteArray> encode(const QImage& source, int dotsPerMeter, Compression compression)
{
    if (source.isNull())
        return std::nullopt;
    // Both formats hold 32 bits a pixel, which lets the rows below be read as QRgb.
    const QImage image =
        source.format() == QImage::Format_ARGB32_Premultiplied ||
                source.format() == QImage::Format_RGB32
            ? source
            : source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    // Decided by the pixels, not the format: an opaque image with an alpha channel is written as
    // RGB. Its premultiplied colours equal the straight ones, so its rows need no conversion.
    const bool alpha = !ImageMemory::everyPixelOpaque(image);
    const int width = image.width();
    const int height = image.height();
    const std::size_t channels = alpha ? 4 : 3;
    const std::size_t rowBytes = std::size_t(width) * channels;

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, std::uint32_t(width));
    appendBigEndian(header, std::uint32_t(height));
    // 8 bits, truecolour with or without alpha, deflate, adaptive filters, no interlace.
    header.append(char(8)).append(char(alpha ? 6 : 2)).append(3, '\0');
    appendChunk(out, "IHDR", header);

    const QColorSpace space = image.colorSpace();
    if (space.isValid()) {
        // A profile name in PNG is limited to 79 bytes and may not be empty.
        QByteArray name = space.description().toLatin1().left(79);
        if (name.isEmpty())
            name = "ICC profile";
        const QByteArray profile = space.iccProfile();
        // Starts as the worst-case size for the buffer; compress2 replaces it with the real one,
        // to which the data is cut below.
        uLongf packedSize = compressBound(uLong(profile.size()));
        QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
        if (!profile.isEmpty() && compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                                            reinterpret_cast<const Bytef*>(profile.constData()),
                                            uLong(profile.size()), Z_BEST_COMPRESSION) == Z_OK) {
            // Name, its terminator, then the compression method (deflate).
            appendChunk(out, "iCCP",
                        name + QByteArray(2, '\0') + packed.left(qsizetype(packedSize)));
        }
    }

    QByteArray physical;
    const auto perMeter = std::uint32_t(std::max(0, dotsPerMeter));
    appendBigEndian(physical, perMeter);
    appendBigEndian(physical, perMeter);
    physical.append(char(1)); // per metre
    appendChunk(out, "pHYs", physical);

    const bool stored = compression == Compression::none;
    if (stored) {
        // Deflate's stored blocks add 5 bytes in 65535, the chunks 12 in chunkSize: one
        // allocation for the whole file.
        const std::size_t data = (rowBytes + 1) * std::size_t(height);
        out.reserve(out.size() + qsizetype(data + data / 8192 + 1024));
    }
    IdatStream idat(out, stored ? 0 : compressionLevel);
    // The row above the first counts as zeros, so the first row passes through the Up filter
    // unchanged.
    std::vector<std::uint8_t> previous(rowBytes, 0);
    std::vector<std::uint8_t> current(rowBytes);
    std::vector<std::uint8_t> filtered(rowBytes + 1);
    // Up (each byte less the one above it) helps deflate; stored rows gain nothing from it.
    filtered[0] = stored ? 0 : 2;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Declared outside the branch because row points into its pixels until they are packed.
        QImage straight;
        if (alpha) {
            // Unpremultiplied by Qt's own conversion, row by row, so that the file holds what
            // Qt's writer would put there.
            straight =
                QImage(image.constScanLine(y), width, 1, image.bytesPerLine(), image.format())
                    .convertToFormat(QImage::Format_ARGB32);
            if (straight.isNull())
                return std::nullopt;
            row = reinterpret_cast<const QRgb*>(straight.constScanLine(0));
        }
        if (stored) {
            packRow(row, width, alpha, filtered.data() + 1);
            if (!idat.write(filtered.data(), filtered.size()))
                return std::nullopt;
            continue;
        }
        packRow(row, width, alpha, current.data());
        // Differences wrap modulo 256: 10 below 250 is stored as 16, and a decoder gets 10 back
        // from 16 + 250. The subtraction uses the unfiltered row above, hence the two buffers.
        for (std::size_t i = 0; i < rowBytes; ++i)
            filtered[i + 1] = std::uint8_t(current[i] - previous[i]);
        if (!idat.write(filtered.data(), filtered.size()))
            return std::nullopt;
        // This row becomes the one above for the next; the older buffer is overwritten by the next
        // packRow.
        std::swap(previous, current);
    }
    if (!idat.finish())
        return std::nullopt;
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace omrel::PngWriter
