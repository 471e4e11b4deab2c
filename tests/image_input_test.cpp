/*
 * Feeds hand-built image files, sound and malformed, to the code that opens images, and checks
 * both the result and the way it was reached. A case usually builds its bytes with the image_files
 * helpers and passes them to SourceImage::load, from a path or from memory, or through a QBuffer
 * to ImageInput or readImageHeader. Refusals are told apart by their error: unreadable for content
 * or paths that must not be decoded, tooLarge for sizes turned down on the header. Side effects
 * are watched too: FIFO traps show whether a file was opened, and a counting buffer shows how much
 * was read.
 */
#include "core/image/image_header.hpp"
#include "core/image/image_input.hpp"
#include "core/image/source_image.hpp"

#include "image_files.hpp"
#include "special_files.hpp"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace omrel;
using namespace omrel::test;
using namespace image_files;
using LoadError = SourceImage::LoadError;

namespace {

// Returns the path of the written file. The QFile closes as the function returns, which flushes
// it, so a load that follows sees all the bytes. Truncate lets a test reuse one name for several
// contents without a longer earlier file leaving its tail behind.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

// A buffer that counts how often and how much it is read.
class CountingBuffer : public QBuffer {
public:
    explicit CountingBuffer(const QByteArray& data)
    {
        setData(data);
        // Unbuffered, so that a read by the caller reaches readData as it was made. With
        // QIODevice's own buffer many small reads would merge into a few large ones and the count
        // would hide them. The data is set first because QBuffer ignores setData once open.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    int reads = 0;
    qint64 bytes = 0;

protected:
    qint64 readData(char* data, qint64 size) override
    {
        ++reads;
        const qint64 read = QBuffer::readData(data, size);
        // A failed read returns -1, which must not lower the total.
        bytes += std::max<qint64>(read, 0);
        return read;
    }
};

QByteArray svg(const QByteArray& inside = {})
{
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "width='20' height='10'><rect width='20' height='10' fill='red'/>" +
           inside + "</svg>";
}

} // namespace

TEST(ImageInputTest, EveryBitmapFormatOpensOnItsContentAlone)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    struct Case {
        const char* format;
        QByteArray data;
        // The size expected after loading; the cases that cannot be 6 × 4 override it.
        QSize size = {6, 4};
    };
    std::vector<Case> cases;
    for (const char* format : {"png", "jpeg", "tiff", "webp", "bmp", "ico", "cur", "ppm", "pgm",
                               "pbm", "xpm", "xbm", "wbmp"})
        cases.push_back({format, encode(image, format)});
    cases.push_back({"icns", encode(image, "icns"), {16, 16}}); // the smallest icon size
    cases.push_back({"gif", gifPixel(), {1, 1}});
    cases.push_back({"tga", targa(6, 4)});

    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // encode returns no bytes when Qt cannot write the format, so a missing image plugin stops
        // the test here instead of looking like a loading failure.
        ASSERT_FALSE(c.data.isEmpty());
        QBuffer buffer;
        buffer.setData(c.data);
        buffer.open(QIODevice::ReadOnly);
        const QByteArray detected = ImageInput::rasterFormat(buffer);
        EXPECT_FALSE(detected.isEmpty());
        // Detection must leave the device at its start, since a decoder handed the same device
        // reads on from there.
        EXPECT_EQ(buffer.pos(), 0);

        // A name that says otherwise changes nothing.
        const auto fromFile = SourceImage::load(writeFile(dir, QStringLiteral("shot.svg"), c.data));
        ASSERT_TRUE(fromFile);
        EXPECT_EQ(fromFile->image.size(), c.size);
        const auto fromData = SourceImage::load(c.data);
        ASSERT_TRUE(fromData);
        EXPECT_EQ(fromData->image.size(), c.size);
    }
}

TEST(ImageInputTest, VectorImagesAreNeverDecoded)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    const FifoTrap trap(fifo);
    ASSERT_TRUE(trap.made());
    // An image inside that a vector decoder would go and read: it would block on the FIFO.
    const QByteArray hostile =
        svg("<image width='20' height='10' xlink:href='" + QFile::encodeName(fifo) + "'/>");
    // The third input is a compressed SVG: qCompress puts a four-byte length before the zlib
    // stream, and mid(4) drops it.
    for (const QByteArray& data : {svg(), hostile, qCompress(svg()).mid(4)}) {
        EXPECT_EQ(SourceImage::load(data).error(), LoadError::unreadable);
        for (const char* name : {"picture.svg", "picture.png"}) {
            EXPECT_EQ(SourceImage::load(writeFile(dir, QString::fromLatin1(name), data)).error(),
                      LoadError::unreadable)
                << name;
        }
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_TRUE(ImageInput::rasterFormat(buffer).isEmpty());
    }
    EXPECT_FALSE(trap.sprung()) << "a vector image read the FIFO";
}

TEST(ImageInputTest, SpecialFilesAreNeverOpened)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("shot.png"));
    const FifoTrap trap(fifo);
    ASSERT_TRUE(trap.made());
    // The link's target is relative, so it resolves in the link's own directory and leads to the
    // FIFO: a link must not hide what kind of file it points to.
    const QString link = dir.filePath(QStringLiteral("link.png"));
    ASSERT_EQ(::symlink("shot.png", QFile::encodeName(link).constData()), 0);
    // /dev/zero has no end, so a loader reading it whole would never finish.
    for (const QString& path : {fifo, link, QStringLiteral("/dev/zero")})
        EXPECT_EQ(SourceImage::load(path).error(), LoadError::unreadable) << path.toStdString();
    EXPECT_FALSE(trap.sprung()) << "loading blocked on the FIFO";
}

TEST(ImageInputTest, AnIconIsMeasuredByTheImageItHolds)
{
    const QImage image = [] {
        QImage i(64, 48, QImage::Format_ARGB32);
        i.fill(Qt::blue);
        return i;
    }();
    // The start of a PNG of 23000 × 23000 pixels: refused on its header, before any decoding
    // (the rest of it would not even decode).
    const QByteArray huge = pngSignature() + pngHeader(23000, 23000, 8, 6);
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<std::int64_t> pixels;
    };
    // The count expected is the larger of what the directory and the inner image record. A
    // directory of 16 × 16 around a 64 × 48 PNG gives 3072, while one of 0 × 0, meaning 256 × 256,
    // gives 65536. For a bitmap the stored height is halved and signs are dropped: -20 and -40
    // give 20 × 20 = 400.
    const Case cases[] = {
        {"honest", iconFile(encode(image, "png"), 64, 48), 64 * 48},
        {"directory says less", iconFile(encode(image, "png"), 16, 16), 64 * 48},
        {"directory says more", iconFile(encode(image, "png"), 0, 0), 256 * 256},
        {"huge png inside", iconFile(huge, 16, 16), std::int64_t{23000} * 23000},
        {"huge bitmap inside", iconFile(iconBitmapHeader(30000, 30000), 16, 16),
         std::int64_t{30000} * 30000},
        {"bitmap stored bottom up", iconFile(iconBitmapHeader(-20, -20), 16, 16), 400},
        {"huge png inside a cursor", iconFile(huge, 16, 16, 2), std::int64_t{23000} * 23000},
    };
    for (const Case& c : cases) {
        QBuffer buffer;
        buffer.setData(c.data);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(readImageHeader(buffer).pixelCount, c.pixels) << c.name;
    }

    // These files hold a header and no pixels, so decoding them could only fail. Getting tooLarge
    // rather than unreadable shows that the size was judged first.
    EXPECT_EQ(SourceImage::load(iconFile(huge, 16, 16)).error(), LoadError::tooLarge);
    EXPECT_EQ(SourceImage::load(iconFile(iconBitmapHeader(30000, 30000), 16, 16)).error(),
              LoadError::tooLarge);
    const auto honest = SourceImage::load(iconFile(encode(image, "png"), 16, 16));
    ASSERT_TRUE(honest);
    EXPECT_EQ(honest->image.size(), QSize(64, 48));
}

TEST(ImageInputTest, TheDecoderMayTakeNoMoreThanTheFileRecords)
{
    // 2048 × 2048 grey pixels: 4 MiB decoded.
    QByteArray png = blankPng(2048, 2048, 8, 0, 2048);
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    auto source = ImageInput::open(buffer);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->recordedPixels, 2048 * 2048);
    EXPECT_EQ(source->bitsPerPixel, 8);

    // The allocation limit is one setting for the whole process, so a read that changes it has to
    // put it back, even when decoding fails.
    const int limit = QImageReader::allocationLimit();
    // What a file holding more than it records looks like to the decoder.
    source->recordedPixels = 16 * 16;
    EXPECT_TRUE(ImageInput::read(*source).isNull());
    EXPECT_EQ(QImageReader::allocationLimit(), limit);

    // The failed read moved the device and the source now carries a false count, so both are
    // started afresh.
    buffer.seek(0);
    auto honest = ImageInput::open(buffer);
    ASSERT_TRUE(honest);
    EXPECT_EQ(ImageInput::read(*honest).size(), QSize(2048, 2048));
}

TEST(ImageInputTest, WidePixelsCountAgainstTheMemoryBound)
{
    // 2^28 pixels of four 32-bit floats would take 4 GiB: refused before decoding, although the
    // pixel count itself is allowed.
    const QByteArray floats = tiffStructure({{tagImageWidth, 4, 16384},
                                             {tagImageLength, 4, 16384},
                                             {258, 3, 32},  // bits per sample
                                             {259, 3, 1},   // no compression
                                             {262, 3, 2},   // RGB
                                             {273, 4, 8},   // strip offsets
                                             {277, 3, 4},   // samples per pixel
                                             {279, 4, 16},  // strip byte counts
                                             {338, 3, 2},   // unassociated alpha
                                             {339, 3, 3}}); // floating point
    // The file is a bare directory of 134 bytes, its strip pointing back into the directory
    // itself, so the refusal has to come from the recorded numbers: 16384 × 16384 pixels × 16
    // bytes = 2^32 bytes.
    EXPECT_EQ(SourceImage::load(floats).error(), LoadError::tooLarge);
}

TEST(ImageInputTest, TheHeaderIsReadInFewLargeReadsWithABound)
{
    const QImage image = QImage(8, 6, QImage::Format_RGB32);
    const QByteArray jpeg = withJpegHeaders(encode(image, "jpeg"), jfifSegment(1, 144));
    // Fill bytes before the frame header: each one a read of its own to a careless reader.
    const QByteArray padded = jpeg.left(2 + 18) + QByteArray(5 << 20, '\xFF') + jpeg.mid(2 + 18);
    // Eight megabytes of empty chunks before the resolution.
    QByteArray chunks;
    const QByteArray empty = pngChunk("prVt", {});
    // An empty chunk is 12 bytes (length, type, CRC), so this makes 699050 of them, and a reader
    // that fetches chunk headers one by one would need as many reads.
    for (int i = 0; i < (8 << 20) / empty.size(); ++i)
        chunks += empty;
    const QByteArray manyChunks = blankPng(8, 6, 8, 0, 8, chunks + pngPhys(5669, 1));
    // The same layout with a single chunk in the way: it shows that the resolution is lost above
    // because of the distance, not because of the unknown chunk.
    const QByteArray fewChunks = blankPng(8, 6, 8, 0, 8, empty + pngPhys(5669, 1));

    struct Case {
        const char* name;
        QByteArray data;
        std::optional<std::int64_t> pixels;
        std::optional<double> dpi;
    };
    // In the JPEG the resolution comes before the padding and the frame size after it; in the PNG
    // the size comes first and the resolution last. So each loses a different half. 5669 pixels a
    // metre × 0.0254 is about 143.99 dpi.
    const Case cases[] = {
        // What lies past the bound counts as not recorded; Qt's own reading still sizes it.
        {"padded jpeg", padded, std::nullopt, 144},
        {"png of many chunks", manyChunks, 48, std::nullopt},
        {"png of few chunks", fewChunks, 48, 5669 * 0.0254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingBuffer device(c.data);
        const ImageHeader header = readImageHeader(device);
        EXPECT_EQ(header.pixelCount, c.pixels);
        // An assertion that stops the test, because the value is dereferenced below whenever one
        // is expected.
        ASSERT_EQ(header.horizontalDpi.has_value(), c.dpi.has_value());
        if (c.dpi) {
            EXPECT_NEAR(*header.horizontalDpi, *c.dpi, 1e-9);
        }
        // Both bounds are needed: the count catches a reader going byte by byte, the total one
        // that takes in the whole file in a few huge reads.
        EXPECT_LE(device.reads, 80);
        EXPECT_LE(device.bytes, 5 << 20);
    }
    // The header reader found no pixel count for this file, yet it still loads, and the 144 dpi it
    // did find gives the scale of 2.
    const auto loaded = SourceImage::load(padded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->image.size(), QSize(8, 6));
    EXPECT_EQ(loaded->scale, 2);
}
