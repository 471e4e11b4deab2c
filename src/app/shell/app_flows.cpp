#include "app/shell/app_flows.hpp"

#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace omrel {

QPoint editorOrigin(std::optional<QPoint> previousTopLeft, QSize frameSize, QRect workArea)
{
    if (previousTopLeft) {
        const QPoint next = *previousTopLeft + QPoint(editorCascadeOffset, editorCascadeOffset);
        if (workArea.isEmpty() || workArea.contains(QRect(next, frameSize)))
            return next;
        return workArea.topLeft();
    }
    return workArea.topLeft() + QPoint(std::max(0, (workArea.width() - frameSize.width()) / 2),
                                       std::max(0, (workArea.height() - frameSize.height()) / 2));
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

} // namespace omrel
