#include "core/render/alpha_blur.hpp"
#include "core/render/layer.hpp"

#include "pictures.hpp"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

using namespace omrel;

namespace {

QImage blank(QSize size, QColor fill = Qt::transparent)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

const auto whiteSquare = [](QRectF square) {
    return [square](QPainter& p) { p.fillRect(square, Qt::white); };
};

} // namespace

TEST(AlphaBlurTest, BoxesMatchTheGaussian)
{
    EXPECT_EQ(AlphaBlur::boxRadii(0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(AlphaBlur::boxRadii(-3), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(AlphaBlur::boxRadii(std::nan("")), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(AlphaBlur::reach(std::numeric_limits<double>::infinity()), 0);
    for (const double sigma : {1.5, 3.0, 10.0, 52.5, 400.0}) {
        const auto radii = AlphaBlur::boxRadii(sigma);
        double variance = 0;
        for (const int r : radii)
            variance += ((2.0 * r + 1) * (2.0 * r + 1) - 1) / 12;
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.05 * sigma + 0.1) << sigma;
        EXPECT_EQ(AlphaBlur::reach(sigma), radii[0] + radii[1] + radii[2]);
    }
}

TEST(AlphaBlurTest, KeepsTheMassReducesByBlocksAndShifts)
{
    AlphaPlane plane(61, 61);
    plane.values[30 * 61 + 30] = 65535;
    plane.values[8 * 61 + 50] = 30000;
    const auto total = [](const AlphaPlane& p) {
        return std::accumulate(p.values.begin(), p.values.end(), 0.0);
    };
    const double before = total(plane);
    AlphaBlur::gaussian(plane, 3);
    EXPECT_NEAR(total(plane), before, 0.01 * before);
    // Symmetric around the point it spreads from.
    EXPECT_EQ(plane.at(30 + 4, 30), plane.at(30 - 4, 30));
    EXPECT_EQ(plane.at(30, 30 + 4), plane.at(30, 30 - 4));

    QImage image(5, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixel(0, 0, qRgba(0, 0, 0, 255));
    image.setPixel(1, 1, qRgba(0, 0, 0, 100));
    image.setPixel(4, 2, qRgba(0, 0, 0, 40));
    const AlphaPlane full = AlphaPlane::fromAlpha(image);
    EXPECT_EQ(full.at(0, 0), 65535);
    EXPECT_EQ(full.at(1, 1), 100 * 257);
    const AlphaPlane halved = AlphaPlane::fromAlpha(image, 2);
    ASSERT_EQ(halved.width, 3);
    ASSERT_EQ(halved.height, 2);
    EXPECT_EQ(halved.at(0, 0), std::lround(355 * 257 / 4.0));
    EXPECT_EQ(halved.at(1, 0), 0);
    EXPECT_EQ(halved.at(2, 1), std::lround(40 * 257 / 4.0)); // the block past the edge

    AlphaPlane line(3, 4);
    line.values = {0, 0, 0, 40000, 40000, 40000, 0, 0, 0, 0, 0, 0};
    AlphaBlur::shiftDown(line, 0.25);
    EXPECT_EQ(line.at(1, 0), 0);
    EXPECT_EQ(line.at(1, 1), 30000);
    EXPECT_EQ(line.at(1, 2), 10000);
    EXPECT_EQ(line.at(1, 3), 0);
}

TEST(LayerTest, HardShadowFallsBelowByItsOffsetInPoints)
{
    const DropShadow shadow{0, 5, RGBA(0, 0, 0, 0.5)};
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        QImage image = blank(QSize(60, 60) * scale);
        QPainter painter(&image);
        painter.scale(scale, scale);
        Layers::draw(painter, scale, shadow, QRectF(20, 20, 10, 10),
                     whiteSquare(QRectF(20, 20, 10, 10)));
        painter.end();
        const auto px = [&](double x, double y) {
            return image.pixel(int(x * scale), int(y * scale));
        };
        EXPECT_EQ(px(25, 25), qRgba(255, 255, 255, 255));
        EXPECT_EQ(px(25, 32), qRgba(0, 0, 0, 128));
        EXPECT_EQ(px(25, 34.9), qRgba(0, 0, 0, 128));
        EXPECT_EQ(qAlpha(px(25, 35.1)), 0);
        EXPECT_EQ(qAlpha(px(25, 19.9)), 0);
        EXPECT_EQ(qAlpha(px(30.1, 32)), 0);
    }
}

TEST(LayerTest, ShadowSizesComeFromThePixelScaleNotTheTransformation)
{
    // Drawn at twice the size but told one pixel per point: 5 pixels down, 2.5 points.
    QImage image = blank({120, 120});
    QPainter painter(&image);
    painter.scale(2, 2);
    Layers::draw(painter, 1, DropShadow{0, 5, RGBA(0, 0, 0, 1)}, QRectF(20, 20, 10, 10),
                 whiteSquare(QRectF(20, 20, 10, 10)));
    painter.end();
    EXPECT_EQ(alphaAt(image, 50, 64), 255);
    EXPECT_EQ(alphaAt(image, 50, 65), 0);
}

TEST(LayerTest, BlurFollowsAGaussianOfHalfTheBlur)
{
    // A square blurred with sigma = blur / 2 is, in each direction, the difference of two
    // normal distributions. Small blurs are made at full size, wide ones on reduced alpha;
    // both must match everywhere.
    EXPECT_EQ(Layers::sigmaForBlur(20), 10);
    const auto phi = [](double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); };
    for (const double blur : {3.0, 6.0, 20.0, 64.0, 150.0}) {
        SCOPED_TRACE(blur);
        const double sigma = Layers::sigmaForBlur(blur);
        const QRectF square(4 * sigma + 10.5, 4 * sigma + 10, 100, 60);
        const int side = int(8 * sigma + 130);
        QImage image = blank({side, side});
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing); // the half-pixel edge is not snapped
        Layers::draw(painter, 1, DropShadow{blur, 0, RGBA(0, 0, 0, 1)}, square,
                     [&](QPainter& p) { p.fillRect(square, Qt::black); });
        painter.end();
        if (blur == 64)
            omrel::testing::writePicture("layer-gaussian", image);
        const auto expected = [&](int x, int y) {
            const double cx = x + 0.5, cy = y + 0.5;
            const double across =
                phi((cx - square.left()) / sigma) - phi((cx - square.right()) / sigma);
            const double down =
                phi((cy - square.top()) / sigma) - phi((cy - square.bottom()) / sigma);
            return across * down;
        };
        int worst = 0;
        const int step = std::max(1, int(sigma / 3));
        for (int y = 0; y < side; y += step)
            for (int x = 0; x < side; x += step) {
                // Pixels the square covers, even in part, show the square.
                if (square.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5)))
                    continue;
                const int error =
                    std::abs(alphaAt(image, x, y) - int(std::lround(255 * expected(x, y))));
                worst = std::max(worst, error);
            }
        EXPECT_LE(worst, 4);
    }
}

TEST(LayerTest, FractionalOffsetsSplitTheEdgeRow)
{
    QImage image = blank({40, 40});
    QPainter painter(&image);
    Layers::draw(painter, 1, DropShadow{0, 2.5, RGBA(0, 0, 0, 1)}, QRectF(25, 10, 10, 10),
                 [](QPainter& p) { p.fillRect(QRectF(25, 10, 10, 10), QColor(0, 0, 0, 255)); });
    painter.end();
    EXPECT_EQ(alphaAt(image, 30, 21), 255);
    EXPECT_NEAR(alphaAt(image, 30, 22), 128, 1);
    EXPECT_EQ(alphaAt(image, 30, 23), 0);
}

TEST(LayerTest, TheLayerIsIsolatedAndKeepsThePaintersState)
{
    // Inside the layer a multiplied stroke over nothing keeps its own colour, whatever lies
    // under the layer; the outer clip cuts the shadow; the painter comes back unchanged.
    QImage image = blank({60, 60}, QColor(128, 128, 128));
    QPainter painter(&image);
    painter.setClipRect(QRect(0, 0, 60, 32));
    painter.translate(1, 0);
    const QTransform before = painter.transform();
    Layers::draw(painter, 1, DropShadow{0, 10, RGBA(0, 0, 0, 1)}, QRectF(9, 10, 40, 20),
                 [](QPainter& p) {
                     p.fillRect(QRectF(9, 10, 20, 20), Qt::red);
                     p.setCompositionMode(QPainter::CompositionMode_Multiply);
                     p.fillRect(QRectF(19, 10, 30, 20), Qt::blue);
                 });
    EXPECT_EQ(painter.transform(), before);
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
    EXPECT_TRUE(painter.hasClipping());
    painter.end();
    EXPECT_EQ(image.pixel(15, 15), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(25, 15), qRgb(0, 0, 0)); // blue multiplied by red
    EXPECT_EQ(image.pixel(40, 15), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(40, 31), qRgb(0, 0, 0));       // shadow inside the clip
    EXPECT_EQ(image.pixel(40, 35), qRgb(128, 128, 128)); // shadow clipped away
}

TEST(LayerTest, FollowsTheDeviceTransformation)
{
    // A layer without shadow on a high-density image draws exactly what direct drawing does.
    const auto content = [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(200, 30, 40, 180));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(10.3, 12.6, 15.2, 9.9));
    };
    QImage direct = blank({100, 100}, Qt::white);
    direct.setDevicePixelRatio(2);
    QImage layered = direct.copy();
    {
        QPainter p(&direct);
        p.translate(3, 4);
        content(p);
        QPainter q(&layered);
        q.translate(3, 4);
        Layers::draw(q, 2, std::nullopt, QRectF(10, 12, 16, 11), content);
    }
    EXPECT_EQ(direct, layered);
}

TEST(LayerTest, ContentAboveTheDeviceStillCastsIntoIt)
{
    QImage image = blank({50, 50});
    QPainter painter(&image);
    Layers::draw(painter, 1, DropShadow{0, 12, RGBA(0, 0, 0, 1)}, QRectF(10, -20, 10, 15),
                 whiteSquare(QRectF(10, -20, 10, 15)));
    painter.end();
    EXPECT_EQ(image.pixel(15, 6), qRgba(0, 0, 0, 255));
    EXPECT_EQ(alphaAt(image, 15, 7), 0);
}

TEST(LayerTest, HugeAndBrokenBounds)
{
    QImage image = blank({50, 50});
    QPainter painter(&image);
    const double huge = 1e12;
    Layers::draw(painter, 1, DropShadow{4, 2, RGBA(0, 0, 0, 0.5)},
                 QRectF(-huge, -huge, 2 * huge, 2 * huge),
                 [](QPainter& p) { p.fillRect(QRectF(-1e6, -1e6, 2e6, 1e6 + 25), Qt::red); });
    EXPECT_EQ(image.pixel(25, 10), qRgb(255, 0, 0));
    EXPECT_GT(alphaAt(image, 25, 26), 0);

    const QImage drawn = image;
    Layers::draw(painter, 1, DropShadow{4, 2, RGBA(0, 0, 0, 0.5)}, QRectF(0, 0, std::nan(""), 10),
                 [](QPainter& p) { p.fillRect(0, 0, 50, 50, Qt::blue); });
    Layers::draw(painter, 1, DropShadow{4, 1e300, RGBA(0, 0, 0, 0.5)}, QRectF(0, 0, 50, 50),
                 [](QPainter&) {});
    painter.end();
    EXPECT_EQ(image, drawn);
}

TEST(LayerTest, AWideShadowNeedsNoLayerLargerThanTheDevice)
{
    // A disc whose edge crosses the device, casting a shadow magnified with it as a mark on a
    // tiny screenshot does at a fixed size: a blur of up to hundreds of pixels, and most of the
    // disc beyond the device. What lies beyond only casts its shadow, and the layers stay the
    // device's size (and one pixel around it).
    const QSize device(200, 120);
    const std::int64_t bound = std::int64_t(device.width() + 2) * (device.height() + 2);
    for (const double pixelScale : {8.0, 60.0, 200.0}) {
        SCOPED_TRACE(pixelScale);
        QImage image = blank(device, Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(pixelScale, pixelScale);
        // 600 pixels around (-500, 60): the left half of the device.
        const double radius = 600 / pixelScale;
        const QRectF disc(QPointF(-500, 60) / pixelScale - QPointF(radius, radius),
                          QSizeF(2 * radius, 2 * radius));
        Layers::takeLargestLayerPixels();
        Layers::draw(painter, pixelScale, DropShadow{3, 1, RGBA(0, 0, 0, 0.5)}, disc,
                     [&](QPainter& p) {
                         p.setPen(Qt::NoPen);
                         p.setBrush(Qt::red);
                         p.drawEllipse(disc);
                     });
        painter.end();
        EXPECT_LE(Layers::takeLargestLayerPixels(), bound);
        EXPECT_EQ(image.pixel(10, 10), qRgb(255, 0, 0));
        // Beyond the disc, its shadow.
        int darkest = 255;
        for (int y = 0; y < device.height(); ++y)
            for (int x = 0; x < device.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (std::hypot(x + 500.5, y - 59.5) > 602 && qRed(pixel) == qBlue(pixel))
                    darkest = std::min(darkest, qRed(pixel));
            }
        EXPECT_LT(darkest, 230);
    }
}

TEST(LayerTest, ContentBeyondTheDeviceCastsTheSameWideShadow)
{
    // The same drawing onto a device that holds all of it, and onto a window of that device
    // whose top-left corner is the disc's centre: the window reads the three quarters of the
    // disc that lie beyond it at the blur's reduced size, which must not show.
    const double pixelScale = 20; // a blur of 60 pixels, reduced by 7
    const DropShadow shadow{3, 1, RGBA(0, 0, 0, 0.6)};
    const QRectF disc(6, 6, 12, 12); // points: centred on (240, 240) pixels
    const auto content = [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 90, 200));
        p.drawEllipse(disc);
    };
    const auto drawn = [&](QSize size, QPoint origin) {
        QImage image = blank(size, Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-origin);
        painter.scale(pixelScale, pixelScale);
        Layers::draw(painter, pixelScale, shadow, disc, content);
        return image;
    };
    const QImage whole = drawn({480, 480}, {0, 0});
    const QImage window = drawn({160, 160}, {240, 240});
    omrel::testing::writePicture("layer-wide-shadow-whole", whole);
    omrel::testing::writePicture("layer-wide-shadow-window", window);
    int worst = 0;
    for (int y = 0; y < window.height(); ++y)
        for (int x = 0; x < window.width(); ++x) {
            const QRgb a = window.pixel(x, y);
            const QRgb b = whole.pixel(x + 240, y + 240);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 3);
    EXPECT_LT(qRed(window.pixel(100, 100)), 240); // the shadow reaches this far
}

TEST(LayerTest, FrameShadowFromTheLayout)
{
    const DropShadow shadow = DropShadow::from(ShadowSpec{28.3, 8.5, 0.41});
    EXPECT_EQ(shadow.blur, 28.3);
    EXPECT_EQ(shadow.offsetY, 8.5);
    EXPECT_EQ(shadow.color, RGBA(0, 0, 0, 0.41));
}
