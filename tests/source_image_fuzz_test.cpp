#include "core/export/png_writer.hpp"
#include "core/image/source_image.hpp"

#include "image_files.hpp"

#include <QPainter>

#include <gtest/gtest.h>

#include <random>

using namespace omrel;
using namespace image_files;

namespace {

// Small pictures in each format the program opens, with the structures a decoder walks
// through: colour, transparency where the format has it, a resolution, an Exif block.
QList<QPair<const char*, QByteArray>> fixtures()
{
    QImage image(24, 16, QImage::Format_ARGB32);
    image.fill(qRgba(30, 120, 220, 200));
    QPainter painter(&image);
    painter.fillRect(QRect(4, 4, 10, 6), QColor(250, 200, 20));
    painter.end();
    image.setDotsPerMeterX(5669);
    image.setDotsPerMeterY(5669);
    const QByteArray webp = encode(image, "webp");
    // Compressed PNGs in each form the program reads without Qt's decoder.
    QImage opaque = image.convertToFormat(QImage::Format_RGB32);
    opaque.setText(QStringLiteral("Title"), QStringLiteral("A shot"));
    return {
        {"png", encode(image, "png")},
        {"opaque png with text", encode(opaque, "png")},
        {"grey png", encode(image.convertToFormat(QImage::Format_Grayscale8), "png")},
        {"palette png", encode(image.convertToFormat(QImage::Format_Indexed8), "png")},
        {"png by our writer", *PngWriter::encode(image, 5669)},
        {"uncompressed png", *PngWriter::encode(image, 5669, PngWriter::Compression::none)},
        {"jpeg", withJpegHeaders(encode(image, "jpeg"),
                                 jfifSegment(1, 144) + exifSegment({{tagOrientation, 3, 6},
                                                                    {tagXResolution, 5, 144}}))},
        {"tiff", encode(image, "tiff")},
        {"webp", webpWithExif(webp, 24, 16, tiffStructure({{tagXResolution, 5, 144}}))},
    };
}

QByteArray mutate(QByteArray data, std::mt19937& random)
{
    auto pick = [&](qsizetype n) {
        return static_cast<qsizetype>(std::uniform_int_distribution<qsizetype>(0, n - 1)(random));
    };
    if (data.isEmpty())
        return data;
    switch (pick(6)) {
    case 0: // flip a few bits anywhere
        for (int i = 0, n = 1 + int(pick(8)); i < n; ++i) {
            const qsizetype at = pick(data.size());
            data[at] = char(data[at] ^ (1 << pick(8)));
        }
        break;
    case 1: // new bytes in the header, where sizes and offsets live
        for (int i = 0, n = 1 + int(pick(4)); i < n; ++i)
            data[pick(std::min<qsizetype>(64, data.size()))] = char(pick(256));
        break;
    case 2: // cut short
        data.truncate(pick(data.size()));
        break;
    case 3: // a run of 0xFF or 0x00
        data.replace(pick(data.size()), 1 + pick(16),
                     QByteArray(1 + pick(16), pick(2) ? '\xFF' : '\0'));
        break;
    case 4: // a piece repeated
    {
        const qsizetype at = pick(data.size());
        data.insert(pick(data.size()), data.mid(at, 1 + pick(32)));
        break;
    }
    default: // a piece removed
        data.remove(pick(data.size()), 1 + pick(32));
        break;
    }
    return data;
}

} // namespace

// Broken and hostile files either open as a sane picture or are refused; none crashes or
// makes the loader allocate without bound (a size beyond the limit is refused before decoding,
// and the sanitizer build watches every byte read).
TEST(SourceImageFuzzTest, DamagedFilesOpenSanelyOrAreRefused)
{
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::mt19937 random(20240611);
    int opened = 0, refused = 0;
    for (const auto& [format, original] : fixtures()) {
        ASSERT_TRUE(SourceImage::load(original)) << format;
        for (int i = 0; i < 80; ++i) {
            QByteArray data = mutate(original, random);
            if (i % 4 == 3)
                data = mutate(data, random);
            const auto loaded = SourceImage::load(data);
            if (loaded) {
                ++opened;
                EXPECT_FALSE(loaded->image.isNull()) << format << " " << i;
                EXPECT_LE(std::int64_t{loaded->image.width()} * loaded->image.height(),
                          SourceImage::maxPixels)
                    << format << " " << i;
                EXPECT_GE(loaded->scale, 1);
            } else {
                ++refused;
            }
        }
    }
    qInstallMessageHandler(previous);
    // Both outcomes occur, so the mutations reach the decoders rather than all failing early.
    EXPECT_GT(opened, 20);
    EXPECT_GT(refused, 20);
}
