#include "core/base/work_pool.hpp"
#include "core/export/exporter.hpp"
#include "core/export/jpeg_writer.hpp"
#include "core/export/png_writer.hpp"
#include "core/image/image_header.hpp"

#include "image_files.hpp"
#include "render_fixture.hpp"
#include "work_pool_limit.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace omrel;

namespace {

using test::ThreadLimit;

// Gradients, text-like strokes and noise, so that no strip compresses like another.
QImage busyPicture(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(30, 90, 200, 255));
    gradient.setColorAt(1, QColor(250, 180, 90, 120));
    p.fillRect(QRect(0, 0, width, height / 2), gradient);
    p.fillRect(QRect(0, height / 2, width, height - height / 2), QColor(246, 246, 248));
    for (int y = height / 2 + 6; y + 8 < height; y += 14)
        for (int x = 10; x + 30 < width; x += 47)
            p.fillRect(QRect(x, y, 20 + (x * 7 + y) % 25, 6), QColor(40, 40, 48, 200));
    p.end();
    QRandomGenerator random(3);
    for (int i = 0; i < width * height / 50; ++i) {
        const QRgb noise = random.generate();
        image.setPixel(int(random.bounded(width)), int(random.bounded(height)),
                       image.hasAlphaChannel() ? qPremultiply(noise) : noise | 0xFF000000);
    }
    return image;
}

std::optional<double> dpiOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readImageHeader(buffer).horizontalDpi;
}

// The data of all IDAT chunks inflated by zlib itself, which checks the stream's checksum;
// empty when the stream is broken.
QByteArray inflatedImageData(const QByteArray& png, qsizetype expectedSize)
{
    QByteArray stream(4, '\0');
    qToBigEndian(std::uint32_t(expectedSize), stream.data());
    for (const QByteArray& chunk : image_files::pngChunks(png)) {
        if (chunk.mid(4, 4) == "IDAT")
            stream += chunk.mid(8, chunk.size() - 12);
    }
    return qUncompress(stream);
}

// pngcheck's verdict on the file: empty when it found nothing wrong.
QString pngcheckComplaints(const QByteArray& png)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("checked.png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        return QStringLiteral("could not write the file");
    file.close();
    QProcess check;
    check.start(QStringLiteral("pngcheck"), {QStringLiteral("-q"), path});
    if (!check.waitForFinished(60000))
        return QStringLiteral("pngcheck did not run (scripts/setup.sh installs it)");
    if (check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0)
        return {};
    return QString::fromLocal8Bit(check.readAllStandardOutput() + check.readAllStandardError());
}

// The largest difference of the colour channels between two opaque images.
int largestColourDifference(const QImage& a, const QImage& b, QRect area)
{
    int worst = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

} // namespace

// Images large enough to be deflated in several strips, and shapes that strain the cutting
// (one long row; rows so narrow that a strip's dictionary spans thousands of them).
TEST(PngWriterTest, StripsJoinIntoOneStandardStream)
{
    struct Case {
        const char* name;
        QImage image;
    };
    QImage wide(200000, 1, QImage::Format_RGB32);
    wide.fill(qRgb(10, 200, 30));
    const Case cases[] = {
        {"opaque", busyPicture(900, 700, QImage::Format_RGB32)},
        {"translucent", busyPicture(640, 500, QImage::Format_ARGB32_Premultiplied)},
        {"one row", wide},
        {"narrow", busyPicture(3, 120000, QImage::Format_RGB32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto png = PngWriter::encode(c.image, 5669);
        ASSERT_TRUE(png);
        // The same bytes however many threads wrote them.
        for (const int threads : {1, 2}) {
            const ThreadLimit limit(threads);
            EXPECT_EQ(PngWriter::encode(c.image, 5669), png) << threads << " threads";
        }
        // What Qt reads back is what it reads from its own writer's file.
        const QImage back = QImage::fromData(*png);
        ASSERT_EQ(back.size(), c.image.size());
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32),
                  QImage::fromData(image_files::encode(c.image, "png"))
                      .convertToFormat(QImage::Format_ARGB32));
        // zlib inflates the joined stream whole, its checksum included: a filter byte and the
        // pixels of every row.
        const qsizetype channels = c.image.hasAlphaChannel() ? 4 : 3;
        const qsizetype expected = c.image.height() * (1 + channels * c.image.width());
        EXPECT_EQ(inflatedImageData(*png, expected).size(), expected);
        EXPECT_EQ(pngcheckComplaints(*png), QString());
    }
}

// Every colour channel keeps its full resolution: a thin red line on white neither bleeds
// into the white beside it nor pales, wherever it falls against the 2 × 2 blocks that halved
// colour would average.
TEST(JpegWriterTest, ThinColouredLinesKeepTheirColour)
{
    for (const int width : {1, 2, 3, 4}) {
        for (const int left : {20, 21}) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter(&image).fillRect(QRect(left, 0, width, 48), QColor(230, 30, 40));
            const auto jpeg = JpegWriter::encode(image, 2835, Exporter::jpegQuality);
            ASSERT_TRUE(jpeg);
            const QImage back = QImage::fromData(*jpeg);
            ASSERT_EQ(back.size(), image.size());
            // Away from the top and bottom edges, beside the line and in it.
            const QRect beside(left - 2, 8, width + 4, 32);
            EXPECT_LE(largestColourDifference(image, back, beside), 8)
                << width << " pixels wide at " << left;
        }
    }
    // The frame records one sample of each of the three channels per pixel both ways.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QByteArray jpeg = *JpegWriter::encode(image, 2835, 0.9);
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    ASSERT_GE(frame, 0);
    ASSERT_EQ(jpeg[frame + 9], 3);
    for (int component = 0; component < 3; ++component)
        EXPECT_EQ(jpeg[frame + 11 + 3 * component], 0x11) << component;
}

TEST(JpegWriterTest, StripsJoinIntoOneImage)
{
    QImage image = busyPicture(1001, 777, QImage::Format_RGB32);
    image.setColorSpace(QColorSpace::DisplayP3);
    const auto jpeg = JpegWriter::encode(image, 5669, 0.9);
    ASSERT_TRUE(jpeg);
    for (const int threads : {1, 2}) {
        const ThreadLimit limit(threads);
        EXPECT_EQ(JpegWriter::encode(image, 5669, 0.9), jpeg) << threads << " threads";
    }
    // Strips joined by restart markers: an interval is declared and markers follow.
    EXPECT_TRUE(jpeg->contains("\xFF\xDD\x00\x04"));
    EXPECT_TRUE(jpeg->contains("\xFF\xD0"));
    const QImage back = QImage::fromData(*jpeg);
    ASSERT_EQ(back.size(), image.size());
    EXPECT_EQ(back.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_NEAR(*dpiOf(*jpeg), 144, 0.01);
    // Every strip decodes in its place: rows of a misplaced or missing strip would be far off.
    const QImage decoded = back.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y + 8 <= image.height(); y += 8) {
        double error = 0;
        for (int row = y; row < y + 8; ++row)
            for (int x = 0; x < image.width(); ++x)
                error += std::abs(qGray(image.pixel(x, row)) - qGray(decoded.pixel(x, row)));
        EXPECT_LT(error / (8.0 * image.width()), 6) << "rows from " << y;
    }
}
