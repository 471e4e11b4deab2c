#include "app/background_pictures.hpp"

#include "core/color.hpp"
#include "core/source_image.hpp"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace omrel {

namespace {

// The size with its longer side brought down to maxSide, the aspect ratio kept.
QSize boundedSize(QSize size)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= BackgroundPictures::maxSide)
        return size;
    const double factor = double(BackgroundPictures::maxSide) / longer;
    return {std::max(1, int(roundHalfAway(size.width() * factor))),
            std::max(1, int(roundHalfAway(size.height() * factor)))};
}

} // namespace

std::optional<QImage> loadBackgroundPicture(const QString& path)
{
    // A format that cannot decode at a smaller size (PNG) needs the whole picture in memory
    // first, so pictures share the screenshots' decoding bound.
    raiseDecoderAllocationLimit();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The header's size, before any pixel is decoded. It is the stored size: the scaled size
    // is applied before the orientation, which only swaps the sides.
    const QSize stored = reader.size();
    if (pixelCount(stored) > SourceImage::maxPixels)
        return std::nullopt;
    // A JPEG decodes straight to the smaller size; other formats are scaled after decoding.
    if (stored.isValid() && boundedSize(stored) != stored)
        reader.setScaledSize(boundedSize(stored));

    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // A format that records no size is only bounded here.
    if (const QSize bounded = boundedSize(image.size()); bounded != image.size())
        image = image.scaled(bounded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Drawn on every repaint: these are the formats the raster engine paints without
    // converting.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

BackgroundPictures::BackgroundPictures(Decoder decoder) : decoder_(std::move(decoder))
{
}

std::optional<QImage> BackgroundPictures::image(const Store& store, const QString& name)
{
    if (const auto cached = images_.constFind(name); cached != images_.constEnd())
        return *cached;
    const auto path = store.backgroundURL(name);
    if (!path)
        return std::nullopt;

    const FileStamp current = stamp(*path);
    if (const auto failed = failures_.constFind(name);
        failed != failures_.constEnd() && *failed == current)
        return std::nullopt;

    auto decoded = decoder_(*path);
    if (!decoded) {
        failures_.insert(name, current);
        return std::nullopt;
    }
    failures_.remove(name);
    images_.insert(name, *decoded);
    return decoded;
}

BackgroundPictures::FileStamp BackgroundPictures::stamp(const QString& path)
{
    const QFileInfo info(path);
    return {info.size(), info.fileTime(QFileDevice::FileModificationTime),
            info.fileTime(QFileDevice::FileMetadataChangeTime)};
}

} // namespace omrel
