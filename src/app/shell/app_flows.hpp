#pragma once

#include "core/image/source_image.hpp"
#include "platform/clipboard_reader.hpp"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;

// The decisions of the program's opening and capture flows that need no window and no desktop:
// where a new editor window goes and what of the clipboard becomes an image.

namespace omrel {

// How far each new editor window lies right of and below the last one still open.
inline constexpr int editorCascadeOffset = 28;

// The top-left corner of a new editor window whose frame is `frameSize`, in `workArea` (the
// screen less its panels): `editorCascadeOffset` right of and below `previousTopLeft` (the most
// recently opened editor still open) while the whole frame stays inside the area, else the
// area's top left, where the cascade starts over; without a previous editor, centred. A frame
// larger than the area goes to its top left, where the window's title bar stays in reach. An
// empty area (no screen) bounds nothing.
QPoint editorOrigin(std::optional<QPoint> previousTopLeft, QSize frameSize, QRect workArea);

// The clipboard's image data types, in the order they are tried.
const QStringList& clipboardImageTypes();
// Those and the list of copied files: everything pasting reads.
const QStringList& clipboardPasteTypes();

// The image the clipboard holds: the first of its image data that opens (a damaged or too large
// one is passed over), else the first local file it names, when that opens. Otherwise too large
// when something it holds was refused as such, unreadable when it holds no image or the program
// that holds it stopped answering. Reads and decodes on the calling thread.
std::expected<SourceImage, SourceImage::LoadError> imageFromClipboard(ClipboardReader& clipboard);
std::expected<SourceImage, SourceImage::LoadError> imageFromClipboard(const QMimeData* data);

// The file the first file URL of a list ("text/uri-list") names, as the bytes of its name,
// which need be valid in no encoding; none when there is none or it lies on another machine.
std::optional<QByteArray> firstLocalFile(const QByteArray& uriList);

} // namespace omrel
