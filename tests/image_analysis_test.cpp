/*
 * Checks how image pixels are read and what is worked out from them: background colour, average
 * edge colour, content box and a crop with even margins. A PixelBuffer copies a region into
 * premultiplied sRGB bytes, while a PixelView offers the same pixels and reads the image's memory
 * directly where the format allows. The analysis functions accept either one, so their results
 * must agree. Most tests paint a small image whose border and content can be counted by hand, and
 * two compare results over random specks.
 */
#include "core/image/source_image.hpp"

#include <QColorSpace>
#include <QColorTransform>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace omrel;
using namespace ImageAnalysis;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// QImage::fill with an integer writes the raw pixel value. In ARGB32 that value has the layout of
// a QRgb with straight alpha, so translucent colours go in unmultiplied and the conversion under
// test has to premultiply them.
QImage filled(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// The buffer is a copy, so a test that repaints its image has to call this again to see the
// change.
PixelBuffer bufferOf(const QImage& image)
{
    auto buffer = PixelBuffer::fromImage(image);
    EXPECT_TRUE(buffer);
    return *buffer;
}

RGBA bytes(int r, int g, int b)
{
    return {r / 255.0, g / 255.0, b / 255.0, 1};
}

// The tolerance only absorbs rounding of doubles; it is far below one byte step, 1/255.
void expectNear(const RGBA& actual, const RGBA& expected)
{
    EXPECT_NEAR(actual.r, expected.r, 1e-12);
    EXPECT_NEAR(actual.g, expected.g, 1e-12);
    EXPECT_NEAR(actual.b, expected.b, 1e-12);
    EXPECT_NEAR(actual.a, expected.a, 1e-12);
}

} // namespace

TEST(PixelBufferTest, CutsTheRegionToWholePixelsInsideTheImage)
{
    QImage image = filled(20, 10, qRgb(255, 255, 255));
    image.setPixel(3, 2, qRgb(1, 2, 3));
    struct Case {
        std::optional<Rect> region;
        std::optional<QSize> size;
        QPoint marked; // where (3, 2) of the image lands in the buffer
    };
    // Edges are widened outwards to whole pixels, then cut to the image. The region from x 2.5 to
    // 5.5 covers pixels 2 to 5, hence width 4, and y 1.2 to 2.7 covers rows 1 and 2. The marked
    // pixel (3, 2) then lands at (1, 1). A region that is empty, only touches the image's edge or
    // holds NaN gives no buffer.
    const Case cases[] = {
        {std::nullopt, QSize(20, 10), {3, 2}},
        {Rect(2.5, 1.2, 3, 1.5), QSize(4, 2), {1, 1}},
        {Rect(-5, -5, 10.5, 10.2), QSize(6, 6), {3, 2}},
        {Rect(5.5, 4, -3, 3), QSize(4, 3), {1, -2}}, // standardised first
        {Rect(3.2, 2.2, 0.3, 0.3), QSize(1, 1), {0, 0}},
        {Rect(15, 5, 100, 100), QSize(5, 5), {-12, -3}},
        {Rect(3, 3, 0, 5), std::nullopt, {}},
        {Rect(20, 0, 5, 5), std::nullopt, {}},
        {Rect(-10, -10, 10, 10), std::nullopt, {}},
        {Rect(kNaN, 0, 5, 5), std::nullopt, {}},
        {Rect::null(), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto buffer = PixelBuffer::fromImage(image, c.region);
        ASSERT_EQ(buffer.has_value(), c.size.has_value());
        if (!buffer)
            continue;
        EXPECT_EQ(QSize(buffer->width(), buffer->height()), *c.size);
        // Four bytes per pixel with no padding between rows.
        EXPECT_EQ(buffer->bytes().size(), size_t(c.size->width() * c.size->height() * 4));
        // Reading a marked point outside the buffer would return the nearest edge pixel, not a
        // failure, so those cases check the size alone.
        if (QRect(QPoint(), *c.size).contains(c.marked)) {
            EXPECT_EQ(buffer->pixel(c.marked.x(), c.marked.y()),
                      (PixelBuffer::Pixel{1, 2, 3, 255}));
        }
    }
    EXPECT_FALSE(PixelBuffer::fromImage(QImage()));
}

TEST(PixelBufferTest, HoldsPremultipliedBytesAndGivesStraightColours)
{
    QImage image = filled(3, 2, qRgba(255, 128, 0, 128));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    image.setPixel(2, 1, qRgba(10, 20, 30, 255));
    const PixelBuffer buffer = bufferOf(image);
    // Green is 128 * 128 / 255 = 64.25, stored as 64.
    EXPECT_EQ(buffer.pixel(0, 0), (PixelBuffer::Pixel{128, 64, 0, 128}));
    const std::uint8_t* p = buffer.bytes().data();
    EXPECT_EQ((std::array{p[0], p[1], p[2], p[3]}), (std::array<std::uint8_t, 4>{128, 64, 0, 128}));
    // Dividing the alpha back out gives 64 / 128 = 0.5, not the original 128 / 255: premultiplying
    // to bytes loses that precision for good.
    expectNear(buffer.color(0, 0), {1, 64 / 255.0 / (128 / 255.0), 0, 128 / 255.0});
    // Zero alpha leaves nothing to divide by, so the colour is plain clear.
    EXPECT_EQ(buffer.color(1, 0), RGBA::clear);
    expectNear(buffer.color(2, 1), bytes(10, 20, 30));
    // Outside the buffer: the nearest edge pixel.
    EXPECT_EQ(buffer.pixel(7, 9), buffer.pixel(2, 1));
    EXPECT_EQ(buffer.pixel(-1, -4), buffer.pixel(0, 0));
}

TEST(PixelBufferTest, ConvertsOtherColourSpacesToSRGB)
{
    QImage image = filled(4, 4, qRgb(200, 100, 50));
    // setColorSpace only relabels the image and leaves the stored bytes alone. The same bytes thus
    // mean another colour here, and come back unchanged once the label is sRGB.
    image.setColorSpace(QColorSpace::DisplayP3);
    const QColor expected = QColorSpace(QColorSpace::DisplayP3)
                                .transformationToColorSpace(QColorSpace::SRgb)
                                .map(QColor(200, 100, 50));
    const auto p = bufferOf(image).pixel(1, 1);
    EXPECT_NEAR(p.r, expected.red(), 1);
    EXPECT_NEAR(p.g, expected.green(), 1);
    EXPECT_NEAR(p.b, expected.blue(), 1);
    EXPECT_GT(p.r, 200); // P3's red is beyond sRGB's

    image.setColorSpace(QColorSpace::SRgb);
    EXPECT_EQ(bufferOf(image).pixel(1, 1), (PixelBuffer::Pixel{200, 100, 50, 255}));
}

TEST(ImageAnalysisTest, UniformImage)
{
    const PixelBuffer white = bufferOf(filled(40, 30, qRgb(255, 255, 255)));
    for (double share : {0.0, 0.5, 0.9, 1.0})
        EXPECT_EQ(backgroundColor(white, share), RGBA::white) << share;
    EXPECT_EQ(edgeColor(white), RGBA::white);
    // An image that is all background has no content box, and the balanced crop then keeps the
    // whole image.
    EXPECT_EQ(contentBounds(white, RGBA::white, 12), std::nullopt);
    EXPECT_EQ(balancedRect(white), Rect(0, 0, 40, 30));
}

TEST(ImageAnalysisTest, ContentAndEvenMargins)
{
    QImage image = filled(100, 100, qRgb(255, 255, 255));
    // The temporary painter ends with the statement, so painting is finished before the image is
    // read.
    QPainter(&image).fillRect(QRect(20, 30, 10, 10), Qt::black);
    const PixelBuffer buffer = bufferOf(image);
    EXPECT_EQ(contentBounds(buffer, RGBA::white, 12), Rect(20, 30, 10, 10));
    // The margins are 20 left and 70 right, 30 above and 60 below. The smaller one of each axis is
    // kept on both sides: x runs from 0 to 30 + 20 = 50, y from 0 to 40 + 30 = 70.
    EXPECT_EQ(balancedRect(buffer), Rect(0, 0, 50, 70));

    // Content touching an edge leaves no margin on that axis.
    QPainter(&image).fillRect(QRect(95, 50, 5, 5), Qt::black);
    // Content now spans x 20 to 100 and y 30 to 55. The right margin is 0, so the left one is cut
    // away too; vertically 30 is the smaller, giving 55 + 30 = 85.
    EXPECT_EQ(balancedRect(bufferOf(image)), Rect(20, 0, 80, 85));
}

TEST(ImageAnalysisTest, BackgroundIsTheMeanOfTheWinningColour)
{
    // Two shades in one bucket of 16 levels count as one colour; the mean of their real bytes
    // is the result.
    QImage image = filled(10, 10, qRgb(0xF0, 0x20, 0x41));
    // Five pixels of the top row, all on the ring. 0xF0 and 0xFF share the upper four bits, as do
    // 0x20 and 0x2F, and 0x41 and 0x40.
    for (int x = 0; x < 10; x += 2)
        image.setPixel(x, 0, qRgb(0xFF, 0x2F, 0x40));
    image.setPixel(5, 9, qRgb(0, 0, 0));
    const PixelBuffer buffer = bufferOf(image);
    // The ring holds 36 pixels: 35 of the bucket, 5 of them the lighter shade.
    const RGBA expected((30 * 0xF0 + 5 * 0xFF) / 35.0 / 255, (30 * 0x20 + 5 * 0x2F) / 35.0 / 255,
                        (30 * 0x41 + 5 * 0x40) / 35.0 / 255, 1);
    ASSERT_TRUE(backgroundColor(buffer, 0.9));
    expectNear(*backgroundColor(buffer, 0.9), expected);
    // The required share is compared with the bucket's 35 of 36, so asking for a hair more finds
    // no background.
    EXPECT_EQ(backgroundColor(buffer, 35.0 / 36 + 1e-9), std::nullopt);
}

TEST(ImageAnalysisTest, NoDominantColourAveragesTheBorder)
{
    // 50 × 2: the ring is both rows, 100 pixels: 59 red, 41 blue.
    QImage image = filled(50, 2, qRgb(255, 0, 0));
    for (int x = 9; x < 50; ++x)
        image.setPixel(x, 1, qRgb(0, 0, 255));
    const PixelBuffer buffer = bufferOf(image);
    EXPECT_EQ(backgroundColor(buffer, 0.6), std::nullopt);
    ASSERT_TRUE(backgroundColor(buffer, 0.59));
    // The average walks both rows and both columns, so the corners count twice:
    // red 59 + 3 corners, blue 41 + 1 corner, of 104.
    expectNear(edgeColor(buffer), {62 / 104.0, 0, 42 / 104.0, 1});
}

TEST(ImageAnalysisTest, TransparentBorders)
{
    QImage image = filled(20, 20, qRgba(0, 0, 0, 0));
    QPainter(&image).fillRect(QRect(5, 5, 10, 10), Qt::red);
    const PixelBuffer clear = bufferOf(image);
    // Transparent pixels stand for no colour, so there is no winner even when no minimum share is
    // asked.
    EXPECT_EQ(backgroundColor(clear, 0.0), std::nullopt);
    EXPECT_EQ(edgeColor(clear), RGBA::white);
    EXPECT_EQ(balancedRect(clear), Rect(0, 0, 20, 20));
    // Transparent pixels are content.
    EXPECT_EQ(contentBounds(clear, RGBA::black, 12), Rect(0, 0, 20, 20));

    // Border pixels of alpha 229 are left out of the average, 230 count.
    image.fill(qRgba(0, 0, 255, 229));
    image.setPixel(0, 0, qRgba(255, 0, 0, 230));
    image.setPixel(19, 19, qRgba(0, 255, 0, 255));
    // Straight colours are averaged: red at alpha 230 counts as a full 1, not 230 / 255. Both
    // pixels are corners and weigh the same, so each gives half, and the result is opaque.
    expectNear(edgeColor(bufferOf(image)), {0.5, 0.5, 0, 1});
}

TEST(ImageAnalysisTest, NearlyOpaquePixels)
{
    // Alpha 250 counts in the ring's total but under no colour...
    QImage image = filled(10, 10, qRgb(200, 200, 200));
    image.setPixel(0, 0, qRgba(200, 200, 200, 250));
    const PixelBuffer buffer = bufferOf(image);
    EXPECT_EQ(backgroundColor(buffer, 1.0), std::nullopt);
    EXPECT_TRUE(backgroundColor(buffer, 0.9));
    // ...yet is background for the content box, its premultiplied bytes within the tolerance.
    EXPECT_EQ(contentBounds(buffer, bytes(200, 200, 200), 12), std::nullopt);
    image.setPixel(0, 0, qRgba(200, 200, 200, 249));
    // At alpha 249 the premultiplied byte is 195, still within 12 of 200, so it is the alpha limit
    // that turns this pixel into content.
    EXPECT_EQ(contentBounds(bufferOf(image), bytes(200, 200, 200), 12), Rect(0, 0, 1, 1));
}

TEST(ImageAnalysisTest, ToleranceIsPerChannelInBytes)
{
    QImage image = filled(8, 8, qRgb(100, 100, 100));
    image.setPixel(2, 3, qRgb(112, 88, 100));
    image.setPixel(6, 5, qRgb(100, 100, 113));
    const PixelBuffer buffer = bufferOf(image);
    // The pixel (112, 88, 100) is off by exactly 12 in two channels and still matches, as the
    // limit is inclusive and differences are not added up. Only the one that is off by 13 remains.
    EXPECT_EQ(contentBounds(buffer, bytes(100, 100, 100), 12), Rect(6, 5, 1, 1));
    EXPECT_EQ(contentBounds(buffer, bytes(100, 100, 100), 13), std::nullopt);
    // No difference is below zero, so a negative tolerance makes even exact matches content.
    EXPECT_EQ(contentBounds(buffer, bytes(100, 100, 100), -1), Rect(0, 0, 8, 8));
    // A background colour out of range or not a number matches nothing.
    EXPECT_EQ(contentBounds(buffer, RGBA::unclamped(kNaN, 0.4, 0.4, 1), 255), Rect(0, 0, 8, 8));
}

TEST(ImageAnalysisTest, ThinBuffersVisitEachRingPixelOnce)
{
    // One column of three: red, blue, red. Counted once each, red has 2/3 of the ring.
    QImage column = filled(1, 3, qRgb(255, 0, 0));
    column.setPixel(0, 1, qRgb(0, 0, 255));
    EXPECT_EQ(backgroundColor(bufferOf(column), 0.66), RGBA(1, 0, 0, 1));
    EXPECT_EQ(backgroundColor(bufferOf(column), 0.67), std::nullopt);

    const PixelBuffer single = bufferOf(filled(1, 1, qRgb(10, 20, 30)));
    EXPECT_EQ(backgroundColor(single, 1.0), bytes(10, 20, 30));
    // The edge walk meets this pixel once per side, but the mean of equal values stays the same.
    EXPECT_EQ(edgeColor(single), bytes(10, 20, 30));
    EXPECT_EQ(balancedRect(single), Rect(0, 0, 1, 1));
}

TEST(ImageAnalysisTest, ContentBoundsMatchesAFullScan)
{
    // Random specks on a background, against the plain definition: the box of every pixel
    // that is not background.
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + int(random() % 40);
        const int h = 1 + int(random() % 40);
        QImage image = filled(w, h, qRgb(240, 240, 240));
        const int specks = int(random() % 6);
        for (int i = 0; i < specks; ++i) {
            // The second kind of speck differs from the background in alpha alone.
            const QRgb color = random() % 2 ? qRgb(0, 0, 0) : qRgba(240, 240, 240, 100);
            image.setPixel(int(random() % w), int(random() % h), color);
        }
        // The box starts inside out, so maxX stays -1 when no pixel differs, which is how an image
        // without specks is recognised.
        int minX = w, minY = h, maxX = -1, maxY = -1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (image.pixel(x, y) != qRgb(240, 240, 240)) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
            }
        }
        const auto expected =
            maxX < 0 ? std::nullopt
                     : std::optional(Rect(minX, minY, maxX - minX + 1, maxY - minY + 1));
        EXPECT_EQ(contentBounds(bufferOf(image), bytes(240, 240, 240), 12), expected) << round;
    }
}

// A view reads an image's own memory where it can and sees exactly what a buffer copied from
// the image holds; other formats and colour spaces are converted as a buffer converts them.
TEST(PixelViewTest, SeesWhatABufferOfTheImageHolds)
{
    std::mt19937 random(11);
    QImage source = filled(37, 23, qRgb(240, 240, 240));
    // Specks stay within x 4 to 33 and y 4 to 19, leaving a plain border for the background and
    // margin checks. Every third one gets a random alpha, so premultiplying is exercised too.
    for (int i = 0; i < 60; ++i) {
        const int alpha = i % 3 == 0 ? int(random() % 256) : 255;
        source.setPixel(
            int(random() % 30) + 4, int(random() % 16) + 4,
            qRgba(int(random() % 256), int(random() % 256), int(random() % 256), alpha));
    }
    struct Case {
        QImage::Format format;
        QColorSpace space;
        bool inPlace;
    };
    // Reading in place needs four bytes per pixel, colours already premultiplied or opaque, and no
    // colour conversion. ARGB32 fails on straight alpha, RGB888 on its three bytes, and the last
    // case on its colour space.
    const Case cases[] = {
        {QImage::Format_RGB32, {}, true},
        {QImage::Format_ARGB32_Premultiplied, QColorSpace::SRgb, true},
        {QImage::Format_RGBX8888, {}, true},
        {QImage::Format_RGBA8888_Premultiplied, {}, true},
        {QImage::Format_ARGB32, {}, false},
        {QImage::Format_RGB888, {}, false},
        {QImage::Format_ARGB32_Premultiplied, QColorSpace::DisplayP3, false},
    };
    // Each region with where its whole pixels inside the image begin.
    const std::pair<std::optional<Rect>, QPoint> regions[] = {{std::nullopt, {0, 0}},
                                                              {Rect(3.5, 2, 20, 15.2), {3, 2}},
                                                              {Rect(-4, 10, 100, 100), {0, 10}}};
    for (const Case& c : cases) {
        QImage image = source.convertToFormat(c.format);
        image.setColorSpace(c.space);
        for (const auto& [region, origin] : regions) {
            const auto view = PixelView::of(image, region);
            const auto buffer = PixelBuffer::fromImage(image, region);
            ASSERT_TRUE(view && buffer);
            ASSERT_EQ(QSize(view->width(), view->height()),
                      QSize(buffer->width(), buffer->height()));
            // Comparing addresses shows whether the view points into the image. constScanLine
            // never detaches the image's data, whereas scanLine could move it to a new address.
            EXPECT_EQ(view->row(0) == image.constScanLine(origin.y()) + origin.x() * 4, c.inPlace)
                << c.format;
            for (int y = 0; y < view->height(); ++y) {
                for (int x = 0; x < view->width(); ++x)
                    ASSERT_EQ(view->pixel(x, y), buffer->pixel(x, y)) << c.format;
            }
            EXPECT_EQ(edgeColor(*view), edgeColor(*buffer));
            EXPECT_EQ(balancedRect(*view), balancedRect(*buffer));
            EXPECT_EQ(contentBounds(*view, bytes(240, 240, 240), 12),
                      contentBounds(*buffer, bytes(240, 240, 240), 12));
        }
    }
    EXPECT_FALSE(PixelView::of(source, Rect(40, 0, 5, 5)));
    EXPECT_FALSE(PixelView::of(QImage()));
}

TEST(PixelViewTest, AnOpaqueFormatIsOpaqueWhateverItsSpareByteHolds)
{
    // Pixels grabbed from an X server arrive with nothing in the byte Qt keeps for alpha.
    std::vector<std::uint32_t> words(16 * 8, 0x00F0F0F0);
    // Row 3, column 5: away from the border, so the ring stays uniform.
    words[3 * 16 + 5] = 0x00102030;
    const QImage image(reinterpret_cast<const uchar*>(words.data()), 16, 8, 16 * 4,
                       QImage::Format_RGB32);
    const auto view = PixelView::of(image);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->pixel(0, 0), (PixelBuffer::Pixel{240, 240, 240, 255}));
    // If the zero spare byte were taken as alpha, the ring would count as transparent and no
    // background would be found.
    EXPECT_EQ(backgroundColor(*view, 1.0), bytes(240, 240, 240));
    EXPECT_EQ(contentBounds(*view, bytes(240, 240, 240), 12), Rect(5, 3, 1, 1));
}
