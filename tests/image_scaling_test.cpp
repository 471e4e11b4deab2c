#include "core/render/image_scaling.hpp"

#include "work_pool_limit.hpp"

#include <QColorSpace>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace omrel;

namespace {

QImage randomImage(QSize size, bool opaque)
{
    QRandomGenerator random(42);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int a = opaque ? 255 : int(random.bounded(256));
            image.setPixel(x, y,
                           qPremultiply(qRgba(int(random.bounded(256)), int(random.bounded(256)),
                                              int(random.bounded(256)), a)));
        }
    }
    return image;
}

// Each device pixel the exact area-weighted mean of the image over it, in doubles.
QRgb reference(const QImage& image, const QRectF& target, int x, int y)
{
    const double sx = target.width() / image.width();
    const double sy = target.height() / image.height();
    double sum[4] = {};
    for (int j = 0; j < image.height(); ++j) {
        const double top = std::max<double>(y, target.top() + j * sy);
        const double bottom = std::min<double>(y + 1, target.top() + (j + 1) * sy);
        if (bottom <= top)
            continue;
        for (int i = 0; i < image.width(); ++i) {
            const double left = std::max<double>(x, target.left() + i * sx);
            const double right = std::min<double>(x + 1, target.left() + (i + 1) * sx);
            if (right <= left)
                continue;
            const double w = (right - left) * (bottom - top);
            const QRgb p = image.pixel(i, j);
            sum[0] += w * qAlpha(p);
            sum[1] += w * qRed(p);
            sum[2] += w * qGreen(p);
            sum[3] += w * qBlue(p);
        }
    }
    const auto level = [](double v) { return int(std::lround(v)); };
    return qRgba(level(sum[1]), level(sum[2]), level(sum[3]), level(sum[0]));
}

} // namespace

TEST(ImageScalingTest, HalvingAveragesBlocks)
{
    QImage image(3, 2, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qRgba(10, 20, 30, 40));
    image.setPixel(1, 0, qRgba(20, 20, 30, 40));
    image.setPixel(0, 1, qRgba(30, 20, 30, 40));
    image.setPixel(1, 1, qRgba(41, 20, 30, 41));
    image.setPixel(2, 0, qRgba(100, 0, 0, 200));
    image.setPixel(2, 1, qRgba(0, 0, 0, 0));
    image.setColorSpace(QColorSpace::DisplayP3);
    const QImage half = ImageScaling::halved(image);
    ASSERT_EQ(half.size(), QSize(2, 1));
    EXPECT_EQ(half.pixel(0, 0), qRgba(25, 20, 30, 40)); // (101 + 2) / 4, rounded
    EXPECT_EQ(half.pixel(1, 0), qRgba(50, 0, 0, 100));  // the odd column with itself
    EXPECT_EQ(half.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_TRUE(ImageScaling::halved(QImage(4, 4, QImage::Format_RGB888)).isNull());
}

// At any fractional place and size, and whether or not halvings come first, every device pixel
// is the mean of what it covers, the edges only partly covered.
TEST(ImageScalingTest, AveragesOntoTheDevicePixels)
{
    const QImage image = randomImage({44, 28}, false);
    const QRectF targets[] = {
        {3.3, 2.7, 21.5, 11.2}, {0, 0, 44, 28},       {5.5, 1.25, 44, 28},
        {1.8, 0.4, 9.1, 25.7},  {2.2, 3.9, 7.3, 4.4},
    };
    for (const QRectF& target : targets) {
        SCOPED_TRACE(::testing::Message() << target.x() << ", " << target.y() << ", "
                                          << target.width() << " × " << target.height());
        const ImageScaling::Placed placed =
            ImageScaling::averagedOnto(image, target, QRect(0, 0, 100, 100));
        ASSERT_FALSE(placed.image.isNull());
        EXPECT_EQ(QRect(placed.origin, placed.image.size()), target.toAlignedRect());
        // Without halving only rounding separates the pixels from the exact means. Halving
        // first moves some of a pixel's share to its neighbour, so there the whole must match.
        const bool halves = target.width() <= 22;
        int worst = 0;
        double got = 0;
        double want = 0;
        for (int y = 0; y < placed.image.height(); ++y) {
            for (int x = 0; x < placed.image.width(); ++x) {
                const QRgb p = placed.image.pixel(x, y);
                const QRgb q =
                    reference(image, target, placed.origin.x() + x, placed.origin.y() + y);
                got += qAlpha(p) + qRed(p);
                want += qAlpha(q) + qRed(q);
                worst =
                    std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            }
        }
        if (halves)
            EXPECT_NEAR(got, want, 0.005 * want);
        else
            EXPECT_LE(worst, 1);
    }
    // Shown smaller than a pixel, an image is its mean colour over the part it covers.
    QImage grey(300, 200, QImage::Format_RGB32);
    grey.fill(qRgb(100, 100, 100));
    const ImageScaling::Placed dot =
        ImageScaling::averagedOnto(grey, QRectF(4.25, 7.5, 1e-6, 0.5), QRect(0, 0, 10, 10));
    ASSERT_EQ(dot.image.size(), QSize(1, 1));
    EXPECT_LE(qAlpha(dot.image.pixel(0, 0)), 1);
    const ImageScaling::Placed half =
        ImageScaling::averagedOnto(grey, QRectF(4, 7, 0.5, 0.5), QRect(0, 0, 10, 10));
    EXPECT_NEAR(qAlpha(half.image.pixel(0, 0)), 64, 1);
    EXPECT_NEAR(qRed(half.image.pixel(0, 0)), 25, 1);

    // Only what is visible is made.
    const ImageScaling::Placed part =
        ImageScaling::averagedOnto(image, QRectF(3.3, 2.7, 20.5, 11.2), QRect(10, 5, 4, 3));
    EXPECT_EQ(QRect(part.origin, part.image.size()), QRect(10, 5, 4, 3));
    EXPECT_TRUE(ImageScaling::averagedOnto(image, QRectF(3, 3, 10, 10), QRect(50, 50, 5, 5))
                    .image.isNull());
    const double nan = std::nan("");
    EXPECT_TRUE(ImageScaling::averagedOnto(image, QRectF(nan, 3, 10, 10), QRect(0, 0, 50, 50))
                    .image.isNull());
    EXPECT_TRUE(ImageScaling::averagedOnto(image, QRectF(3, 3, 1e300, 10), QRect(0, 0, 50, 50))
                    .image.isNull());
}

TEST(ImageScalingTest, FinePatternsTurnGreyInsteadOfMoire)
{
    // Stripes one dark pixel in every two to five, shown at a third of their size and less.
    // Sampled bilinearly they come out black and white (a contrast of 255); averaged, every
    // device pixel sees much the same mix, and what is left of the beat is faint.
    for (const int period : {2, 3, 4, 5}) {
        QImage stripes(900, 60, QImage::Format_RGB32);
        for (int x = 0; x < stripes.width(); ++x)
            for (int y = 0; y < stripes.height(); ++y)
                stripes.setPixel(x, y, x % period == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        for (const double width : {300.0, 251.3, 180.0, 117.7}) {
            const ImageScaling::Placed placed =
                ImageScaling::averagedOnto(stripes, QRectF(0, 0, width, 20), QRect(0, 0, 400, 30));
            int lightest = 0;
            int darkest = 255;
            double sum = 0;
            for (int x = 1; x + 1 < placed.image.width(); ++x) {
                const int v = qRed(placed.image.pixel(x, 10));
                lightest = std::max(lightest, v);
                darkest = std::min(darkest, v);
                sum += v;
            }
            EXPECT_LE(lightest - darkest, 90) << period << " " << width;
            EXPECT_NEAR(sum / (placed.image.width() - 2), 255.0 * (period - 1) / period, 3)
                << period << " " << width;
        }
    }
}

TEST(ImageScalingTest, ReductionsAreMadeOnceAndShared)
{
    const ImageScaling::Reductions reductions(randomImage({400, 300}, true));
    EXPECT_EQ(reductions.levelFor(QSizeF(300, 200)).size(), QSize(400, 300));
    const QImage half = reductions.levelFor(QSizeF(200, 150));
    EXPECT_EQ(half.size(), QSize(200, 150));
    EXPECT_EQ(reductions.levelFor(QSizeF(90, 90)).size(), QSize(200, 150));
    EXPECT_EQ(reductions.levelFor(QSizeF(60, 60)).size(), QSize(100, 75));
    EXPECT_EQ(reductions.levelFor(QSizeF(180, 140)).cacheKey(), half.cacheKey());
}

// Large images are averaged and halved in strips on the work pool: the strips meet without a
// seam, and the pixels are those of one thread working alone. Put straight into an image, the
// pixels are the same again, only inside the area asked for.
TEST(ImageScalingTest, StripsOnThePoolAndPixelsPutInPlaceAreThoseOfOneThread)
{
    const QImage image = randomImage({1021, 645}, true);
    const ImageScaling::Reductions shared(image);
    const QRectF targets[] = {{3.3, 2.7, 771.5, 480.2}, {0.5, 0, 300.25, 201.7}};
    const QRect visible(0, 0, 900, 600);
    for (const QRectF& target : targets) {
        SCOPED_TRACE(::testing::Message() << target.width() << " × " << target.height());
        ImageScaling::Placed alone;
        QImage halfAlone;
        {
            const test::ThreadLimit one(1);
            alone = ImageScaling::averagedOnto(image, target, visible);
            halfAlone = ImageScaling::halved(image);
        }
        const ImageScaling::Placed pooled = ImageScaling::averagedOnto(shared, target, visible);
        ASSERT_FALSE(alone.image.isNull());
        EXPECT_EQ(pooled.origin, alone.origin);
        EXPECT_EQ(pooled.image, alone.image);
        EXPECT_EQ(ImageScaling::halved(image), halfAlone);

        for (const QImage::Format format :
             {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            QImage device(visible.size(), format);
            device.fill(qRgb(1, 2, 3));
            const QRect area = QRect(40, 17, 200, 150) & QRect(alone.origin, alone.image.size());
            ASSERT_TRUE(ImageScaling::averagedInto(shared, target, device, area));
            for (int y = 0; y < device.height(); ++y) {
                for (int x = 0; x < device.width(); ++x) {
                    const QRgb want = area.contains(x, y) ? alone.image.pixel(x - alone.origin.x(),
                                                                              y - alone.origin.y())
                                                          : qRgb(1, 2, 3);
                    ASSERT_EQ(device.pixel(x, y), want) << x << ", " << y;
                }
            }
        }
    }
    // Nothing is written beyond what the target covers, nor into an image of another format.
    QImage device(400, 300, QImage::Format_RGB32);
    device.fill(Qt::white);
    const QImage before = device;
    EXPECT_FALSE(ImageScaling::averagedInto(shared, QRectF(10, 10, 100, 80), device,
                                            QRect(50, 50, 100, 10)));
    QImage other(400, 300, QImage::Format_RGB888);
    EXPECT_FALSE(
        ImageScaling::averagedInto(shared, QRectF(10, 10, 100, 80), other, QRect(20, 20, 10, 10)));
    EXPECT_EQ(device, before);
}
