#include "app/shell/app_flows.hpp"

#include <QImageReader>
#include <QMimeData>
#include <QUrl>

namespace omrel {

QPoint editorOrigin(std::optional<QPoint> previousTopLeft, QSize frameSize, QRect screenArea)
{
    if (previousTopLeft)
        return *previousTopLeft + QPoint(editorCascadeOffset, editorCascadeOffset);
    return screenArea.topLeft() + QPoint((screenArea.width() - frameSize.width()) / 2,
                                         (screenArea.height() - frameSize.height()) / 2);
}

const QStringList& clipboardImageTypes()
{
    static const QStringList types{QStringLiteral("image/png"), QStringLiteral("image/tiff"),
                                   QStringLiteral("image/jpeg")};
    return types;
}

std::optional<SourceImage> imageFromClipboard(const QMimeData* data)
{
    if (!data)
        return std::nullopt;
    for (const QString& type : clipboardImageTypes()) {
        const QByteArray bytes = data->data(type);
        if (bytes.isEmpty())
            continue;
        if (auto image = SourceImage::load(bytes))
            return std::move(*image);
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        if (auto image = SourceImage::load(url.toLocalFile()))
            return std::move(*image);
        break;
    }
    return std::nullopt;
}

QString openDialogFilter()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        // Vector formats can pull in other files; the program opens raster images only.
        if (format == "svg" || format == "svgz")
            continue;
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    return patterns.join(QLatin1Char(' '));
}

} // namespace omrel
