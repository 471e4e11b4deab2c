/*
 * Works out where a new editor window goes, and searches the clipboard for something that decodes
 * to an image. The search asks a ClipboardReader for one type at a time, image data before the
 * list of copied files, and stops at the first that opens. A QMimeData is first wrapped in a
 * ClipboardSnapshot, so that both overloads run the same search.
 */
#include "app/shell/app_flows.hpp"

#include "app/shared/clipboard.hpp"

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace omrel {

namespace {

const QString uriListType = QStringLiteral("text/uri-list");

} // namespace

QPoint editorOrigin(std::optional<QPoint> previousTopLeft, QSize frameSize, QRect workArea)
{
    if (previousTopLeft) {
        // With a frame of 800 by 600 in a work area of 1920 by 1080 at the origin, a previous
        // corner of (100, 100) gives (128, 128). From (1100, 100) the frame would end past 1920,
        // so the cascade goes back to (0, 0).
        const QPoint next = *previousTopLeft + QPoint(editorCascadeOffset, editorCascadeOffset);
        if (workArea.isEmpty() || workArea.contains(QRect(next, frameSize)))
            return next;
        return workArea.topLeft();
    }
    // The lower bound of 0 matters for a frame wider or higher than the area: 1200 in 1000 would
    // give -100 and push the window's left edge out of it.
    return workArea.topLeft() + QPoint(std::max(0, (workArea.width() - frameSize.width()) / 2),
                                       std::max(0, (workArea.height() - frameSize.height()) / 2));
}

const QStringList& clipboardImageTypes()
{
    static const QStringList types{QStringLiteral("image/png"), QStringLiteral("image/tiff"),
                                   QStringLiteral("image/jpeg")};
    return types;
}

const QStringList& clipboardPasteTypes()
{
    static const QStringList types = clipboardImageTypes() + QStringList{uriListType};
    return types;
}

std::expected<SourceImage, SourceImage::LoadError> imageFromClipboard(ClipboardReader& clipboard)
{
    using LoadError = SourceImage::LoadError;
    using Missing = ClipboardReader::Missing;
    bool tooLarge = false;
    // Reads the flag when it is called, so each exit reports what the search has met up to then.
    const auto failure = [&tooLarge] {
        return std::unexpected(tooLarge ? LoadError::tooLarge : LoadError::unreadable);
    };
    const auto note = [&tooLarge](LoadError error) { tooLarge |= error == LoadError::tooLarge; };

    for (const QString& type : clipboardImageTypes()) {
        const auto bytes = clipboard.data(type);
        if (!bytes) {
            // The remaining types would be asked of the same silent program, so the search ends
            // here.
            if (bytes.error() == Missing::noAnswer)
                return failure();
            tooLarge |= bytes.error() == Missing::tooLarge;
            continue;
        }
        // Empty data counts as a type that is not there and leaves the reason for failure as it
        // was.
        if (bytes->isEmpty())
            continue;
        auto image = SourceImage::load(*bytes);
        if (image)
            return image;
        note(image.error());
    }
    if (const auto list = clipboard.data(uriListType)) {
        if (const auto file = firstLocalFile(*list)) {
            auto image = SourceImage::loadFile(*file);
            if (image)
                return image;
            note(image.error());
        }
    }
    return failure();
}

std::expected<SourceImage, SourceImage::LoadError> imageFromClipboard(const QMimeData* data)
{
    ClipboardSnapshot snapshot(data, clipboardPasteTypes(), std::numeric_limits<qsizetype>::max());
    return imageFromClipboard(snapshot);
}

std::optional<QByteArray> firstLocalFile(const QByteArray& uriList)
{
    for (const QByteArray& line : uriList.split('\n')) {
        // Lines of this format end in CR LF, so trimming takes off the CR that the split leaves; a
        // line starting with # is a comment.
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(entry);
        if (!url.isLocalFile())
            continue;
        // A file on another machine is not one of ours, whatever lies at its path here.
        if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
            return std::nullopt;
        // Decoded here rather than by QUrl, which would make text of the name and lose bytes
        // that are no UTF-8.
        return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    }
    return std::nullopt;
}

} // namespace omrel
