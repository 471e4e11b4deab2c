/*
 * Checks exports by reading them back: transparency, resolution, colour profile, size, text and
 * the order of PNG chunks. Typically a synthetic screenshot is prepared, handed with a document to
 * Exporter, and the bytes decoded with Qt; encode() and PngWriter are also called directly on
 * images made by hand. The last test reads a peak kept by Layers between renders, so it clears
 * that peak before each render it measures.
 */
#include "core/export/exporter.hpp"
#include "core/export/png_writer.hpp"
#include "core/image/image_header.hpp"
#include "core/image/source_image.hpp"
#include "core/render/layer.hpp"

#include "image_files.hpp"
#include "pictures.hpp"
#include "render_fixture.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

using namespace omrel;
using test::screenshotPixels;
using test::style;

namespace {

// The buffer must be open before the header is read. The result is empty when the header states no
// resolution.
std::optional<double> dpiOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readImageHeader(buffer).horizontalDpi;
}

// Qt recognises the format from the bytes themselves, and gives a null image when it cannot decode
// them.
QImage decoded(const QByteArray& bytes)
{
    return QImage::fromData(bytes);
}

// The defaults stand for 120 × 80 points at two pixels a point.
PreparedImage prepared(int width = 240, int height = 160, double scale = 2)
{
    return *Renderer::prepare(SourceImage(screenshotPixels(width, height), scale), {});
}

} // namespace

TEST(ExporterTest, JpegIsRenderedOnWhitePngKeepsTransparency)
{
    OmrelDocument document;
    document.style.background = background::Transparent{};
    const PreparedImage image = prepared();
    const auto png = Exporter::data(image, document, ExportFormat::png, ExportScale::x1, {});
    const auto jpeg = Exporter::data(image, document, ExportFormat::jpeg, ExportScale::x1, {});
    ASSERT_TRUE(png && jpeg);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
    EXPECT_EQ(qAlpha(decoded(*png).pixel(0, 0)), 0);
    const QColor corner = decoded(*jpeg).pixelColor(0, 0);
    // JPEG is lossy, so white may come back slightly off. Had the alpha been dropped without a
    // white ground, premultiplied transparent pixels would have come out black.
    EXPECT_GE(std::min({corner.red(), corner.green(), corner.blue()}), 250);
}

TEST(ExporterTest, FilesRecordTheResolutionOfTheirScale)
{
    const PreparedImage image = prepared();
    const OmrelDocument document;
    for (const ExportFormat format : allExportFormats) {
        for (const ExportScale scale : allExportScales) {
            const auto data = Exporter::data(image, document, format, scale, {});
            ASSERT_TRUE(data);
            const auto dpi = dpiOf(*data);
            ASSERT_TRUE(dpi) << toString(format).toStdString();
            // Files store whole numbers, hence the tolerance: 72 dpi is 72 / 0.0254 = 2834.6 dots
            // a metre, stored in a PNG as 2835, which reads back as 72.009. Factor 2 gives 5669
            // and reads back as 143.993.
            EXPECT_NEAR(*dpi, 72 * factor(scale), 0.01) << toString(format).toStdString();
        }
    }
    EXPECT_EQ(Exporter::dotsPerMeter(1), 2835);
    EXPECT_EQ(Exporter::dotsPerMeter(2), 5669);
}

TEST(ExporterTest, FilesCarryTheColourProfile)
{
    QImage wide = screenshotPixels(120, 80);
    // Display P3 rather than sRGB, so that a file which lost its profile or was merely labelled
    // sRGB would not pass.
    wide.setColorSpace(QColorSpace::DisplayP3);
    const auto prepared = Renderer::prepare(SourceImage(wide, 1), {});
    ASSERT_TRUE(prepared);
    for (const ExportFormat format : allExportFormats) {
        const auto data = Exporter::data(*prepared, {}, format, ExportScale::x1, {});
        ASSERT_TRUE(data);
        EXPECT_EQ(decoded(*data).colorSpace(), QColorSpace(QColorSpace::DisplayP3))
            << toString(format).toStdString();
    }
    // An indexed image keeps its colours.
    QImage indexed(4, 4, QImage::Format_Indexed8);
    // One table entry, used by each pixel through index 0. Writing the indices instead of the
    // colours would give a red of 0, not 200.
    indexed.setColorTable({qRgb(200, 10, 10)});
    indexed.fill(0);
    for (const ExportFormat format : allExportFormats)
        EXPECT_NEAR(decoded(*Exporter::encode(indexed, format, 1, 0.9)).pixelColor(1, 1).red(), 200,
                    4);
}

TEST(ExporterTest, SizePresetsFixThePixels)
{
    OmrelDocument document;
    document.style.sizePreset = SizePreset::square;
    // One wide and one tall source: the preset alone decides the size, whatever the shape of the
    // screenshot.
    for (const QSize source : {QSize(240, 160), QSize(90, 300)}) {
        const PreparedImage image = prepared(source.width(), source.height());
        EXPECT_EQ(Exporter::render(image, document, ExportFormat::png, ExportScale::x1, {})->size(),
                  QSize(1080, 1080));
        EXPECT_EQ(Exporter::render(image, document, ExportFormat::png, ExportScale::x2, {})->size(),
                  QSize(2160, 2160));
    }
    // Free: the canvas times the factor.
    document.style.sizePreset = SizePreset::free;
    const PreparedImage image = prepared();
    const CanvasLayout layout = Renderer::layout(image, document.style);
    // Multiply first, round after: a canvas 100.5 points wide gives 201 pixels at factor 2, where
    // rounding first would give 202.
    EXPECT_EQ(Exporter::render(image, document, ExportFormat::jpeg, ExportScale::x2, {})->size(),
              QSize(int(roundHalfAway(layout.canvasSize.width() * 2)),
                    int(roundHalfAway(layout.canvasSize.height() * 2))));
}

TEST(ExporterTest, FailedRendersGiveNoData)
{
    // 30000 × 30000 points: more pixels than any bitmap may have, refused before drawing.
    const PreparedImage huge{Rect(0, 0, 30000, 30000), screenshotPixels(20, 20), RGBA::white, 1,
                             nullptr};
    OmrelDocument document;
    document.style = style(background::Transparent{}, 0, 0, 0, 0);
    // The rectangle sets the size, not the 20 × 20 bitmap behind it: 900 million pixels at factor
    // 1, four times that at factor 2. The refusal has to come through data() as well as render().
    EXPECT_FALSE(Exporter::render(huge, document, ExportFormat::png, ExportScale::x1, {}));
    EXPECT_FALSE(Exporter::data(huge, document, ExportFormat::jpeg, ExportScale::x2, {}));
    EXPECT_FALSE(Exporter::encode(QImage(), ExportFormat::png, 1, 0.9));
    // JPEG cannot hold more than 65500 pixels a side: no file, no crash.
    QImage wide(65501, 1, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::white);
    EXPECT_FALSE(Exporter::encode(wide, ExportFormat::jpeg, 1, 0.9));
    // The same picture works as a PNG, so the refusal above belongs to the format and not to the
    // image.
    EXPECT_TRUE(Exporter::encode(wide, ExportFormat::png, 1, 0.9));
}

TEST(ExporterTest, PngIgnoresTheQualityAndCarriesNoText)
{
    QImage image = screenshotPixels(64, 48).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Qt's own PNG and JPEG writers put an image's text into the file, so it has to be dropped on
    // the way for both formats.
    image.setText(QStringLiteral("Secret"), QStringLiteral("from the source file"));
    const auto low = Exporter::encode(image, ExportFormat::png, 2, 0.1);
    const auto high = Exporter::encode(image, ExportFormat::png, 2, 0.9);
    ASSERT_TRUE(low && high);
    EXPECT_EQ(*low, *high);
    const auto jpeg = Exporter::encode(image, ExportFormat::jpeg, 2, 0.9);
    ASSERT_TRUE(jpeg);
    for (const QByteArray& file : {*low, *jpeg}) {
        EXPECT_FALSE(file.contains("Secret"));
        EXPECT_FALSE(file.contains("from the source file"));
        // A search through the raw bytes would miss text stored compressed, so the decoded image
        // is asked for its keys too.
        EXPECT_TRUE(decoded(file).textKeys().isEmpty());
    }
}

// What Qt reads back from our PNGs is what it reads back from its own: the same pixels, the
// same colour space, for opaque images (written as RGB) and translucent ones (RGBA).
TEST(PngWriterTest, QtReadsBackWhatItsOwnWriterGives)
{
    // The format is premultiplied and setPixel() stores the value as given, so each colour is
    // premultiplied first. Alpha runs from 0 in the first corner to 96 + 3 × 40 = 216 in the last,
    // covering clear and half-clear pixels.
    QImage translucent(97, 41, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(
                x, y,
                qPremultiply(qRgba(x * 5 % 256, y * 7 % 256, (x * y) % 256, (x + 3 * y) % 256)));
    QImage opaque = screenshotPixels(97, 41);
    opaque.setColorSpace(QColorSpace::DisplayP3);
    translucent.setColorSpace(QColorSpace::SRgb);
    for (const QImage& image : {translucent, opaque}) {
        const auto ours = PngWriter::encode(image, 5669);
        ASSERT_TRUE(ours);
        // Compared with Qt's file rather than the source, because turning premultiplied colours
        // back into straight ones loses precision at low alpha. Both files went through that same
        // step.
        const QImage theirs = decoded(image_files::encode(image, "png"));
        const QImage back = decoded(*ours);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.size(), image.size());
        EXPECT_EQ(back.hasAlphaChannel(), image.hasAlphaChannel());
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32),
                  theirs.convertToFormat(QImage::Format_ARGB32));
        EXPECT_EQ(back.colorSpace(), image.colorSpace());
        EXPECT_EQ(back.dotsPerMeterX(), 5669);
        EXPECT_EQ(back.dotsPerMeterY(), 5669);
    }
    // Opaque pixels in an image with an alpha channel are written without one.
    const auto rgb =
        PngWriter::encode(opaque.convertToFormat(QImage::Format_ARGB32_Premultiplied), 2835);
    ASSERT_TRUE(rgb);
    // Offset 25 is 8 bytes of signature, 4 of length, 4 of type, 4 of width, 4 of height and 1 of
    // bit depth.
    EXPECT_EQ(std::uint8_t(rgb->at(25)), 2); // IHDR colour type: truecolour
}

TEST(PngWriterTest, WritesAStandardChunkSequence)
{
    // Noise, so that the data spans several IDAT chunks.
    QRandomGenerator random(7);
    // 300 × 300 pixels of three bytes are 270000 bytes, and noise hardly compresses. The fixed
    // seed makes each run use the same picture.
    QImage image(300, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000);
    image.setColorSpace(QColorSpace::SRgb);
    const auto png = PngWriter::encode(image, 2835);
    ASSERT_TRUE(png);
    QList<QByteArray> types;
    for (const QByteArray& chunk : image_files::pngChunks(*png)) {
        // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC. That is why the type
        // starts at 4 and the body below is 8 bytes shorter than the chunk.
        const QByteArray type = chunk.mid(4, 4);
        // Neighbours of the same type count once, so the list compared below shows the order
        // however many IDAT chunks there are.
        if (types.isEmpty() || types.last() != type)
            types.append(type);
        // Each chunk's CRC covers its type and data.
        const QByteArray body = chunk.mid(4, chunk.size() - 8);
        const QByteArray crc = chunk.right(4);
        // The CRC is stored with its highest byte first. Each byte passes through an unsigned type
        // because a plain char may be signed, and a value from 0x80 up would then spread ones over
        // the higher bits.
        const std::uint32_t stored = (std::uint32_t(std::uint8_t(crc[0])) << 24) |
                                     (std::uint8_t(crc[1]) << 16) | (std::uint8_t(crc[2]) << 8) |
                                     std::uint8_t(crc[3]);
        EXPECT_EQ(stored, image_files::crc32(body)) << type.toStdString();
    }
    EXPECT_EQ(types, (QList<QByteArray>{"IHDR", "iCCP", "pHYs", "IDAT", "IEND"}));
    // The order above has five types, so more than five chunks means that IDAT was repeated.
    EXPECT_GT(image_files::pngChunks(*png).size(), 5);
    EXPECT_EQ(decoded(*png).convertToFormat(QImage::Format_RGB32), image);
}

TEST(ExporterTest, MarksOnOnePixelAtEveryFixedSizeNeedNoLayerLargerThanTheOutput)
{
    // At a fixed size a screenshot of one pixel is magnified thousands of times, and so are its
    // marks and their shadows. Every layer stays the size of the output (and one pixel around
    // it), whatever the mark and the preset.
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(QColor(40, 60, 90));
    const PreparedImage image = *Renderer::prepare(SourceImage(pixel, 1), {});
    const std::vector<std::pair<const char*, Annotation::Shape>> marks = {
        {"arrow", shape::Arrow{{0, 0}, {1, 1}}},
        {"rectangle", shape::Rectangle{Rect(0, 0, 1, 1)}},
        {"step", shape::Step{{0.5, 0.5}, 1}},
        {"text", shape::Text{{0, 0}, QStringLiteral("Hi"), false}},
        {"label", shape::Text{{0, 0}, QStringLiteral("Hi"), true}},
    };
    for (const SizePreset preset : allSizePresets) {
        // The free preset has no fixed pixel size, and the check below dereferences that size.
        if (preset == SizePreset::free)
            continue;
        for (const auto& [name, shape] : marks) {
            SCOPED_TRACE(toString(preset).toStdString() + " " + name);
            OmrelDocument document;
            document.style.sizePreset = preset;
            document.annotations = {test::mark(shape)};
            // Clears the peak left by earlier work, so the reading after the render covers this
            // mark and preset alone.
            Layers::takeLargestLayerPixels();
            const auto rendered =
                Exporter::render(image, document, ExportFormat::png, ExportScale::x2, {});
            ASSERT_TRUE(rendered);
            EXPECT_EQ(rendered->size(), *pixelSize(preset) * 2);
            // For the square preset at factor 2 the output is 2160 × 2160, so a layer may hold up
            // to 2162 × 2162 = 4674244 pixels. The cast makes the product 64 bits wide.
            EXPECT_LE(Layers::takeLargestLayerPixels(),
                      std::int64_t(rendered->width() + 2) * (rendered->height() + 2));
            if (preset == SizePreset::square)
                omrel::testing::writePicture(QStringLiteral("one-pixel-square-") + name, *rendered);
        }
    }
}
