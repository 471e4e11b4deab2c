/*
 * Lays out PNG data in memory by appending to a QByteArray, every integer most significant byte
 * first whatever the machine's own order. The header and resolution builders first gather a
 * chunk's data in a small array, then have appendChunk frame it.
 */
#include "core/image/png_chunks.hpp"

#include <libdeflate.h>

#include <algorithm>

namespace omrel::PngChunks {

void appendBigEndian(QByteArray& out, std::uint32_t value)
{
    std::uint8_t bytes[4];
    putBigEndian(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// Needs room for four bytes at `out`; 13 becomes 00 00 00 0D.
void putBigEndian(std::uint8_t* out, std::uint32_t value)
{
    out[0] = std::uint8_t(value >> 24);
    out[1] = std::uint8_t(value >> 16);
    out[2] = std::uint8_t(value >> 8);
    out[3] = std::uint8_t(value);
}

std::uint32_t bigEndian(const std::uint8_t* bytes)
{
    // Widened before shifting: a byte of 0x80 or more, promoted to int, would reach the sign bit
    // when shifted by 24.
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

void appendChunk(QByteArray& out, const char (&type)[5], const char* data, std::size_t size)
{
    appendBigEndian(out, std::uint32_t(size));
    // An offset, not a pointer, since the appends may move the buffer; the CRC starts here,
    // leaving out the length.
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, qsizetype(size));
    appendBigEndian(out, libdeflate_crc32(0, out.constData() + start, size + 4));
}

void appendChunk(QByteArray& out, const char (&type)[5], const QByteArray& data)
{
    appendChunk(out, type, data.constData(), std::size_t(data.size()));
}

QByteArray start(int width, int height, bool alpha)
{
    QByteArray out(signature, signatureSize);
    QByteArray header;
    appendBigEndian(header, std::uint32_t(width));
    appendBigEndian(header, std::uint32_t(height));
    // 8 bits, truecolour with or without alpha, deflate, adaptive filters, no interlace.
    header.append(char(8)).append(char(alpha ? 6 : 2)).append(3, '\0');
    appendChunk(out, "IHDR", header);
    return out;
}

QByteArray physicalSize(int dotsPerMeter)
{
    QByteArray data;
    // Negative values become 0; cast directly, -1 would be written as 4294967295.
    const auto perMeter = std::uint32_t(std::max(0, dotsPerMeter));
    appendBigEndian(data, perMeter);
    appendBigEndian(data, perMeter);
    data.append(char(1)); // per metre
    QByteArray chunk;
    appendChunk(chunk, "pHYs", data);
    return chunk;
}

} // namespace omrel::PngChunks
