#include "app/shared/background_pictures.hpp"

#include "core/base/files.hpp"
#include "core/document/color.hpp"
#include "core/image/image_input.hpp"
#include "core/image/source_image.hpp"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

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

// The picture as the file's orientation says it is to be seen, as Qt's readers turn it: mirrored
// and flipped first, then turned a quarter clockwise.
QImage upright(QImage image, QImageIOHandler::Transformations turn)
{
    if (turn == QImageIOHandler::TransformationNone)
        return image;
    image = std::move(image).mirrored(turn & QImageIOHandler::TransformationMirror,
                                      turn & QImageIOHandler::TransformationFlip);
    if (turn & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

} // namespace

std::optional<QImage> loadBackgroundPicture(const QString& path)
{
    // Only a regular file: a FIFO or a device would block the program or never end.
    QFile file;
    if (!openRegularFile(file, path))
        return std::nullopt;
    auto source = ImageInput::open(file);
    if (!source)
        return std::nullopt;
    QImageReader& reader = *source->reader;
    // Turned upright once small: turning the whole picture would take a second copy of it.
    reader.setAutoTransform(false);
    const QImageIOHandler::Transformations turn = reader.transformation();
    // A JPEG decodes straight to a smaller size. Other decoders that take a size still decode
    // the whole picture and then scale it through a second copy at their own depth (two of
    // 2 GiB for 16 bits per channel), so those pictures are made smaller below instead.
    const QSize stored = reader.size();
    if (reader.format() == "jpeg" && stored.isValid() && boundedSize(stored) != stored)
        reader.setScaledSize(boundedSize(stored));

    QImage image = ImageInput::read(*source);
    if (image.isNull() || pixelCount(image.size()) > SourceImage::maxPixels)
        return std::nullopt;
    // Drawn on every repaint: these are the formats the raster engine paints without
    // converting. In place, so 16 bits per channel shrink to 8 without a second copy.
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                            : QImage::Format_RGB32);
    if (const QSize bounded = boundedSize(image.size()); bounded != image.size())
        image = image.scaled(bounded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        return std::nullopt;
    return upright(std::move(image), turn);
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
