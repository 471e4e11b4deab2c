/*
 * Turns a file or a block of bytes into a SourceImage. Both loaders wrap their input twice, as a
 * QIODevice and as a readAt callback that fetches bytes by offset. The callback goes to the two
 * direct PNG readers first, and when both decline, the device goes to Qt's decoder through
 * ImageInput. On either path the recorded horizontal resolution, or 72 dpi if none is recorded,
 * becomes the point scale.
 */
#include "core/image/source_image.hpp"

#include "core/base/files.hpp"
#include "core/image/image_header.hpp"
#include "core/image/image_input.hpp"
#include "core/image/png_reader.hpp"
#include "core/image/stored_png_reader.hpp"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace omrel {

namespace {

using LoadError = SourceImage::LoadError;

std::expected<SourceImage, LoadError> decode(QIODevice& device)
{
    auto source = ImageInput::open(device);
    if (!source)
        return std::unexpected(source.error() == ImageInput::Failure::tooLarge
                                   ? LoadError::tooLarge
                                   : LoadError::unreadable);
    source->reader->setAutoTransform(true);
    QImage image = ImageInput::read(*source);
    if (image.isNull())
        return std::unexpected(LoadError::unreadable);
    // A format that records no size is only caught here, once the decoder's allocation limit
    // has bounded what it could take.
    if (pixelCount(image.size()) > SourceImage::maxPixels)
        return std::unexpected(LoadError::tooLarge);
    // Qt reports 96 dpi for an image that records no resolution and ignores Exif, so the
    // resolution is the file's own record.
    return SourceImage(std::move(image),
                       SourceImage::scaleForDpi(source->header.horizontalDpi.value_or(72)));
}

// The screenshot command's uncompressed PNGs and the usual compressed ones, read without Qt's
// decoder; none for anything else.
std::optional<SourceImage> readStored(QIODevice& device, std::uint64_t size,
                                      const StoredPngReader::ReadAt& readAt)
{
    // Until one of the two readers succeeds, the device itself is not used: readAt goes past it
    // and moves no read position. So on none the caller can still hand the device to decode from
    // its start.
    auto image = StoredPngReader::read(size, readAt);
    if (!image)
        image = PngReader::read(size, readAt);
    if (!image)
        return std::nullopt;
    PngReader::takeRatioFromName(*image, device);
    const ImageHeader header = readImageHeader(device);
    return SourceImage(std::move(*image),
                       SourceImage::scaleForDpi(header.horizontalDpi.value_or(72)));
}

// pread may deliver less than asked, so it is repeated until size reaches 0. An interrupted call
// is retried; end of file before that counts as failure, with out perhaps partly filled.
bool readFully(int fd, std::uint64_t offset, std::size_t size, void* out)
{
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        offset += std::uint64_t(got);
        size -= std::size_t(got);
    }
    return true;
}

} // namespace

std::int64_t pixelCount(QSize size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return 0;
    // One side is widened before multiplying, as 65536 × 65536 is already beyond 32 bits.
    return std::int64_t{size.width()} * size.height();
}

void raiseDecoderAllocationLimit()
{
    // The static's initialiser runs once, even with several threads calling; later calls change
    // nothing. Qt takes the limit in MiB.
    static const bool raised = [] {
        QImageReader::setAllocationLimit(
            static_cast<int>(ImageInput::maxDecodedBytes / (1024 * 1024)));
        return true;
    }();
    Q_UNUSED(raised);
}

// NaN, infinity and anything up to 1 become 1, so pointSize never divides by zero on a freshly
// built image.
SourceImage::SourceImage(QImage decoded, double pointScale)
    : image(std::move(decoded)), scale(std::isfinite(pointScale) && pointScale > 1 ? pointScale : 1)
{
}

std::expected<SourceImage, LoadError> SourceImage::load(const QString& path)
{
    return loadFile(QFile::encodeName(path));
}

std::expected<SourceImage, LoadError> SourceImage::loadFile(const QByteArray& path)
{
    // Only a regular file: a FIFO or a device would block the program or never end.
    QFile file;
    if (!openRegularFile(file, path))
        return std::unexpected(LoadError::unreadable);
    // The descriptor belongs to file, so readAt works only while file stays open.
    const int fd = file.handle();
    const auto readAt = [fd](std::uint64_t offset, std::size_t size, void* out) {
        return readFully(fd, offset, size, out);
    };
    if (auto stored = readStored(file, std::uint64_t(file.size()), readAt))
        return std::move(*stored);
    return decode(file);
}

std::expected<SourceImage, LoadError> SourceImage::load(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::unexpected(LoadError::unreadable);
    const auto size = std::uint64_t(data.size());
    const auto readAt = [&data, size](std::uint64_t offset, std::size_t length, void* out) {
        // Subtracting avoids a sum that could wrap: with size 100 and offset 90, a length of 20
        // exceeds the 10 left and is refused.
        if (offset > size || length > size - offset)
            return false;
        std::memcpy(out, data.constData() + offset, length);
        return true;
    };
    if (auto stored = readStored(buffer, size, readAt))
        return std::move(*stored);
    return decode(buffer);
}

double SourceImage::scaleForDpi(double dpi)
{
    if (!std::isfinite(dpi) || !(dpi > 0))
        return 1;
    const double ratio = dpi / 72;
    const double r = roundHalfAway(ratio);
    // The tolerance is on the ratio, 3.6 dpi either side: 143.99 dpi gives 1.9999 and so 2, while
    // 150 dpi gives 2.083 and falls through to 1.
    if (r >= 2 && r <= 3 && std::abs(ratio - r) < 0.05)
        return r;
    return 1;
}

QSizeF SourceImage::pixelSize() const
{
    return QSizeF(image.width(), image.height());
}

QSizeF SourceImage::pointSize() const
{
    return QSizeF(image.width() / scale, image.height() / scale);
}

} // namespace omrel
