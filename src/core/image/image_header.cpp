#include "core/image/image_header.hpp"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>

namespace omrel {

namespace {

constexpr double centimetresPerInch = 2.54;

// The header region of the device, read in large blocks as the parsers walk it: a file of
// many tiny chunks or fill bytes costs one read per block, not a few per chunk. Reading stops
// for good once `budget` bytes have been read, so no file makes us read more than that however
// its structure points around.
class Window {
public:
    static constexpr std::int64_t blockSize = 64 * 1024;
    static constexpr std::int64_t budget = 4 * 1024 * 1024;

    explicit Window(QIODevice& device) : device_(device), size_(device.size()) {}

    // n bytes at the offset, all of them or none.
    QByteArray bytes(std::int64_t offset, std::int64_t n)
    {
        if (!cover(offset, n))
            return {};
        return block_.mid(static_cast<qsizetype>(offset - start_), static_cast<qsizetype>(n));
    }

    // The byte at the offset; none past the end of what may be read.
    std::optional<std::uint8_t> byte(std::int64_t offset)
    {
        if (!cover(offset, 1))
            return std::nullopt;
        return static_cast<std::uint8_t>(block_[static_cast<qsizetype>(offset - start_)]);
    }

    std::int64_t size() const { return size_; }

private:
    // Whether [offset, offset + n) is in the block, after reading a new block there if needed.
    bool cover(std::int64_t offset, std::int64_t n)
    {
        if (offset < 0 || n <= 0 || n > size_ || offset > size_ - n)
            return false;
        if (offset >= start_ && offset + n <= start_ + block_.size())
            return true;
        const std::int64_t length = std::min({std::max(n, blockSize), size_ - offset, spendable_});
        if (length < n || !device_.seek(offset))
            return false;
        spendable_ -= length;
        block_ = device_.read(length);
        start_ = offset;
        return block_.size() >= n;
    }

    QIODevice& device_;
    std::int64_t size_;
    QByteArray block_;
    std::int64_t start_ = 0;
    std::int64_t spendable_ = budget;
};

std::uint32_t bigEndian(const QByteArray& bytes, qsizetype at, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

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
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(width * height, std::numeric_limits<std::int64_t>::max()));
}

// The size and resolution of the first image directory of a TIFF structure (a TIFF file, or
// the Exif block of a JPEG or WebP) that starts at base and is size bytes long.
ImageHeader tiffHeader(Window& window, std::int64_t base, std::int64_t size)
{
    auto read = [&](std::int64_t offset, std::int64_t n) {
        if (offset < 0 || offset + n > size)
            return QByteArray();
        return window.bytes(base + offset, n);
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
        if ((tag == imageWidth || tag == imageLength) && (type == typeShort || type == typeLong)) {
            (tag == imageWidth ? width : height) =
                number(entries, at + 8, type == typeShort ? 2 : 4);
        } else if (tag == resolutionUnit && type == typeShort) {
            unit = number(entries, at + 8, 2);
        } else if (tag == xResolution && type == typeRational) {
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
    if (x && unit == 2)
        result.horizontalDpi = *x;
    else if (x && unit == 3)
        result.horizontalDpi = *x * centimetresPerInch;
    return result;
}

ImageHeader pngHeader(Window& window)
{
    constexpr std::uint32_t metre = 1;
    ImageHeader result;
    for (std::int64_t at = 8;;) {
        // The chunk's length and type, and the header's size when this is it.
        QByteArray chunk = window.bytes(at, 16);
        if (chunk.isEmpty())
            chunk = window.bytes(at, 8);
        if (chunk.isEmpty())
            return result;
        const std::uint32_t length = bigEndian(chunk, 0, 4);
        const QByteArray type = chunk.mid(4, 4);
        if (type == "IHDR" && length >= 8 && chunk.size() == 16) {
            result.pixelCount = pixelsOf(bigEndian(chunk, 8, 4), bigEndian(chunk, 12, 4));
        } else if (type == "pHYs") {
            const QByteArray data = window.bytes(at + 8, 9);
            if (length >= 9 && data.size() == 9 && bigEndian(data, 8, 1) == metre)
                result.horizontalDpi = bigEndian(data, 0, 4) * 0.0254;
            return result;
        } else if (type == "IDAT" || type == "IEND") {
            // The resolution must come before the image data.
            return result;
        }
        at += 12 + std::int64_t{length};
    }
}

ImageHeader jpegHeader(Window& window)
{
    constexpr int startOfScan = 0xDA, endOfImage = 0xD9, app0 = 0xE0, app1 = 0xE1;
    ImageHeader result;
    std::optional<double> jfif, exif;
    auto done = [&] {
        result.horizontalDpi = jfif ? jfif : exif;
        return result;
    };
    for (std::int64_t at = 2;;) {
        if (window.byte(at) != 0xFF)
            return done();
        const auto code = window.byte(at + 1);
        if (!code)
            return done();
        if (*code == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (*code == 0x01 || *code == 0xD8 || (*code >= 0xD0 && *code <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        const QByteArray lengthBytes = window.bytes(at + 2, 2);
        if (*code == startOfScan || *code == endOfImage || lengthBytes.isEmpty())
            return done();
        const std::int64_t length = bigEndian(lengthBytes, 0, 2);
        if (length < 2)
            return done();
        const std::int64_t data = at + 4;
        const std::int64_t size = length - 2;
        // Frame headers: every start-of-frame marker but the table and arithmetic-coding ones.
        const bool frame =
            *code >= 0xC0 && *code <= 0xCF && *code != 0xC4 && *code != 0xC8 && *code != 0xCC;
        if (frame && !result.pixelCount) {
            const QByteArray header = window.bytes(data, 5);
            if (header.size() == 5)
                result.pixelCount = pixelsOf(bigEndian(header, 3, 2), bigEndian(header, 1, 2));
        } else if (*code == app0 && !jfif) {
            const QByteArray bytes = window.bytes(data, 12);
            if (bytes.size() == 12 && bytes.startsWith(QByteArray("JFIF\0", 5))) {
                const double density = bigEndian(bytes, 8, 2);
                const int units = static_cast<std::uint8_t>(bytes[7]);
                if (units == 1)
                    jfif = density;
                else if (units == 2)
                    jfif = density * centimetresPerInch;
            }
        } else if (*code == app1 && !exif) {
            if (window.bytes(data, 6) == QByteArray("Exif\0\0", 6))
                exif = tiffHeader(window, data + 6, size - 6).horizontalDpi;
        }
        at = data + size;
    }
}

ImageHeader webpHeader(Window& window)
{
    ImageHeader result;
    for (std::int64_t at = 12;;) {
        const QByteArray chunk = window.bytes(at, 8);
        if (chunk.isEmpty())
            return result;
        const std::int64_t size = littleEndian(chunk, 4, 4);
        const QByteArray fourcc = chunk.left(4);
        QByteArray data = window.bytes(at + 8, 10);
        if (data.isEmpty())
            data = window.bytes(at + 8, 5);
        if (result.pixelCount) {
            // The canvas of an extended file counts, not the image inside it.
        } else if (fourcc == "VP8X" && data.size() == 10) {
            result.pixelCount =
                pixelsOf(littleEndian(data, 4, 3) + 1ull, littleEndian(data, 7, 3) + 1ull);
        } else if (fourcc == "VP8 " && data.size() == 10) {
            result.pixelCount =
                pixelsOf(littleEndian(data, 6, 2) & 0x3FFF, littleEndian(data, 8, 2) & 0x3FFF);
        } else if (fourcc == "VP8L" && data.size() >= 5) {
            const std::uint32_t bits = littleEndian(data, 1, 4);
            result.pixelCount = pixelsOf((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
        }
        if (fourcc == "EXIF") {
            // Some writers keep the JPEG-style prefix in front of the TIFF structure.
            const bool prefixed = window.bytes(at + 8, 6) == QByteArray("Exif\0\0", 6);
            result.horizontalDpi = prefixed ? tiffHeader(window, at + 14, size - 6).horizontalDpi
                                            : tiffHeader(window, at + 8, size).horizontalDpi;
            return result;
        }
        at += 8 + size + (size & 1);
    }
}

// An icon file records each image's size in its directory, but the image itself (a PNG or a
// bitmap) has a size of its own, which is what gets decoded: the larger of the two counts.
ImageHeader iconHeader(Window& window)
{
    const QByteArray directory = window.bytes(0, 6);
    const std::uint32_t count = littleEndian(directory, 4, 2);
    constexpr std::uint32_t bitmapInfoSizes[] = {40, 108, 124};
    std::optional<std::int64_t> largest;
    for (std::uint32_t i = 0; i < count; ++i) {
        const QByteArray entry = window.bytes(6 + std::int64_t{16} * i, 16);
        if (entry.isEmpty() || entry[3] != 0)
            break;
        const std::uint32_t width = static_cast<std::uint8_t>(entry[0]);
        const std::uint32_t height = static_cast<std::uint8_t>(entry[1]);
        std::int64_t pixels = pixelsOf(width == 0 ? 256 : width, height == 0 ? 256 : height);
        const std::int64_t offset = littleEndian(entry, 12, 4);
        const QByteArray image = window.bytes(offset, 24);
        if (image.startsWith("\x89PNG\r\n\x1a\n") && image.mid(12, 4) == "IHDR") {
            pixels = std::max(pixels, pixelsOf(bigEndian(image, 16, 4), bigEndian(image, 20, 4)));
        } else if (image.size() == 24 &&
                   std::find(std::begin(bitmapInfoSizes), std::end(bitmapInfoSizes),
                             littleEndian(image, 0, 4)) != std::end(bitmapInfoSizes)) {
            // Signed sizes; the height counts the colour and the mask rows together.
            const std::int64_t bitmapWidth = static_cast<std::int32_t>(littleEndian(image, 4, 4));
            const std::int64_t bitmapHeight = static_cast<std::int32_t>(littleEndian(image, 8, 4));
            pixels =
                std::max(pixels, pixelsOf(static_cast<std::uint64_t>(std::abs(bitmapWidth)),
                                          static_cast<std::uint64_t>(std::abs(bitmapHeight)) / 2));
        }
        largest = std::max(largest.value_or(0), pixels);
    }
    return {largest, std::nullopt};
}

} // namespace

ImageHeader readImageHeader(QIODevice& device)
{
    Window window(device);
    const QByteArray magic = window.bytes(0, std::min<std::int64_t>(12, window.size()));
    if (magic.startsWith("\x89PNG\r\n\x1a\n"))
        return pngHeader(window);
    if (magic.startsWith("\xFF\xD8"))
        return jpegHeader(window);
    if (magic.startsWith(QByteArray("II*\0", 4)) || magic.startsWith(QByteArray("MM\0*", 4)))
        return tiffHeader(window, 0, window.size());
    if (magic.startsWith("RIFF") && magic.mid(8, 4) == "WEBP")
        return webpHeader(window);
    if (magic.startsWith(QByteArray("\0\0\1\0", 4)) || magic.startsWith(QByteArray("\0\0\2\0", 4)))
        return iconHeader(window);
    return {};
}

} // namespace omrel
