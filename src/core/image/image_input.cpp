#include "core/image/image_input.hpp"

#include "core/image/source_image.hpp"

#include <algorithm>
#include <mutex>

namespace omrel::ImageInput {

namespace {

// Bitmap formats Qt or its plugins read, in the order they are tried: those whose content
// starts with a signature first (Targa's is at its end, and its start can pass for an icon's),
// so that the ones that can only guess come last.
constexpr const char* rasterFormats[] = {"png", "jpeg", "gif", "webp", "tiff", "bmp",
                                         "tga", "ico",  "cur", "icns", "mng",  "pbm",
                                         "pgm", "ppm",  "xpm", "xbm",  "wbmp"};

// Decoders make at most this many bits of one pixel from an integer format (16 bits per
// channel); a decoder that reports wider pixels (floating point) is taken at its word.
constexpr int widestIntegerPixel = 64;

constexpr std::int64_t mebibyte = 1024 * 1024;

static_assert(maxDecodedBytes == SourceImage::maxPixels * 8);

std::mutex& decodingMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

QByteArray rasterFormat(QIODevice& device)
{
    const qint64 start = device.pos();
    for (const char* format : rasterFormats) {
        QImageReader probe(&device, format);
        // Otherwise a reader whose format does not fit goes on to try every installed one.
        probe.setAutoDetectImageFormat(false);
        const bool fits = probe.canRead();
        device.seek(start);
        if (fits)
            return format;
    }
    return {};
}

std::expected<Source, Failure> open(QIODevice& device)
{
    raiseDecoderAllocationLimit();
    Source source;
    source.header = readImageHeader(device);
    // A file that records too many pixels is refused as such even when Qt would not take it.
    if (source.header.pixelCount.value_or(0) > SourceImage::maxPixels)
        return std::unexpected(Failure::tooLarge);
    if (!device.seek(0))
        return std::unexpected(Failure::unreadable);
    const QByteArray format = rasterFormat(device);
    if (format.isEmpty())
        return std::unexpected(Failure::unreadable);

    source.reader = std::make_unique<QImageReader>(&device, format);
    source.reader->setAutoDetectImageFormat(false);
    if (!source.reader->canRead())
        return std::unexpected(Failure::unreadable);
    // Qt's decoders do not report sizes they refuse to decode themselves, so the file's own
    // record counts too.
    source.recordedPixels =
        std::max(source.header.pixelCount.value_or(0), pixelCount(source.reader->size()));
    if (source.recordedPixels > SourceImage::maxPixels)
        return std::unexpected(Failure::tooLarge);
    // Some decoders say nothing here, and a damaged file can make one say something that is no
    // format at all.
    const QImage::Format decoded = source.reader->imageFormat();
    if (decoded > QImage::Format_Invalid && decoded < QImage::NImageFormats)
        source.bitsPerPixel = QImage::toPixelFormat(decoded).bitsPerPixel();
    if (source.recordedPixels * source.bitsPerPixel / 8 > maxDecodedBytes)
        return std::unexpected(Failure::tooLarge);
    return source;
}

QImage read(Source& source)
{
    std::int64_t bound = maxDecodedBytes;
    if (source.recordedPixels > 0) {
        const int bits = std::max(source.bitsPerPixel, widestIntegerPixel);
        bound = std::min(bound, source.recordedPixels * bits / 8);
    }
    const int limit =
        static_cast<int>(std::max<std::int64_t>(1, (bound + mebibyte - 1) / mebibyte));

    const std::lock_guard lock(decodingMutex());
    const int previous = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(limit);
    QImage image = source.reader->read();
    QImageReader::setAllocationLimit(previous);
    return image;
}

} // namespace omrel::ImageInput
