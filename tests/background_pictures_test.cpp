#include "app/shared/background_pictures.hpp"
#include "image_files.hpp"
#include "picture_fixture.hpp"
#include "special_files.hpp"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace omrel;
using namespace omrel::test;

namespace {

class BackgroundPicturesTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    Store store{temp.path() + QStringLiteral("/Omrel")};

    QString write(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(store.backgroundsDirectory());
        const QString path = store.backgroundsDirectory() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }
};

// The colour at a point, to the nearest of red and blue (JPEG shifts them a little).
QString tone(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.red() > c.blue() ? QStringLiteral("red") : QStringLiteral("blue");
}

// A PNG of 16 bits per channel, red above and blue below, made without holding its pixels.
QByteArray deepTwoTonePng(int width, int height)
{
    auto row = [width](quint16 red, quint16 blue) {
        QByteArray bytes(1 + 8 * qsizetype(width), '\0'); // no filter
        for (int x = 0; x < width; ++x) {
            char* p = bytes.data() + 1 + 8 * x;
            p[0] = p[1] = char(red ? 0xFF : 0);
            p[4] = p[5] = char(blue ? 0xFF : 0);
            p[6] = p[7] = char(0xFF);
        }
        return bytes;
    };
    const QByteArray red = row(1, 0), blue = row(0, 1);
    z_stream stream{};
    deflateInit(&stream, 1);
    QByteArray compressed;
    QByteArray out(1 << 16, Qt::Uninitialized);
    for (int y = 0; y <= height; ++y) {
        const QByteArray& input = y < height / 2 ? red : blue;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        stream.avail_in = y < height ? uInt(input.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            compressed.append(out.constData(), out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    using namespace image_files;
    return pngSignature() + pngHeader(quint32(width), quint32(height), 16, 6) +
           pngChunk("IDAT", compressed) + pngChunk("IEND", {});
}

// Kilobytes of a field of /proc/self/status ("VmRSS", "VmHWM"); -1 when it cannot be read.
qint64 memoryField(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(name) + ':'))
            return line.mid(qsizetype(strlen(name)) + 1).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

} // namespace

TEST_F(BackgroundPicturesTest, PicturesComeUprightWithTheLongerSideAtMost4096)
{
    const QString wide =
        write(QStringLiteral("wide.png"), encoded(twoToneImage(8000, 2000), "PNG"));
    const auto scaled = loadBackgroundPicture(wide);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), QSize(4096, 1024));
    EXPECT_EQ(tone(*scaled, 2000, 100), u"red");
    EXPECT_EQ(tone(*scaled, 2000, 900), u"blue");

    const QString small =
        write(QStringLiteral("small.png"), encoded(twoToneImage(300, 200), "PNG"));
    EXPECT_EQ(loadBackgroundPicture(small)->size(), QSize(300, 200));

    // Orientation 6: stored turned a quarter to the left, so the stored top ends up on the
    // right. The stored size is what the decoder scales, before it turns the picture.
    const QString photo =
        write(QStringLiteral("photo.jpg"), jpegWithOrientation(twoToneImage(6000, 1000), 6));
    const auto upright = loadBackgroundPicture(photo);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(683, 4096));
    EXPECT_EQ(tone(*upright, 600, 2000), u"red");
    EXPECT_EQ(tone(*upright, 80, 2000), u"blue");

    const QString mirrored =
        write(QStringLiteral("mirrored.jpg"), jpegWithOrientation(twoToneImage(40, 20), 4));
    const auto flipped = loadBackgroundPicture(mirrored);
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->size(), QSize(40, 20));
    EXPECT_EQ(tone(*flipped, 20, 2), u"blue");
    EXPECT_EQ(tone(*flipped, 20, 17), u"red");
}

TEST_F(BackgroundPicturesTest, RefusesWhatCannotBeDecodedAndOversizedHeaders)
{
    EXPECT_FALSE(loadBackgroundPicture(write(QStringLiteral("text.png"), "not a picture")));
    EXPECT_FALSE(loadBackgroundPicture(write(QStringLiteral("empty.png"), {})));
    EXPECT_FALSE(loadBackgroundPicture(store.backgroundsDirectory() + QStringLiteral("/gone")));
    // Refused by the recorded size alone: decoding it would take gigabytes.
    EXPECT_FALSE(loadBackgroundPicture(write(QStringLiteral("huge.bmp"), bmpHeader(16384, 16385))));
    EXPECT_FALSE(loadBackgroundPicture(write(QStringLiteral("vast.bmp"), bmpHeader(60000, 60000))));
}

TEST_F(BackgroundPicturesTest, OnlyRegularFilesOfRasterFormatsWithinTheLimitAreDecoded)
{
    ASSERT_TRUE(QDir().mkpath(store.backgroundsDirectory()));
    const FifoTrap trap(store.backgroundsDirectory() + QStringLiteral("/fifo.png"));
    ASSERT_TRUE(trap.made());
    EXPECT_FALSE(loadBackgroundPicture(store.backgroundsDirectory() + QStringLiteral("/fifo.png")));
    EXPECT_FALSE(trap.sprung()) << "loading blocked on the FIFO";

    EXPECT_FALSE(loadBackgroundPicture(
        write(QStringLiteral("vector.png"),
              "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
              "<rect width='20' height='10' fill='red'/></svg>")));

    // An icon that records 16 × 16 around a picture of more than the largest pixel count (one
    // bit a pixel, so that the old way of decoding it whole stays cheap).
    EXPECT_FALSE(loadBackgroundPicture(
        write(QStringLiteral("icon.ico"),
              image_files::iconFile(image_files::blankPng(16384, 16385, 1, 0, 2048), 16, 16))));
}

TEST_F(BackgroundPicturesTest, PicturesOtherThanJpegAreScaledThenTurned)
{
    // Stored turned a quarter to the left: the stored top ends up on the right.
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(twoToneImage(5000, 1000)));
    const auto upright = loadBackgroundPicture(write(QStringLiteral("turned.tif"), tiff));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(819, 4096));
    EXPECT_EQ(tone(*upright, 700, 2000), u"red");
    EXPECT_EQ(tone(*upright, 100, 2000), u"blue");
}

TEST_F(BackgroundPicturesTest, ADeepPictureTakesOneDecodedCopyOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed memory";
#endif
    // 8192 × 2048 pixels of 16 bits a channel: 128 MiB decoded.
    const QString path = write(QStringLiteral("deep.png"), deepTwoTonePng(8192, 2048));
    const qint64 decodedKiB = 8192LL * 2048 * 8 / 1024;
    // Restart the high-water mark from what is in use now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        GTEST_SKIP() << "the peak memory cannot be measured here";
    clear.close();
    const qint64 before = memoryField("VmRSS");

    const auto picture = loadBackgroundPicture(path);
    const qint64 peak = memoryField("VmHWM");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(4096, 1024));
    EXPECT_EQ(tone(*picture, 2000, 100), u"red");
    EXPECT_EQ(tone(*picture, 2000, 900), u"blue");
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, decodedKiB * 3 / 2)
        << "peak " << (peak - before) / 1024 << " MiB for " << decodedKiB / 1024 << " MiB decoded";
}

TEST_F(BackgroundPicturesTest, DecodesOncePerNameAndAFailureOncePerVersionOfTheFile)
{
    int decodes = 0;
    BackgroundPictures pictures([&](const QString& path) {
        ++decodes;
        return loadBackgroundPicture(path);
    });

    // A missing picture costs no decode, and loads once it is there.
    EXPECT_FALSE(pictures.image(store, QStringLiteral("later.png")));
    EXPECT_EQ(decodes, 0);
    write(QStringLiteral("later.png"), encoded(twoToneImage(30, 20), "PNG"));
    ASSERT_TRUE(pictures.image(store, QStringLiteral("later.png")));
    EXPECT_EQ(decodes, 1);

    // Served from memory from then on, even when the file goes.
    QFile::remove(store.backgroundsDirectory() + QStringLiteral("/later.png"));
    const auto cached = pictures.image(store, QStringLiteral("later.png"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), QSize(30, 20));
    EXPECT_EQ(decodes, 1);

    // A broken file is tried once, however often it is asked for...
    decodes = 0;
    write(QStringLiteral("broken.png"), "not a picture");
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(pictures.image(store, QStringLiteral("broken.png")));
    EXPECT_EQ(decodes, 1);
    // ...until a picture takes its place.
    write(QStringLiteral("broken.png"), encoded(twoToneImage(40, 10), "PNG"));
    const auto mended = pictures.image(store, QStringLiteral("broken.png"));
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->size(), QSize(40, 10));
    EXPECT_EQ(decodes, 2);

    // A name that could leave the folder is never looked at.
    EXPECT_FALSE(pictures.image(store, QStringLiteral("../settings.json")));
    EXPECT_EQ(decodes, 2);
}
