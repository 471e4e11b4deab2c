#pragma once

// Image files made byte by byte, for tests of opening images: the structures Qt's writers
// never produce (a resolution in Exif, an orientation, a header claiming a huge size, a chunk
// left out) are spliced in or written whole here.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace image_files {

inline QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return data;
}

inline void appendBigEndian(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void appendLittleEndian(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// --- PNG

inline QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    appendBigEndian(chunk, static_cast<std::uint32_t>(data.size()), 4);
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    appendBigEndian(chunk, crc32(body), 4);
    return chunk;
}

inline QByteArray pngSignature()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

inline QByteArray pngHeader(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType)
{
    QByteArray data;
    appendBigEndian(data, width, 4);
    appendBigEndian(data, height, 4);
    data.append(static_cast<char>(bitDepth));
    data.append(static_cast<char>(colorType));
    data.append(QByteArray(3, '\0')); // deflate, adaptive filtering, no interlace
    return pngChunk("IHDR", data);
}

inline QByteArray pngPhys(std::uint32_t perUnit, int unit)
{
    QByteArray data;
    appendBigEndian(data, perUnit, 4);
    appendBigEndian(data, perUnit, 4);
    data.append(static_cast<char>(unit));
    return pngChunk("pHYs", data);
}

// A PNG whose every row is zero bytes (black, or transparent), bytesPerRow wide.
inline QByteArray blankPng(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                           qsizetype bytesPerRow, const QByteArray& extraChunks = {})
{
    const QByteArray raw((bytesPerRow + 1) * static_cast<qsizetype>(height), '\0');
    return pngSignature() + pngHeader(width, height, bitDepth, colorType) + extraChunks +
           pngChunk("IDAT", qCompress(raw, 9).mid(4)) + pngChunk("IEND", {});
}

// A PNG whose image data is the zlib stream `stream`, cut into IDAT chunks of `chunkSize`
// bytes.
inline QByteArray pngOfStream(std::uint32_t width, std::uint32_t height, int bitDepth,
                              int colorType, const QByteArray& stream, qsizetype chunkSize,
                              const QByteArray& extraChunks = {})
{
    QByteArray png = pngSignature() + pngHeader(width, height, bitDepth, colorType) + extraChunks;
    for (qsizetype at = 0; at < stream.size(); at += chunkSize)
        png += pngChunk("IDAT", stream.mid(at, chunkSize));
    return png + pngChunk("IEND", {});
}

// The same with `raw` (the rows, each with its filter byte) deflated at `level`.
inline QByteArray pngOfRows(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                            const QByteArray& raw, int level, qsizetype chunkSize,
                            const QByteArray& extraChunks = {})
{
    return pngOfStream(width, height, bitDepth, colorType, qCompress(raw, level).mid(4), chunkSize,
                       extraChunks);
}

// The chunks of a PNG, each whole (length, type, data, CRC).
inline QList<QByteArray> pngChunks(const QByteArray& png)
{
    QList<QByteArray> chunks;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto length = static_cast<qsizetype>(
            (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint8_t(png[at + 1]) << 16) |
            (std::uint8_t(png[at + 2]) << 8) | std::uint8_t(png[at + 3]));
        chunks.append(png.mid(at, length + 12));
        at += length + 12;
    }
    return chunks;
}

// The PNG without its pHYs chunk, with another in its place when given.
inline QByteArray withPhys(const QByteArray& png, const QByteArray& phys = {})
{
    QByteArray out = pngSignature();
    for (const QByteArray& chunk : pngChunks(png)) {
        if (chunk.mid(4, 4) == "pHYs")
            continue;
        out += chunk;
        if (chunk.mid(4, 4) == "IHDR")
            out += phys;
    }
    return out;
}

// The PNG with its header recording another size.
inline QByteArray withPngSize(const QByteArray& png, std::uint32_t width, std::uint32_t height)
{
    QByteArray out = pngSignature();
    for (const QByteArray& chunk : pngChunks(png)) {
        if (chunk.mid(4, 4) == "IHDR")
            out += pngHeader(width, height, std::uint8_t(chunk[16]), std::uint8_t(chunk[17]));
        else
            out += chunk;
    }
    return out;
}

// --- TIFF structures (files and Exif blocks), little-endian

struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG, 5 RATIONAL
    std::uint32_t value; // SHORT or LONG value; for RATIONAL the numerator
    std::uint32_t denominator = 1;
};

// A TIFF header and one image directory holding the entries; rationals follow the directory.
inline QByteArray tiffStructure(std::initializer_list<TiffEntry> entries)
{
    QByteArray out("II*\0", 4);
    appendLittleEndian(out, 8, 4);
    const auto count = static_cast<std::uint32_t>(entries.size());
    std::uint32_t extra = 8 + 2 + 12 * count + 4;
    QByteArray rationals;
    appendLittleEndian(out, count, 2);
    for (const TiffEntry& e : entries) {
        appendLittleEndian(out, e.tag, 2);
        appendLittleEndian(out, e.type, 2);
        appendLittleEndian(out, 1, 4);
        if (e.type == 5) {
            appendLittleEndian(out, extra + static_cast<std::uint32_t>(rationals.size()), 4);
            appendLittleEndian(rationals, e.value, 4);
            appendLittleEndian(rationals, e.denominator, 4);
        } else {
            appendLittleEndian(out, e.value, 4);
        }
    }
    appendLittleEndian(out, 0, 4); // no next directory
    return out + rationals;
}

constexpr std::uint16_t tagImageWidth = 256, tagImageLength = 257, tagOrientation = 274,
                        tagXResolution = 282, tagResolutionUnit = 296;

// --- JPEG

inline QByteArray jpegSegment(int marker, const QByteArray& data)
{
    QByteArray segment;
    segment.append('\xFF');
    segment.append(static_cast<char>(marker));
    appendBigEndian(segment, static_cast<std::uint32_t>(data.size() + 2), 2);
    return segment + data;
}

inline QByteArray exifSegment(std::initializer_list<TiffEntry> entries)
{
    return jpegSegment(0xE1, QByteArray("Exif\0\0", 6) + tiffStructure(entries));
}

inline QByteArray jfifSegment(int units, int density)
{
    QByteArray data("JFIF\0\1\1", 7);
    data.append(static_cast<char>(units));
    appendBigEndian(data, static_cast<std::uint32_t>(density), 2);
    appendBigEndian(data, static_cast<std::uint32_t>(density), 2);
    data.append(QByteArray(2, '\0')); // no thumbnail
    return jpegSegment(0xE0, data);
}

// The JPEG's own segments, with its JFIF segment replaced by the given ones.
inline QByteArray withJpegHeaders(const QByteArray& jpeg, const QByteArray& headers)
{
    qsizetype at = 2;
    if (jpeg.mid(2, 2) == "\xFF\xE0")
        at = 4 + ((std::uint8_t(jpeg[4]) << 8) | std::uint8_t(jpeg[5]));
    return jpeg.left(2) + headers + jpeg.mid(at);
}

// The JPEG with its frame header recording another size.
inline QByteArray withJpegSize(QByteArray jpeg, std::uint16_t width, std::uint16_t height)
{
    for (qsizetype at = 2; at + 9 <= jpeg.size();) {
        const int marker = std::uint8_t(jpeg[at + 1]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            QByteArray size;
            appendBigEndian(size, height, 2);
            appendBigEndian(size, width, 2);
            jpeg.replace(at + 5, 4, size);
            return jpeg;
        }
        at += 2 + ((std::uint8_t(jpeg[at + 2]) << 8) | std::uint8_t(jpeg[at + 3]));
    }
    return {};
}

// --- WebP

inline QByteArray riffChunk(const char* fourcc, const QByteArray& data)
{
    QByteArray chunk(fourcc, 4);
    appendLittleEndian(chunk, static_cast<std::uint32_t>(data.size()), 4);
    chunk += data;
    if (data.size() % 2)
        chunk.append('\0');
    return chunk;
}

inline QByteArray riffWebp(const QByteArray& chunks)
{
    QByteArray out("RIFF");
    appendLittleEndian(out, static_cast<std::uint32_t>(chunks.size() + 4), 4);
    return out + "WEBP" + chunks;
}

// An extended WebP (VP8X header) holding another WebP's image chunks and an Exif chunk.
inline QByteArray webpWithExif(const QByteArray& webp, std::uint32_t width, std::uint32_t height,
                               const QByteArray& exif)
{
    QByteArray chunks;
    bool alpha = false;
    for (qsizetype at = 12; at + 8 <= webp.size();) {
        const qsizetype size = std::uint8_t(webp[at + 4]) | (std::uint8_t(webp[at + 5]) << 8) |
                               (std::uint8_t(webp[at + 6]) << 16) |
                               (qsizetype(std::uint8_t(webp[at + 7])) << 24);
        const QByteArray chunk = webp.mid(at, 8 + size + (size & 1));
        alpha = alpha || chunk.startsWith("ALPH");
        if (!chunk.startsWith("VP8X"))
            chunks += chunk;
        at += chunk.size();
    }
    QByteArray header;
    header.append(static_cast<char>(0x08 | (alpha ? 0x10 : 0))); // Exif, alpha
    header.append(QByteArray(3, '\0'));
    appendLittleEndian(header, width - 1, 3);
    appendLittleEndian(header, height - 1, 3);
    return riffWebp(riffChunk("VP8X", header) + chunks + riffChunk("EXIF", exif));
}

// --- Other bitmap formats

// An icon file (type 1) or cursor (type 2) with one image, whose directory records the given
// size whatever the image inside (a PNG or a bitmap) holds.
inline QByteArray iconFile(const QByteArray& image, int recordedWidth, int recordedHeight,
                           int type = 1)
{
    QByteArray out;
    appendLittleEndian(out, 0, 2);
    appendLittleEndian(out, static_cast<std::uint32_t>(type), 2);
    appendLittleEndian(out, 1, 2);
    out.append(static_cast<char>(recordedWidth & 0xFF)); // 0 stands for 256
    out.append(static_cast<char>(recordedHeight & 0xFF));
    out.append(QByteArray(2, '\0'));
    appendLittleEndian(out, 1, 2);  // planes, or the hot spot of a cursor
    appendLittleEndian(out, 32, 2); // bits a pixel
    appendLittleEndian(out, static_cast<std::uint32_t>(image.size()), 4);
    appendLittleEndian(out, 22, 4);
    return out + image;
}

// The header of a bitmap inside an icon: its height counts the colour and mask rows.
inline QByteArray iconBitmapHeader(std::int32_t width, std::int32_t height)
{
    QByteArray out;
    appendLittleEndian(out, 40, 4);
    appendLittleEndian(out, static_cast<std::uint32_t>(width), 4);
    appendLittleEndian(out, static_cast<std::uint32_t>(height * 2), 4);
    appendLittleEndian(out, 1, 2);
    appendLittleEndian(out, 32, 2);
    return out + QByteArray(24, '\0');
}

// One white pixel: GIF has no writer in Qt.
inline QByteArray gifPixel()
{
    return QByteArray("GIF89a\1\0\1\0\x80\0\0\xff\xff\xff\0\0\0"
                      ",\0\0\0\0\1\0\1\0\0\2\2\x44\1\0;",
                      35);
}

// A true-colour Targa of width × height black pixels, top row first, with the footer Qt's
// reader asks for: no writer in Qt either.
inline QByteArray targa(int width, int height)
{
    QByteArray out(12, '\0');
    out[2] = 2; // uncompressed true colour
    appendLittleEndian(out, static_cast<std::uint32_t>(width), 2);
    appendLittleEndian(out, static_cast<std::uint32_t>(height), 2);
    out.append(static_cast<char>(24));
    out.append(static_cast<char>(0x20));
    out += QByteArray(width * height * 3, '\0');
    return out + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
}

// `png` as Qt's own reader decodes it.
inline QImage qtPng(const QByteArray& png)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(true);
    return reader.read();
}

// `png` decoded from memory by `read`, one of the program's own PNG readers; none when it
// leaves the file to Qt.
template <class Read> std::optional<QImage> ownPng(const QByteArray& png, Read read)
{
    const auto size = std::uint64_t(png.size());
    return read(size, [&](std::uint64_t offset, std::size_t length, void* out) {
        if (offset > size || length > size - offset)
            return false;
        std::memcpy(out, png.constData() + offset, length);
        return true;
    });
}

} // namespace image_files
