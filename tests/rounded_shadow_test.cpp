#include "core/render/layer.hpp"
#include "core/render/rounded_shadow.hpp"

#include "pictures.hpp"
#include "work_pool_limit.hpp"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace omrel;

namespace {

QImage blank(QSize size, QColor fill = Qt::transparent)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

int largestDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

struct Case {
    double blur;
    double scale;
    double radius;
    RGBA color;
};

} // namespace

// The computed shadow is what a layer holding the filled shape casts through Layers::draw, up
// to the few levels by which box blurs (each within 4 levels of a Gaussian) differ from each
// other: for no blur, small blurs made at full size, wide ones made on reduced corners, any
// scale, any colour.
TEST(RoundedShadowTest, MatchesTheLayerOfTheFilledShape)
{
    const Case cases[] = {
        {0, 1, 10, RGBA(0, 0, 0, 0.5)},      {6, 1, 12, RGBA(0, 0, 0, 0.6)},
        {20, 2, 16, RGBA(0, 0, 0, 0.41)},    {64, 1, 30, RGBA(0, 0, 0, 1)},
        {45, 0.776, 20, RGBA(0, 0, 0, 0.5)}, {30, 1, 60, RGBA(0.2, 0.4, 0.9, 0.7)},
        {16, 1.5, 0, RGBA(0, 0, 0, 0.8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "blur " << c.blur << " scale " << c.scale);
        const DropShadow shadow{c.blur, 0.3 * c.blur + 4, c.color};
        const QRectF frame(60.3, 50.6, 180.4, 120.2);
        const QPainterPath shape = roundedRect(frame, c.radius);
        const QSize size = (QSizeF(300, 300) * c.scale).toSize();

        QImage layered = blank(size);
        {
            QPainter painter(&layered);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(c.scale, c.scale);
            Layers::draw(painter, c.scale, shadow, frame,
                         [&](QPainter& p) { p.fillPath(shape, Qt::black); });
        }
        QImage cast = blank(size);
        {
            QPainter painter(&cast);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(c.scale, c.scale);
            RoundedShadow::cast(painter, c.scale, shadow, frame, c.radius);
            painter.fillPath(shape, Qt::black);
        }
        if (c.blur == 64)
            omrel::testing::writePicture("rounded-shadow", cast);
        EXPECT_LE(largestDifference(layered, cast), 6);
    }
}

// Without rounding it is the true Gaussian blur of the rectangle: a product of two differences
// of normal distributions.
TEST(RoundedShadowTest, ARectangleCastsTheExactGaussian)
{
    const auto phi = [](double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); };
    const double blur = 30;
    const double sigma = Layers::sigmaForBlur(blur);
    const QRectF frame(50.5, 40.25, 100, 70);
    const double offset = 9;
    QImage image = blank({250, 250});
    {
        QPainter painter(&image);
        RoundedShadow::cast(painter, 1, DropShadow{blur, offset, RGBA(0, 0, 0, 1)}, frame, 0);
    }
    int worst = 0;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            const double cx = x + 0.5;
            const double cy = y + 0.5 - offset;
            const double expected =
                (phi((cx - frame.left()) / sigma) - phi((cx - frame.right()) / sigma)) *
                (phi((cy - frame.top()) / sigma) - phi((cy - frame.bottom()) / sigma));
            worst = std::max(
                worst, std::abs(qAlpha(image.pixel(x, y)) - int(std::lround(255 * expected))));
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(RoundedShadowTest, LeavesTheCoveredAreaAndHonoursTheClip)
{
    const DropShadow shadow{20, 6, RGBA(0, 0, 0, 0.5)};
    const QRectF frame(40, 40, 120, 80);
    const QRectF inside = frame.adjusted(10, 10, -10, -10);

    QImage whole = blank({200, 200}, Qt::white);
    {
        QPainter painter(&whole);
        RoundedShadow::cast(painter, 1, shadow, frame, 10, inside);
    }
    EXPECT_EQ(whole.pixel(100, 80), qRgb(255, 255, 255)); // inside: not worked out
    EXPECT_LT(qRed(whole.pixel(100, 125)), 200);          // below the frame: dark

    // Under a clip the shadow goes through an image of its own and the painter; inside the clip
    // it is the same.
    QImage clipped = blank({200, 200}, Qt::white);
    {
        QPainter painter(&clipped);
        painter.setClipRect(QRect(0, 0, 100, 200));
        RoundedShadow::cast(painter, 1, shadow, frame, 10, inside);
    }
    EXPECT_LE(largestDifference(whole.copy(0, 0, 100, 200), clipped.copy(0, 0, 100, 200)), 1);
    EXPECT_EQ(clipped.pixel(150, 125), qRgb(255, 255, 255));
}

// A large shadow is cast in strips of rows on the work pool: what each row gets, corners
// included, is what one thread working alone gives it.
TEST(RoundedShadowTest, StripsOnThePoolCastWhatOneThreadCasts)
{
    const DropShadow shadow{24, 8, RGBA(0.1, 0.2, 0.3, 0.6)};
    const QRectF frame(60.5, 50.25, 1000, 700.5);
    const auto cast = [&](QRectF covered) {
        QImage image = blank({1200, 900}, Qt::white);
        QPainter painter(&image);
        painter.scale(1.25, 1);
        RoundedShadow::cast(painter, 1.25, shadow, frame, 30, covered);
        return image;
    };
    for (const QRectF& covered : {QRectF(), frame.adjusted(30, 30, -30, -30)}) {
        QImage alone;
        {
            const test::ThreadLimit one(1);
            alone = cast(covered);
        }
        EXPECT_EQ(cast(covered), alone);
    }
}

TEST(RoundedShadowTest, NeedsOnlyScaleAndTranslation)
{
    QImage image = blank({50, 50});
    QPainter painter(&image);
    painter.translate(3, 4);
    painter.scale(2, 3);
    EXPECT_TRUE(RoundedShadow::canCast(painter));
    painter.rotate(10);
    EXPECT_FALSE(RoundedShadow::canCast(painter));
}
