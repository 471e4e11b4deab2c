#pragma once

#include "core/settings/store.hpp"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace omrel {

// The picture in the file, turned upright and at most `maxSide` pixels on its longer side
// (smaller pictures keep their size); none when it is no regular file, no raster image, cannot
// be decoded, or records (or holds) more than SourceImage::maxPixels pixels, the bound of every
// image the program opens. Memory stays within one decoded copy of the picture and the result.
std::optional<QImage> loadBackgroundPicture(const QString& path);

// The decoded picture backgrounds of one application model, by file name in the store's
// backgrounds folder. A picture is decoded once and kept for the life of the model. A picture
// that fails is remembered as failed until its file changes, so that a broken file is not
// decoded again on every repaint.
class BackgroundPictures {
public:
    static constexpr int maxSide = 4096;

    using Decoder = std::function<std::optional<QImage>(const QString& path)>;

    explicit BackgroundPictures(Decoder decoder = loadBackgroundPicture);

    std::optional<QImage> image(const Store& store, const QString& name);

private:
    // What tells one version of a file from the next.
    struct FileStamp {
        qint64 size = -1;
        QDateTime modified;
        QDateTime statusChanged;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stamp(const QString& path);

    Decoder decoder_;
    QHash<QString, QImage> images_;
    QHash<QString, FileStamp> failures_;
};

} // namespace omrel
