/*
 * Finds an image's pixel count and horizontal resolution from a few small reads, without decoding
 * any pixels. readImageHeader picks a walker from the first twelve bytes; the PNG, JPEG and WebP
 * walkers then hop from chunk to chunk or segment to segment by the recorded lengths, while the
 * TIFF one goes through a directory and also serves Exif blocks inside JPEG and WebP. Every read
 * seeks to an absolute offset first, so the walkers share no position, though the device's own
 * position is left moved. What is not found stays unset in the result.
 */
#include "core/image_header.hpp"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace omrel {

namespace {

constexpr double centimetresPerInch = 2.54;

// Reads at most n bytes at an offset, never past the end of the device: a hostile length
// field cannot make us allocate more than the file holds.
QByteArray readAt(QIODevice& device, std::int64_t offset, std::int64_t n)
{
    // A bad offset, a zero count and a failed seek all give an empty array, and a read across the
    // end gives a short one, so callers check the size or content before they index into it.
    if (offset < 0 || n <= 0 || offset >= device.size() || !device.seek(offset))
        return {};
    return device.read(std::min<std::int64_t>(n, device.size() - offset));
}

// The caller must have checked that at + width lies within the bytes; width is at most 4. The
// bytes 01 2C give 300.
std::uint32_t bigEndian(const QByteArray& bytes, qsizetype at, int width)
{
    std::uint32_t value = 0;
    // The cast matters where char is signed: 0xFF would otherwise widen to -1 and set all the
    // higher bits.
    for (int i = 0; i < width; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Starts from the last byte, the most significant one, so 2C 01 gives 300.
std::uint32_t littleEndian(const QByteArray& bytes, qsizetype at, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Width × height of recorded dimensions; two 32-bit dimensions can exceed what a signed 64-bit
// number holds, so the product saturates.
std::int64_t pixelsOf(std::uint64_t width, std::uint64_t height)
{
    // The product of two 32-bit sides still fits in 64 unsigned bits, so only the conversion to
    // signed needs the limit.
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(width * height, std::numeric_limits<std::int64_t>::max()));
}

// The size and resolution of the first image directory of a TIFF structure (a TIFF file, or
// the Exif block of a JPEG or WebP) that starts at base and is size bytes long.
ImageHeader tiffHeader(QIODevice& device, std::int64_t base, std::int64_t size)
{
    // All n bytes or none, with offsets counted from base, as TIFF records them. The check against
    // size keeps an Exif block's offsets from reaching into the rest of the file; a negative size
    // fails it too.
    auto read = [&](std::int64_t offset, std::int64_t n) {
        if (offset < 0 || offset + n > size)
            return QByteArray();
        const QByteArray bytes = readAt(device, base + offset, n);
        return bytes.size() == n ? bytes : QByteArray();
    };
    const QByteArray header = read(0, 8);
    if (header.isEmpty())
        return {};
    bool little;
    if (header.startsWith("II"))
        little = true;
    else if (header.startsWith("MM"))
        little = false;
    else
        return {};
    auto number = [little](const QByteArray& bytes, qsizetype at, int width) {
        return little ? littleEndian(bytes, at, width) : bigEndian(bytes, at, width);
    };
    if (number(header, 2, 2) != 42)
        return {};

    const std::int64_t directory = number(header, 4, 4);
    const QByteArray countBytes = read(directory, 2);
    if (countBytes.isEmpty())
        return {};
    // An entry is 12 bytes: tag, type, count, then a value field at byte 8. A directory that is
    // cut short gives no entries at all.
    const QByteArray entries = read(directory + 2, std::int64_t{12} * number(countBytes, 0, 2));

    constexpr std::uint32_t imageWidth = 256, imageLength = 257, xResolution = 282,
                            resolutionUnit = 296;
    constexpr std::uint32_t typeShort = 3, typeLong = 4, typeRational = 5;
    std::optional<double> x;
    std::optional<std::uint32_t> width, height;
    std::uint32_t unit = 2; // inches unless the file says otherwise
    for (qsizetype at = 0; at + 12 <= entries.size(); at += 12) {
        const std::uint32_t tag = number(entries, at, 2);
        const std::uint32_t type = number(entries, at + 2, 2);
        // A short fills only the first two bytes of the value field in either byte order. Reading
        // four from a big-endian file would turn 300 into 19660800.
        if ((tag == imageWidth || tag == imageLength) && (type == typeShort || type == typeLong)) {
            (tag == imageWidth ? width : height) =
                number(entries, at + 8, type == typeShort ? 2 : 4);
        } else if (tag == resolutionUnit && type == typeShort) {
            unit = number(entries, at + 8, 2);
        } else if (tag == xResolution && type == typeRational) {
            // A rational takes eight bytes, too many for the value field, which holds its offset
            // instead.
            const QByteArray fraction = read(number(entries, at + 8, 4), 8);
            if (fraction.isEmpty())
                continue;
            const std::uint32_t denominator = number(fraction, 4, 4);
            if (denominator != 0)
                x = static_cast<double>(number(fraction, 0, 4)) / denominator;
        } else if (tag == xResolution && (type == typeShort || type == typeLong)) {
            x = number(entries, at + 8, type == typeShort ? 2 : 4);
        }
    }
    ImageHeader result;
    if (width && height)
        result.pixelCount = pixelsOf(*width, *height);
    // Applied after the loop, so the order of the unit and resolution entries does not matter.
    // With any unit but inches or centimetres the resolution stays unset.
    if (x && unit == 2)
        result.horizontalDpi = *x;
    else if (x && unit == 3)
        result.horizontalDpi = *x * centimetresPerInch;
    return result;
}

ImageHeader pngHeader(QIODevice& device)
{
    constexpr std::uint32_t metre = 1;
    ImageHeader result;
    for (std::int64_t at = 8;;) {
        // Sixteen bytes cover the length, the type and the two sides that open IHDR. Near the end
        // of the file fewer may come, and eight are enough to tell the chunk's type.
        const QByteArray chunk = readAt(device, at, 16);
        if (chunk.size() < 8)
            return result;
        const std::uint32_t length = bigEndian(chunk, 0, 4);
        const QByteArray type = chunk.mid(4, 4);
        if (type == "IHDR" && length >= 8 && chunk.size() == 16) {
            result.pixelCount = pixelsOf(bigEndian(chunk, 8, 4), bigEndian(chunk, 12, 4));
        } else if (type == "pHYs") {
            const QByteArray data = readAt(device, at + 8, 9);
            // Pixels per metre to pixels per inch: 11811 becomes about 300.
            if (length >= 9 && data.size() == 9 && bigEndian(data, 8, 1) == metre)
                result.horizontalDpi = bigEndian(data, 0, 4) * 0.0254;
            return result;
        } else if (type == "IDAT" || type == "IEND") {
            // The resolution must come before the image data.
            return result;
        }
        // Length, type and CRC take 12 bytes beside the data: an IHDR of 13 at offset 8 leads to
        // 33.
        at += 12 + std::int64_t{length};
    }
}

ImageHeader jpegHeader(QIODevice& device)
{
    constexpr int startOfScan = 0xDA, endOfImage = 0xD9, app0 = 0xE0, app1 = 0xE1;
    ImageHeader result;
    std::optional<double> jfif, exif;
    // Every exit passes through here, because only here is the resolution set. JFIF wins over Exif
    // wherever each stands in the file.
    auto done = [&] {
        result.horizontalDpi = jfif ? jfif : exif;
        return result;
    };
    for (std::int64_t at = 2;;) {
        const QByteArray marker = readAt(device, at, 4);
        if (marker.size() < 2 || static_cast<std::uint8_t>(marker[0]) != 0xFF)
            return done();
        const int code = static_cast<std::uint8_t>(marker[1]);
        if (code == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        if (code == startOfScan || code == endOfImage || marker.size() < 4)
            return done();
        // The recorded length counts its own two bytes, so less than 2 is invalid.
        const std::int64_t length = bigEndian(marker, 2, 2);
        if (length < 2)
            return done();
        const std::int64_t data = at + 4;
        const std::int64_t size = length - 2;
        // Frame headers: every start-of-frame marker but the table and arithmetic-coding ones.
        const bool frame =
            code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        // The first frame header decides. After one byte of precision it holds the height, then
        // the width.
        if (frame && !result.pixelCount) {
            const QByteArray header = readAt(device, data, 5);
            if (header.size() == 5)
                result.pixelCount = pixelsOf(bigEndian(header, 3, 2), bigEndian(header, 1, 2));
        } else if (code == app0 && !jfif) {
            const QByteArray bytes = readAt(device, data, 12);
            if (bytes.size() == 12 && bytes.startsWith(QByteArray("JFIF\0", 5))) {
                const double density = bigEndian(bytes, 8, 2);
                const int units = static_cast<std::uint8_t>(bytes[7]);
                if (units == 1)
                    jfif = density;
                else if (units == 2)
                    jfif = density * centimetresPerInch;
            }
        } else if (code == app1 && !exif) {
            // TIFF offsets count from behind the six-byte prefix, hence the shifted base and the
            // smaller size.
            if (readAt(device, data, 6) == QByteArray("Exif\0\0", 6))
                exif = tiffHeader(device, data + 6, size - 6).horizontalDpi;
        }
        at = data + size;
    }
}

ImageHeader webpHeader(QIODevice& device)
{
    ImageHeader result;
    for (std::int64_t at = 12;;) {
        const QByteArray chunk = readAt(device, at, 8);
        if (chunk.size() < 8)
            return result;
        const std::int64_t size = littleEndian(chunk, 4, 4);
        const QByteArray fourcc = chunk.left(4);
        const QByteArray data = readAt(device, at + 8, 10);
        if (result.pixelCount) {
            // The canvas of an extended file counts, not the image inside it.
        } else if (fourcc == "VP8X" && data.size() == 10) {
            result.pixelCount =
                pixelsOf(littleEndian(data, 4, 3) + 1ull, littleEndian(data, 7, 3) + 1ull);
        } else if (fourcc == "VP8 " && data.size() == 10) {
            result.pixelCount =
                pixelsOf(littleEndian(data, 6, 2) & 0x3FFF, littleEndian(data, 8, 2) & 0x3FFF);
        } else if (fourcc == "VP8L" && data.size() >= 5) {
            // Behind a signature byte, two 14-bit fields hold width and height, each less one:
            // 1920 is stored as 1919.
            const std::uint32_t bits = littleEndian(data, 1, 4);
            result.pixelCount = pixelsOf((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
        }
        if (fourcc == "EXIF") {
            // Some writers keep the JPEG-style prefix in front of the TIFF structure.
            const bool prefixed = readAt(device, at + 8, 6) == QByteArray("Exif\0\0", 6);
            result.horizontalDpi = prefixed ? tiffHeader(device, at + 14, size - 6).horizontalDpi
                                            : tiffHeader(device, at + 8, size).horizontalDpi;
            return result;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1.
        at += 8 + size + (size & 1);
    }
}

} // namespace

ImageHeader readImageHeader(QIODevice& device)
{
    const QByteArray magic = readAt(device, 0, 12);
    if (magic.startsWith("\x89PNG\r\n\x1a\n"))
        return pngHeader(device);
    if (magic.startsWith("\xFF\xD8"))
        return jpegHeader(device);
    // The explicit lengths keep the zero bytes, at which a plain literal would be cut.
    if (magic.startsWith(QByteArray("II*\0", 4)) || magic.startsWith(QByteArray("MM\0*", 4)))
        return tiffHeader(device, 0, device.size());
    if (magic.startsWith("RIFF") && magic.mid(8, 4) == "WEBP")
        return webpHeader(device);
    return {};
}

} // namespace omrel
