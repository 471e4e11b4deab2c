/*
 * Checks the path from the bytes of a picture to its size, scale and pixels, against files built
 * in memory. A small two-coloured picture is encoded, then its headers are patched to claim a
 * chosen size, resolution or orientation. The patched bytes go either to readImageHeader, to see
 * what is recorded without decoding, or to SourceImage::load, to see the decoded image and scale
 * or the LoadError. The tests share no state, so they can run in any order.
 */
#include "core/image/image_header.hpp"
#include "core/image/source_image.hpp"

#include "image_files.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace omrel;
using namespace image_files;
using LoadError = SourceImage::LoadError;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Dots per metre for a resolution in dots per inch, as PNG and Qt record it.
std::uint32_t perMetre(double dpi)
{
    // PNG stores whole dots per metre, so the value does not survive exactly: 144 / 0.0254 =
    // 5669.29 becomes 5669, which reads back as 143.99 dpi. Expected values are therefore computed
    // from the rounded number, and scales have to tolerate the difference.
    return static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
}

// One quarter differs from the rest, so a turn or a mirroring moves the red to another corner and
// can be detected by sampling a single pixel.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x)
            image.setPixel(x, y, qRgb(220, 30, 30)); // the top-left quarter is red
    }
    return image;
}

ImageHeader headerOf(const QByteArray& data)
{
    QBuffer buffer;
    // The data has to be set before the buffer is opened, since QBuffer ignores setData while it
    // is open.
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return readImageHeader(buffer);
}

} // namespace

TEST(SourceImageTest, ScaleForDpiReadsOnlyDisplayScales)
{
    // A scale is a multiple of 72 dpi, with a little room for rounding: 141 / 72 = 1.96 and 145 /
    // 72 = 2.01 count as 2, while 136.8 / 72 = 1.9 and 150 / 72 = 2.08 fall back to 1. Four times
    // 72 is not accepted either, and zero, negative, infinite and NaN input also give 1.
    const std::pair<double, double> cases[] = {
        {144, 2},   {145, 2}, {141, 2},  {216, 3},  {72, 1},   {150, 1},   {220, 1}, {288, 1},
        {136.8, 1}, {0, 1},   {-144, 1}, {kNaN, 1}, {kInf, 1}, {1e300, 1}, {108, 1},
    };
    for (const auto& [dpi, scale] : cases)
        EXPECT_EQ(SourceImage::scaleForDpi(dpi), scale) << dpi;
}

TEST(SourceImageTest, ScaleIsAtLeastOneAndSizesFollowIt)
{
    // The pixels are left uninitialised, which is fine because only sizes and scales are looked
    // at.
    const QImage image(30, 20, QImage::Format_RGB32);
    EXPECT_EQ(SourceImage(image, 0.5).scale, 1);
    EXPECT_EQ(SourceImage(image, kNaN).scale, 1);
    EXPECT_EQ(SourceImage(image, kInf).scale, 1);
    const SourceImage twice(image, 2);
    EXPECT_EQ(twice.pixelSize(), QSizeF(30, 20));
    EXPECT_EQ(twice.pointSize(), QSizeF(15, 10));
}

TEST(SourceImageTest, ReadsTheRecordedSizeAndResolutionOfEachFormat)
{
    const QImage image = pattern(8, 6);
    const QByteArray png = encode(image, "png");
    const QByteArray jpeg = encode(image, "jpeg");
    const QByteArray webp = encode(image, "webp");          // lossy: a "VP8 " chunk
    const QByteArray lossless = encode(image, "webp", 100); // a "VP8L" chunk
    const QByteArray exif144 = tiffStructure({{tagXResolution, 5, 144}});
    struct Case {
        const char* name;
        QByteArray data;
        // Empty when the header is expected to yield no usable resolution.
        std::optional<double> dpi;
        // The default is the 8 × 6 picture; empty means that no size can be read.
        std::optional<std::int64_t> pixels = 48;
    };
    // Products are chosen around the 64-bit range: (2^31 - 1)² still fits a signed 64-bit integer,
    // (2^32 - 1)² does not and must stop at the maximum. Rationals are given as numerator and
    // denominator, so 432 / 2 is 216 dpi and 5669 / 100 per centimetre is 56.69 × 2.54 = 143.99
    // dpi. The truncated PNG ends after 8 bytes of signature, 8 of chunk header and 4 of width, so
    // its height is missing.
    const Case cases[] = {
        {"png pHYs in metres", withPhys(png, pngPhys(perMetre(144), 1)), perMetre(144) * 0.0254},
        {"png pHYs without unit", withPhys(png, pngPhys(5669, 0)), std::nullopt},
        {"png without pHYs", withPhys(png), std::nullopt},
        {"png pHYs after the image data", withPhys(png) + pngPhys(5669, 1), std::nullopt},
        {"png claiming 2^31 - 1 square", withPngSize(png, 0x7FFFFFFF, 0x7FFFFFFF), 3780 * 0.0254,
         std::int64_t{0x7FFFFFFF} * 0x7FFFFFFF},
        {"png claiming 2^32 - 1 square", withPngSize(png, 0xFFFFFFFF, 0xFFFFFFFF), 3780 * 0.0254,
         std::numeric_limits<std::int64_t>::max()},
        {"jfif in inches", withJpegHeaders(jpeg, jfifSegment(1, 216)), 216},
        {"jfif in centimetres", withJpegHeaders(jpeg, jfifSegment(2, 85)), 85 * 2.54},
        {"jfif aspect only, exif in inches",
         withJpegHeaders(jpeg, jfifSegment(0, 1) + exifSegment({{tagXResolution, 5, 144}})), 144},
        {"jfif wins over exif",
         withJpegHeaders(jpeg, jfifSegment(1, 72) + exifSegment({{tagXResolution, 5, 144}})), 72},
        {"exif in centimetres",
         withJpegHeaders(jpeg,
                         exifSegment({{tagXResolution, 5, 5669, 100}, {tagResolutionUnit, 3, 3}})),
         56.69 * 2.54},
        {"exif without unit",
         withJpegHeaders(jpeg, exifSegment({{tagXResolution, 5, 144}, {tagResolutionUnit, 3, 1}})),
         std::nullopt},
        {"exif with zero denominator",
         withJpegHeaders(jpeg, exifSegment({{tagXResolution, 5, 144, 0}})), std::nullopt},
        {"jpeg without either", withJpegHeaders(jpeg, {}), std::nullopt},
        {"jpeg claiming 65535 square", withJpegSize(jpeg, 65535, 65535), 96,
         std::int64_t{65535} * 65535},
        {"tiff",
         tiffStructure(
             {{tagXResolution, 5, 432, 2}, {tagImageWidth, 3, 8}, {tagImageLength, 4, 6}}),
         216},
        {"tiff without size", tiffStructure({{tagXResolution, 5, 432, 2}}), 216, std::nullopt},
        {"webp exif", webpWithExif(webp, 8, 6, exif144), 144},
        {"webp exif with prefix", webpWithExif(webp, 8, 6, QByteArray("Exif\0\0", 6) + exif144),
         144},
        {"webp canvas", webpWithExif(webp, 1 << 24, 1 << 24, exif144), 144, std::int64_t{1} << 48},
        {"lossy webp", webp, std::nullopt},
        {"lossless webp", lossless, std::nullopt},
        {"empty", {}, std::nullopt, std::nullopt},
        {"truncated png", withPhys(png, pngPhys(5669, 1)).left(20), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const ImageHeader header = headerOf(c.data);
        EXPECT_EQ(header.pixelCount, c.pixels) << c.name;
        // An assertion rather than an expectation, because the comparison below dereferences both
        // optionals.
        ASSERT_EQ(header.horizontalDpi.has_value(), c.dpi.has_value()) << c.name;
        if (header.horizontalDpi) {
            EXPECT_NEAR(*header.horizontalDpi, *c.dpi, 1e-9) << c.name;
        }
    }
}

TEST(SourceImageTest, PointScaleComesFromTheFilesResolution)
{
    // Qt itself reports 96 dpi for a PNG without pHYs. One bit a pixel keeps decoding cheap.
    const QByteArray png = blankPng(2880, 1800, 1, 0, 360);
    // The first case records 5669 dots per metre, 143.99 dpi, and must still give exactly 2, hence
    // 1440 × 900 points. 150 dpi is too far from 144 to count as a display scale, so its points
    // equal its pixels.
    const std::pair<QByteArray, double> cases[] = {
        {withPhys(png, pngPhys(perMetre(144), 1)), 2},
        {withPhys(png, pngPhys(perMetre(72), 1)), 1},
        {withPhys(png), 1},
        {withPhys(png, pngPhys(perMetre(150), 1)), 1},
    };
    for (const auto& [data, scale] : cases) {
        const auto loaded = SourceImage::load(data);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->scale, scale);
        EXPECT_EQ(loaded->pointSize(), QSizeF(2880 / scale, 1800 / scale));
    }
}

TEST(SourceImageTest, OpensFilesAndTheFormatsOnTheirContent)
{
    QImage image = pattern(40, 30);
    image.setDotsPerMeterX(static_cast<int>(perMetre(216)));
    image.setDotsPerMeterY(static_cast<int>(perMetre(216)));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* format : {"png", "jpeg", "tiff", "webp"}) {
        // A misleading name: the content decides.
        const QString path = dir.filePath(QString("picture-%1.gif").arg(format));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encode(image, format, 100));
        // Closing flushes QFile's buffer, so that the load below finds the whole file on disk.
        file.close();

        const auto loaded = SourceImage::load(path);
        ASSERT_TRUE(loaded) << format;
        EXPECT_EQ(loaded->image.size(), QSize(40, 30)) << format;
        EXPECT_GT(qRed(loaded->image.pixel(2, 2)), 200) << format;
        EXPECT_GT(qBlue(loaded->image.pixel(37, 27)), 200) << format;
        // Qt's WebP writer records no resolution.
        EXPECT_EQ(loaded->scale, std::string(format) == "webp" ? 1 : 3) << format;
    }
    EXPECT_EQ(SourceImage::load(dir.filePath("missing.png")).error(), LoadError::unreadable);
    // A folder exists but cannot be read as a file, and gives the same error as a missing path.
    EXPECT_EQ(SourceImage::load(dir.path()).error(), LoadError::unreadable);
}

TEST(SourceImageTest, TurnsRotatedPhotosUpright)
{
    const QByteArray jpeg = encode(pattern(40, 20), "jpeg", 95);
    struct Case {
        int orientation; // 0: none recorded
        QSize size;
        QPoint red; // where the stored top-left quarter ends up
    };
    // The red quarter is stored at x 0–19, y 0–9. For orientation 6 a stored pixel (x, y) lands at
    // (19 - y, x), so the red covers x 10–19, y 0–19 of a 20 × 40 image, and (15, 5) lies inside
    // it. The sampled points keep away from the edge of the red, where JPEG blurs colours.
    const Case cases[] = {
        {0, {40, 20}, {5, 5}},   {1, {40, 20}, {5, 5}},
        {6, {20, 40}, {15, 5}},  // stored rotated a quarter turn anticlockwise
        {3, {40, 20}, {35, 15}}, // upside down
        {2, {40, 20}, {35, 5}},  // mirrored
    };
    for (const Case& c : cases) {
        const QByteArray exif =
            c.orientation
                ? exifSegment({{tagOrientation, 3, static_cast<std::uint32_t>(c.orientation)}})
                : QByteArray();
        const auto loaded = SourceImage::load(withJpegHeaders(jpeg, jfifSegment(1, 144) + exif));
        ASSERT_TRUE(loaded) << c.orientation;
        EXPECT_EQ(loaded->image.size(), c.size) << c.orientation;
        EXPECT_GT(qRed(loaded->image.pixel(c.red)), 180) << c.orientation;
        // White has a full red channel too, so it is the low green that tells the red quarter from
        // the background.
        EXPECT_LT(qGreen(loaded->image.pixel(c.red)), 80) << c.orientation;
        // The resolution comes from the JFIF segment and the orientation from Exif; turning the
        // image must not lose the scale.
        EXPECT_EQ(loaded->scale, 2);
    }
}

TEST(SourceImageTest, RefusesImagesRecordedAsTooLargeBeforeDecoding)
{
    // Small files whose headers claim more: decoding them would fail, so tooLarge shows that
    // the size was refused before anything was decoded.
    const QImage image = pattern(16, 16);
    // One row more than the limit of 16384 × 16384 pixels.
    EXPECT_EQ(SourceImage::load(withPngSize(encode(image, "png"), 16384, 16385)).error(),
              LoadError::tooLarge);
    // Wrapped to a signed 64-bit integer, this product would be negative and would pass a plain
    // comparison with the limit, so the count has to saturate.
    EXPECT_EQ(SourceImage::load(withPngSize(encode(image, "png"), 0xFFFFFFFF, 0xFFFFFFFF)).error(),
              LoadError::tooLarge);
    // The largest size that JPEG's 16-bit fields can claim; its product no longer fits 32 bits.
    EXPECT_EQ(SourceImage::load(withJpegSize(encode(image, "jpeg"), 65535, 65535)).error(),
              LoadError::tooLarge);
    EXPECT_EQ(
        SourceImage::load(tiffStructure({{tagImageWidth, 4, 100000}, {tagImageLength, 4, 100000}}))
            .error(),
        LoadError::tooLarge);
    EXPECT_EQ(SourceImage::load(webpWithExif(encode(image, "webp"), 1 << 24, 1 << 24, {})).error(),
              LoadError::tooLarge);
    // A claim within the limit is decoded, and fails.
    EXPECT_EQ(SourceImage::load(withPngSize(encode(image, "png"), 64, 64)).error(),
              LoadError::unreadable);
}

// Rows are given in bytes: 16384 one-bit pixels take 2048, and 6000 pixels of 8-bit grey with
// alpha take 12000. The second image has far fewer pixels than the limit but needs 4 bytes for
// each once decoded, so the pixel limit and the memory limit are tested separately.
TEST(SourceImageTest, OpensEveryImageUpToTheLimit)
{
    // 16384 × 16384 one-bit pixels: the largest pixel count, cheap to decode.
    const auto largest = SourceImage::load(blankPng(16384, 16384, 1, 0, 2048));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->pixelSize(), QSizeF(16384, 16384));

    // 6000 × 6000 decodes to 144 MB, beyond Qt's default allocation limit of 128 MiB.
    const auto large = SourceImage::load(blankPng(6000, 6000, 8, 4, 12000));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->image.size(), QSize(6000, 6000));
}

TEST(SourceImageTest, EmptyDataAndOtherFilesAreUnreadable)
{
    EXPECT_EQ(SourceImage::load(QByteArray()).error(), LoadError::unreadable);
    EXPECT_EQ(SourceImage::load(QByteArray("just some text, not a picture")).error(),
              LoadError::unreadable);
    // 40 bytes hold the signature and the complete size chunk (8 + 25 = 33) but no image data, so
    // the size is accepted and the failure comes from decoding.
    EXPECT_EQ(SourceImage::load(encode(pattern(8, 8), "png").left(40)).error(),
              LoadError::unreadable);
}

TEST(SourceImageTest, KeepsTheColourSpaceAndPixelsAsDecoded)
{
    QImage image = pattern(16, 12).convertToFormat(QImage::Format_ARGB32);
    // A faint pixel shows whether the values stay unpremultiplied: at alpha 40 a red of 10 would
    // be stored as 10 × 40 / 255, rounded to 2, and come back as about 13.
    image.setPixel(0, 0, qRgba(10, 20, 30, 40));
    // This only labels the pixels with a colour space and does not convert them, so the values set
    // above are the ones expected after loading.
    image.setColorSpace(QColorSpace::DisplayP3);
    const auto loaded = SourceImage::load(encode(image, "png"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->image.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(loaded->image.pixel(0, 0), qRgba(10, 20, 30, 40));
}
