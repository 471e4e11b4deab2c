/*
 * Checks how redactions pixelate or blur parts of an image, and that nothing is shown when they
 * cannot be applied. Most tests build a patterned image, pass it with its redactions through a
 * helper that unwraps the result, and compare the covered area with a value worked out here, such
 * as a plain mean or a slow exact Gaussian. Several also check that the pixels around the area are
 * untouched. Rectangles are given in points and results are read in pixels, so the two differ
 * wherever the scale is not 1.
 */
#include "core/render/redactor.hpp"
#include "core/render/redactor_effects.hpp"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

using namespace omrel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The colour and stroke size are fixed; the tests vary the rectangle and the style.
Annotation redaction(Rect rect, RedactStyle style = RedactStyle::pixelate)
{
    return {newIdentifier(), shape::Redact{rect, style}, RGBA::black, StrokeSize::medium};
}

// Every pixel different, so that any averaging or misplaced block shows.
QImage varied(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 29) % 256, (x ^ y) % 256));
    }
    return image;
}

// A refused redaction fails the test here and gives a null image, so the caller can carry on
// without checking an optional.
QImage redacted(const QImage& image, std::vector<Annotation> annotations, double scale = 1)
{
    auto result = Redactor::apply(annotations, image, scale);
    EXPECT_TRUE(result);
    return result ? *result : QImage();
}

// The pixels of an area of each image are equal; outside it too when `outsideToo`.
bool sameOutside(const QImage& a, const QImage& b, const QRect& area)
{
    // Pixels inside the area are skipped, so a test has to check those separately. The bounds come
    // from the first image; the second must be at least as large.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!area.contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                return false;
        }
    }
    return true;
}

bool uniform(const QImage& image, const QRect& area)
{
    // Compares every pixel with the top-left one. The bottom and right of a QRect are its last row
    // and column inside, hence the <= in the loops.
    const QRgb first = image.pixel(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

// The rounded mean of each channel over an area of an opaque image.
QRgb mean(const QImage& image, const QRect& area)
{
    // Averages the stored bytes as they are, not linear light, and ignores alpha, which is why the
    // image has to be opaque.
    double r = 0, g = 0, b = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    }
    const double n = double(area.width()) * area.height();
    return qRgb(int(std::lround(r / n)), int(std::lround(g / n)), int(std::lround(b / n)));
}

// The sRGB curve from a byte to light between 0 and 1: a straight line near black, a power above
// it. The blur reference needs it because light adds up linearly and bytes do not.
double toLinear(int byte)
{
    const double v = byte / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The inverse of toLinear, left unrounded so that comparisons measure the distance to the exact
// value. Half the light, 0.5, gives about 187.5.
double toByte(double linear)
{
    const double v =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return v * 255;
}

// A true Gaussian of an opaque grey image in linear light, edges repeated: the reference.
std::vector<double> gaussianReference(const QImage& image, double sigma)
{
    const int w = image.width(), h = image.height();
    // At five sigmas a weight has fallen to exp(-12.5), about 0.000004 of the middle one, so what
    // is cut off does not matter.
    const int reach = int(std::ceil(5 * sigma));
    std::vector<double> kernel;
    double total = 0;
    for (int k = -reach; k <= reach; ++k) {
        kernel.push_back(std::exp(-k * k / (2 * sigma * sigma)));
        total += kernel.back();
    }
    // The weights must add up to 1, or even a uniform image would change brightness.
    for (double& k : kernel)
        k /= total;
    std::vector<double> in(size_t(w) * h), across(in.size()), out(in.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            in[size_t(y) * w + x] = toLinear(qRed(image.pixel(x, y)));
    }
    // A Gaussian separates into a pass along the rows and one down the columns. Clamping the index
    // repeats the edge pixel for every sample that would fall outside. Only red was read, which is
    // enough for grey.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = -reach; k <= reach; ++k)
                sum += kernel[size_t(k + reach)] * in[size_t(y) * w + std::clamp(x + k, 0, w - 1)];
            across[size_t(y) * w + x] = sum;
        }
    }
    // The second pass runs on the row sums, still in linear light; conversion back to bytes comes
    // last, once both passes are done.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = -reach; k <= reach; ++k)
                sum +=
                    kernel[size_t(k + reach)] * across[size_t(std::clamp(y + k, 0, h - 1)) * w + x];
            out[size_t(y) * w + x] = toByte(sum);
        }
    }
    return out;
}

} // namespace

TEST(RedactorTest, BlockSizeAndBlurRadiusFollowTheShorterSide)
{
    struct Case {
        Rect rect;
        double block;
        double radius;
    };
    // The expected values fit a fifth of the shorter side, rounded and held between 8 and 32, and
    // 0.22 of it, held between 6 and 40. A side of 30 gives 6, raised to 8, and 6.6; a side of 300
    // gives 60 and 66, cut to 32 and 40. Negative sizes count by their length, so -200 by -30
    // matches 200 by 30.
    const Case cases[] = {
        {{0, 0, 200, 30}, 8, 6.6},   {{0, 0, 400, 300}, 32, 40}, {{0, 0, 45, 100}, 9, 9.9},
        {{0, 0, 2, 2}, 8, 6},        {{0, 0, 100, 100}, 20, 22}, {{50, 50, -200, -30}, 8, 6.6},
        {{0, 0, 42.5, 60}, 9, 9.35}, // 8.5 rounds away from zero
        {{0, 0, 0, 0}, 8, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Redactor::blockSize(c.rect), c.block) << c.rect.width;
        EXPECT_DOUBLE_EQ(Redactor::blurRadius(c.rect), c.radius) << c.rect.width;
    }
}

TEST(RedactorTest, NoRedactionGivesTheSameImage)
{
    const QImage image = varied(30, 20);
    const Annotation arrow{newIdentifier(), shape::Arrow{{1, 1}, {9, 9}}, RGBA::black,
                           StrokeSize::small};
    for (const auto& annotations : {std::vector<Annotation>{}, std::vector<Annotation>{arrow}}) {
        const auto result = Redactor::apply(annotations, image, 1);
        ASSERT_TRUE(result);
        // Equal cache keys mean that the result shares the pixels of the input, so no copy was
        // made.
        EXPECT_EQ(result->cacheKey(), image.cacheKey());
    }
    // Redactions that cover no pixel change nothing.
    for (const Rect& rect : {Rect(40, 0, 10, 10), Rect(5, 5, 0, 10), Rect(-10, 5, 10, 10),
                             Rect(kNaN, 0, 10, 10), Rect::null()}) {
        // The rectangles lie right of the 30-pixel-wide image, have no width, end exactly at its
        // left edge, hold a NaN or are null. Both styles must leave the pixels equal.
        EXPECT_EQ(redacted(image, {redaction(rect), redaction(rect, RedactStyle::blur)}), image);
    }
}

TEST(RedactorTest, ATinyRedactionBecomesOneAveragedBlock)
{
    const QImage image = varied(20, 20);
    // Blocks are never smaller than 8 here, so the area of 2 by 2 pixels cuts a single block
    // short, and the mean covers its four pixels alone.
    const QImage result = redacted(image, {redaction({10, 10, 2, 2})});
    EXPECT_TRUE(uniform(result, {10, 10, 2, 2}));
    const QRgb average = mean(image, {10, 10, 2, 2});
    EXPECT_NEAR(qRed(result.pixel(10, 10)), qRed(average), 1);
    EXPECT_NEAR(qGreen(result.pixel(10, 10)), qGreen(average), 1);
    EXPECT_NEAR(qBlue(result.pixel(10, 10)), qBlue(average), 1);
    EXPECT_TRUE(sameOutside(result, image, {10, 10, 2, 2}));
}

TEST(RedactorTest, BlocksAreSizedInPointsAndAnchoredAtTheTopLeft)
{
    // On a 2× image a 100-point redaction has 20-point blocks, 40 pixels wide, each the mean
    // of the pixels it covers.
    const QImage image = varied(300, 260);
    // The corner at point (10, 10) is pixel (20, 20), and five blocks of 40 pixels fill each side
    // of 200.
    const QImage result = redacted(image, {redaction({10, 10, 100, 100})}, 2);
    for (int by = 0; by < 5; ++by) {
        for (int bx = 0; bx < 5; ++bx) {
            const QRect block(20 + 40 * bx, 20 + 40 * by, 40, 40);
            ASSERT_TRUE(uniform(result, block)) << bx << "," << by;
            EXPECT_EQ(result.pixel(block.topLeft()), mean(image, block)) << bx << "," << by;
        }
    }
    EXPECT_TRUE(sameOutside(result, image, {20, 20, 200, 200}));
}

TEST(RedactorTest, OnlyTheVisiblePartOfARedactionChangesWithItsOwnGrid)
{
    // Half outside: the grid starts at the inside part's top-left corner, (30, 0), not at the
    // redaction's; the last column and row of blocks are cut short.
    const QImage image = varied(40, 30);
    // The redaction spans x 30 to 60 and y -10 to 20, which leaves 10 by 20 pixels inside: columns
    // of 8 and 2, rows of 8, 8 and 4. A grid starting at y -10 would have a border at y 6 and
    // break the uniform first block.
    const QImage result = redacted(image, {redaction({30, -10, 30, 30})}); // block 8
    EXPECT_TRUE(sameOutside(result, image, {30, 0, 10, 20}));
    EXPECT_TRUE(uniform(result, {30, 0, 8, 8}));
    EXPECT_TRUE(uniform(result, {38, 0, 2, 8}));
    // Neighbours across a border must differ, which shows that blocks end there and are not larger
    // than expected.
    EXPECT_NE(result.pixel(37, 0), result.pixel(38, 0));
    EXPECT_NE(result.pixel(30, 7), result.pixel(30, 8));
}

TEST(RedactorTest, OverlappingRedactionsCompoundInOrder)
{
    const QImage image = varied(48, 48);
    // Both have blocks of 8, but the grids start at 0 and 12 and do not line up where the areas
    // overlap. Whichever comes second averages the blocks of the first, so the order shows in the
    // result.
    const Annotation a = redaction({0, 0, 30, 30});
    const Annotation b = redaction({12, 12, 30, 30});
    const QImage ab = redacted(image, {a, b});
    EXPECT_EQ(ab, redacted(redacted(image, {a}), {b}));
    const QImage ba = redacted(image, {b, a});
    EXPECT_EQ(ba, redacted(redacted(image, {b}), {a}));
    EXPECT_NE(ab, ba);
}

TEST(RedactorTest, ABlurIsTheBlurOfAFinePixelation)
{
    const QImage image = varied(60, 40);
    const QImage result = redacted(image, {redaction({5, 5, 30, 20}, RedactStyle::blur)});
    // Shorter side 20: block 8, fine block max(3.2, 3), sigma max(6, 4.4).
    const QImage expected = Redactor::blur(Redactor::pixelate(image.copy(5, 5, 30, 20), 3.2), 6);
    // The expected piece is made from a copy of the area alone, so equality also shows that pixels
    // next to the redaction do not seep into the blur.
    EXPECT_EQ(result.copy(5, 5, 30, 20), expected);
    EXPECT_TRUE(sameOutside(result, image, {5, 5, 30, 20}));
    // Blurring without the pixelation must give something else, or the check above could not tell
    // whether that step took place.
    EXPECT_NE(Redactor::blur(image.copy(5, 5, 30, 20), 6), expected);
}

TEST(RedactorTest, BlurRepeatsEdgesAndKeepsUniformAreas)
{
    // A uniform piece stays exactly as it was: its edges do not fade, and the way through
    // linear light and back loses nothing.
    for (const QColorSpace& space :
         {QColorSpace(), QColorSpace(QColorSpace::SRgb), QColorSpace(QColorSpace::DisplayP3),
          QColorSpace(QColorSpace::ProPhotoRgb)}) {
        for (const QRgb color :
             {qRgb(0, 0, 0), qRgb(1, 2, 3), qRgb(250, 128, 7), qRgb(255, 255, 255)}) {
            // Smaller than the largest sigma, so most of that blur's weight falls past the edges
            // and any fading there would show.
            QImage image(23, 17, QImage::Format_ARGB32_Premultiplied);
            image.fill(color);
            image.setColorSpace(space);
            for (const double sigma : {0.5, 6.0, 80.0})
                EXPECT_EQ(Redactor::blur(image, sigma), image) << sigma << " " << color;
        }
    }
}

TEST(RedactorTest, BlurComesCloseToATrueGaussianInLinearLight)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 0));
    for (int y = 0; y < 48; ++y) {
        // Squares of 4 pixels on the left and a solid area from column 40 on: fine detail and one
        // large step in the same image, in grey because the reference reads red alone.
        for (int x = 0; x < 64; ++x) {
            if (x >= 40 || (x / 4 + y / 4) % 2 == 0)
                image.setPixel(x, y, qRgb(230, 230, 230));
        }
    }
    // Redactions blur with sigmas of 6 pixels and more.
    for (const double sigma : {4.0, 6.0, 9.7, 13.2, 40.0}) {
        const QImage blurred = Redactor::blur(image, sigma);
        const std::vector<double> reference = gaussianReference(image, sigma);
        // The largest error over the whole image counts, not the average, so a fault confined to
        // an edge or corner still fails.
        double worst = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x)
                worst = std::max(
                    worst, std::abs(qRed(blurred.pixel(x, y)) - reference[size_t(y) * 64 + x]));
        }
        EXPECT_LE(worst, 2) << sigma;
    }

    // Fine black and white stripes blur to the grey of half the light, not half the bytes.
    QImage stripes(40, 8, QImage::Format_RGB32);
    for (int x = 0; x < 40; ++x) {
        for (int y = 0; y < 8; ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    // Half the light is about byte 188, while averaging the bytes would give about 128. The pixel
    // is in the middle, away from the repeated edges.
    EXPECT_NEAR(qRed(Redactor::blur(stripes, 6).pixel(20, 4)), 188, 2);
}

TEST(RedactorTest, TransparencyStaysTransparent)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < 40; ++y) {
        // Premultiplied values: no channel may exceed the alpha of 128. Columns 0 to 19 stay fully
        // transparent, and the first redaction ends at 16, so colour from column 20 on must not
        // reach it.
        for (int x = 20; x < 40; ++x)
            image.setPixel(x, y, qRgba(0, (x * 9) % 128, 128, 128));
    }
    for (const RedactStyle style : {RedactStyle::pixelate, RedactStyle::blur}) {
        const QImage result = redacted(image, {redaction({0, 0, 16, 40}, style)});
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(result.pixel(x, y), 0u) << x << "," << y;
        }
        // Half-transparent pixels stay half transparent, and premultiplied.
        const QImage half = redacted(image, {redaction({20, 0, 20, 40}, style)});
        const QRgb p = half.pixel(30, 20);
        EXPECT_NEAR(qAlpha(p), 128, 1);
        // pixel() hands back the stored premultiplied value for this format, and a colour above
        // its alpha would be invalid there.
        EXPECT_LE(qBlue(p), qAlpha(p));
    }
}

TEST(RedactorTest, KeepsTheImagesColourSpace)
{
    // Starting from RGB32 makes the redaction change the format, and the colour space has to
    // survive that conversion too.
    QImage image = varied(30, 30).convertToFormat(QImage::Format_RGB32);
    image.setColorSpace(QColorSpace::DisplayP3);
    for (const RedactStyle style : {RedactStyle::pixelate, RedactStyle::blur}) {
        const QImage result = redacted(image, {redaction({2, 2, 20, 20}, style)});
        EXPECT_EQ(result.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        EXPECT_EQ(result.format(), QImage::Format_ARGB32_Premultiplied);
    }
}

TEST(RedactorTest, NeverShowsAreaItCouldNotRedact)
{
    const QImage image = varied(30, 30);
    // An unusable scale would place every redaction nowhere: nothing may be shown.
    for (const double scale : {kNaN, kInf, 0.0, -2.0})
        EXPECT_EQ(Redactor::apply({redaction({0, 0, 10, 10})}, image, scale), std::nullopt)
            << scale;

    // A redaction whose effect runs out of memory is painted over; the others still apply.
    int calls = 0;
    // The effect is passed in, so the first call can throw as if memory had run out while the
    // second does the real work. The areas do not overlap, so the second can be compared with the
    // same redaction applied alone.
    const auto result = redacting::applyWith(
        {redaction({0, 0, 10, 10}), redaction({15, 15, 10, 10})}, image, 1,
        [&](QImage& target, const QRect& area, const shape::Redact& r, double scale) {
            if (calls++ == 0)
                throw std::bad_alloc();
            redacting::redact(target, area, r, scale);
        });
    ASSERT_TRUE(result);
    EXPECT_TRUE(uniform(*result, {0, 0, 10, 10}));
    // Opaque black, not the original pixels: a failed effect must still hide its area.
    EXPECT_EQ(result->pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(result->copy(15, 15, 10, 10),
              redacted(image, {redaction({15, 15, 10, 10})}).copy(15, 15, 10, 10));
}

TEST(RedactorTest, HugeRectanglesAreCutToTheImageBeforeScaling)
{
    // At scale 2 their edges overflow to infinities; cut to the image first, they still cover
    // what they reach.
    const QImage image = varied(40, 30);
    // Doubling -1e308 passes the largest double, about 1.8e308, and infinite edges and sizes can
    // combine into NaN. The second rectangle covers the same kind of area through negative sizes.
    for (const Rect& all :
         {Rect(-1e308, -1e308, 1.5e308, 1.5e308), Rect(1e308, 1e308, -1.5e308, -1.5e308)}) {
        // Blocks of 32 points, 64 pixels: one block covers the whole image.
        const QImage result = redacted(image, {redaction(all)}, 2);
        EXPECT_TRUE(uniform(result, image.rect()));
        // Guards against a result that is uniform for another reason than averaging the picture:
        // the corner has to have changed.
        EXPECT_NE(result.pixel(0, 0), image.pixel(0, 0));
    }
    // A band across is the band cut by hand: the same blocks from the same corner.
    EXPECT_EQ(redacted(image, {redaction({-1e308, 5, 1.5e308, 5})}, 2),
              redacted(image, {redaction({0, 5, 20, 5})}, 2));
    // These lie wholly right and left of the image, and their far edge, at 2e308 either way,
    // overflows even before scaling. They must change nothing rather than cover everything.
    for (const Rect& outside : {Rect(1e308, 0, 1e308, 10), Rect(-1e308, 0, -1e308, 10)})
        EXPECT_EQ(redacted(image, {redaction(outside)}, 2), image);
}
