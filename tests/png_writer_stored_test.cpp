/*
 * Encodes an opaque and a translucent picture with and without compression, then checks that both
 * decode alike and that the uncompressed bytes hold up chunk by chunk: checksums, data size,
 * number of data chunks and recorded scale.
 */
#include "core/export/png_writer.hpp"
#include "core/image/source_image.hpp"

#include "image_files.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace omrel;

namespace {

QImage decoded(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "png").read();
}

// Uncompressed PNGs carry the same picture as compressed ones, as a standard file that spans
// many stored blocks and chunks, and open with the scale they record.
TEST(PngWriterUncompressed, HoldsTheSamePictureAsTheCompressedFile)
{
    QImage opaque(700, 200, QImage::Format_RGB32);
    QImage translucent(700, 200, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < opaque.height(); ++y) {
        for (int x = 0; x < opaque.width(); ++x) {
            opaque.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
            // setPixel stores the value as it stands, and this format holds premultiplied colour,
            // so the colour is multiplied by its alpha first.
            translucent.setPixel(x, y, qPremultiply(qRgba(x % 256, y % 256, 90, (x + y) % 256)));
        }
    }
    for (const QImage& image : {opaque, translucent}) {
        const auto stored = PngWriter::encode(image, 5669, PngWriter::Compression::none);
        const auto standard = PngWriter::encode(image, 5669);
        ASSERT_TRUE(stored && standard);
        EXPECT_EQ(decoded(*stored), decoded(*standard));

        // Without alpha three bytes per pixel are expected, so at least (700 × 3 + 1) × 200 =
        // 420200 data bytes; with alpha, 560200.
        const qsizetype channels = image.hasAlphaChannel() ? 4 : 3;
        qsizetype idat = 0;
        int idatChunks = 0;
        for (const QByteArray& chunk : image_files::pngChunks(*stored)) {
            // A chunk is four bytes of length, four of type, the data and four of checksum. The
            // checksum covers type and data, hence the slice.
            const QByteArray body = chunk.mid(4, chunk.size() - 8);
            EXPECT_EQ(qFromBigEndian<quint32>(chunk.right(4).constData()),
                      image_files::crc32(body));
            if (chunk.mid(4, 4) == "IDAT") {
                idat += chunk.size() - 12;
                ++idatChunks;
            }
        }
        // Every row whole, with its filter byte.
        EXPECT_GE(idat, (image.width() * channels + 1) * image.height());
        EXPECT_GT(idatChunks, 1);

        const auto source = SourceImage::load(*stored);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->scale, 2);
    }
}

} // namespace
