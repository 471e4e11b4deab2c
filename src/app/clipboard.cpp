/*
 * Packs what the editor copies into QMimeData objects and hands them to the desktop's clipboard.
 * An image travels as a PNG with an optional TIFF beside it, text as plain text, and setContents()
 * then gives the finished object away. Nothing here keeps state between calls.
 */
#include "app/clipboard.hpp"

#include "core/exporter.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>

namespace omrel {

void SystemClipboard::setContents(std::unique_ptr<QMimeData> contents)
{
    // With no clipboard to write to, the contents are simply freed on return.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(contents.release()); // the clipboard takes it over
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
    const int perMeter = Exporter::dotsPerMeter(factor);
    if (image.isNull() || perMeter <= 0)
        return std::nullopt;
    // Over the same pixels: setting the resolution on a shared image would copy them.
    QImage resolved(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                    image.format());
    // The wrapper above was given only size, stride and format; without its colour table an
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
