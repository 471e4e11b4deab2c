#include "core/source_image.hpp"

#include "core/files.hpp"
#include "core/image_input.hpp"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>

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

} // namespace

std::int64_t pixelCount(QSize size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return 0;
    return std::int64_t{size.width()} * size.height();
}

void raiseDecoderAllocationLimit()
{
    static const bool raised = [] {
        QImageReader::setAllocationLimit(
            static_cast<int>(ImageInput::maxDecodedBytes / (1024 * 1024)));
        return true;
    }();
    Q_UNUSED(raised);
}

SourceImage::SourceImage(QImage decoded, double pointScale)
    : image(std::move(decoded)), scale(std::isfinite(pointScale) && pointScale > 1 ? pointScale : 1)
{
}

std::expected<SourceImage, LoadError> SourceImage::load(const QString& path)
{
    // Only a regular file: a FIFO or a device would block the program or never end.
    QFile file;
    if (!openRegularFile(file, path))
        return std::unexpected(LoadError::unreadable);
    return decode(file);
}

std::expected<SourceImage, LoadError> SourceImage::load(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::unexpected(LoadError::unreadable);
    return decode(buffer);
}

double SourceImage::scaleForDpi(double dpi)
{
    if (!std::isfinite(dpi) || !(dpi > 0))
        return 1;
    const double ratio = dpi / 72;
    const double r = roundHalfAway(ratio);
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
