/*
 * Fills the desktop clipboard and reads it for pasting. Pasting takes one of two ways: a separate
 * X11 connection when another program holds the clipboard, else a snapshot that copies the
 * requested types at once, so it no longer needs the QMimeData afterwards. The ClipboardData
 * helpers build what copying puts there, in a form that setContents can take over.
 */
#include "app/shared/clipboard.hpp"

#include "core/export/exporter.hpp"
#include "platform/x11_session.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>

namespace omrel {

void SystemClipboard::setContents(std::unique_ptr<QMimeData> contents)
{
    // Ownership is released only when there is a clipboard to take it; without one the contents
    // are deleted on return.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(contents.release()); // the clipboard takes it over
}

std::unique_ptr<ClipboardReader> SystemClipboard::reader(const QStringList& types,
                                                         std::int64_t maxBytes)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Qt waits on another program's answer on the main thread, for seconds per type when the
    // program has stopped; what the program holds itself is read without asking anyone.
    if (x11Connection() && clipboard && !clipboardHeldHere()) {
        // When this gives no reader, the snapshot below stands in for it.
        if (auto x11 = X11ClipboardReader::connect(qgetenv("DISPLAY"), patience, maxBytes))
            return x11;
    }
    return std::make_unique<ClipboardSnapshot>(clipboard ? clipboard->mimeData() : nullptr, types,
                                               maxBytes);
}

ClipboardSnapshot::ClipboardSnapshot(const QMimeData* data, const QStringList& types,
                                     std::int64_t maxBytes)
{
    if (!data)
        return;
    // A type that is not offered is left out, while one over the limit is recorded as too large,
    // so data() can tell the two apart. The limit is inclusive: with maxBytes 10, ten bytes are
    // kept and eleven are refused.
    for (const QString& type : types) {
        if (!data->hasFormat(type))
            continue;
        QByteArray bytes = data->data(type);
        if (bytes.size() > maxBytes)
            held_.insert(type, std::unexpected(Missing::tooLarge));
        else
            held_.insert(type, std::move(bytes));
    }
}

std::expected<QByteArray, ClipboardReader::Missing> ClipboardSnapshot::data(const QString& type)
{
    // A type the constructor was not asked for also counts as absent.
    return held_.value(type, std::unexpected(Missing::absent));
}

namespace ClipboardData {

std::unique_ptr<QMimeData> image(const QByteArray& png, const std::optional<QByteArray>& tiff)
{
    auto contents = std::make_unique<QMimeData>();
    contents->setData(pngType, png);
    if (tiff)
        contents->setData(tiffType, *tiff);
    return contents;
}

std::unique_ptr<QMimeData> text(const QString& text)
{
    auto contents = std::make_unique<QMimeData>();
    contents->setText(text);
    return contents;
}

std::optional<QByteArray> tiff(const QImage& image, double factor)
{
    // A factor of 2 means 144 dpi, about 5669 dots per metre.
    const int perMeter = Exporter::dotsPerMeter(factor);
    if (image.isNull() || perMeter <= 0)
        return std::nullopt;
    // Over the same pixels: setting the resolution on a shared image would copy them.
    QImage resolved(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                    image.format());
    // The wrapped pixels bring neither colour table nor colour space along; without the table an
    // indexed image would lose its colours.
    resolved.setColorTable(image.colorTable());
    resolved.setColorSpace(image.colorSpace());
    resolved.setDotsPerMeterX(perMeter);
    resolved.setDotsPerMeterY(perMeter);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(1); // LZW
    if (!writer.write(resolved))
        return std::nullopt;
    return bytes;
}

} // namespace ClipboardData

} // namespace omrel
