#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace omrel::PngChunks {

// The byte-level pieces of the PNGs we write, shared by the compressed and the stored writer.
// Qt Core and zlib only: the screenshot command writes PNGs without loading Qt's GUI library.

inline constexpr char signature[] = "\x89PNG\r\n\x1a\n";
inline constexpr std::size_t signatureSize = 8;

void appendBigEndian(QByteArray& out, std::uint32_t value);
void putBigEndian(std::uint8_t* out, std::uint32_t value);
std::uint32_t bigEndian(const std::uint8_t* bytes);

// A whole chunk: its length, type, data and the CRC of type and data.
void appendChunk(QByteArray& out, const char (&type)[5], const char* data, std::size_t size);
void appendChunk(QByteArray& out, const char (&type)[5], const QByteArray& data);

// The signature and IHDR of an image of eight bits a channel, RGB or RGBA, not interlaced.
QByteArray start(int width, int height, bool alpha);
// pHYs: the same resolution both ways, per metre.
QByteArray physicalSize(int dotsPerMeter);

} // namespace omrel::PngChunks
