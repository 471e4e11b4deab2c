/*
 * Checks the steps that turn a picture into greyscale input for text recognition. flattenedGrey
 * drops colour and alpha, normalize rewrites that grey in place to dark text on white,
 * typicalXHeight measures the letters in the result, and scaleFor turns such a measure and an
 * image size into a factor. The last test runs prepared on whole pictures. Text samples come from
 * drawPanels with known colours and font sizes, which is where the expected values and tolerances
 * come from; the tests share no state.
 */
#include "core/text/ocr_image.hpp"

#include "text_image.hpp"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace omrel;
using omrel::testing::drawPanels;
using omrel::testing::Panel;

namespace {

QImage filled(QImage::Format format, QColor colour)
{
    QImage image(4, 3, format);
    // A QImage made from a size starts with undefined pixels, so the fill has to come before any
    // read.
    image.fill(colour);
    return image;
}

// Counts by reading one byte per pixel, so `grey` must be an 8-bit image and `rect` must lie
// inside it: constScanLine gives a bare pointer with no check on x. QRect's bottom and right are
// the last row and column inside it, hence the `<=` in both loops.
int countPixels(const QImage& grey, const QRect& rect, auto predicate)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += predicate(grey.constScanLine(y)[x]) ? 1 : 0;
    return count;
}

} // namespace

TEST(OcrImageTest, FlattensOntoWhiteAndWeighsLuminance)
{
    struct Case {
        QImage image;
        int grey;
    };
    // Translucent colours are blended with white: black at alpha 128 leaves 255 - 128 = 127, and
    // red, 77 when opaque, gives about 127 + 77 * 128 / 255 = 166. The straight and premultiplied
    // formats must agree.
    const std::vector<Case> cases = {
        {filled(QImage::Format_RGB32, Qt::white), 255},
        {filled(QImage::Format_RGB32, Qt::black), 0},
        {filled(QImage::Format_ARGB32_Premultiplied, Qt::transparent), 255},
        {filled(QImage::Format_ARGB32, QColor(0, 0, 0, 0)), 255},
        {filled(QImage::Format_ARGB32_Premultiplied, QColor(0, 0, 0, 128)), 127},
        {filled(QImage::Format_ARGB32, QColor(0, 0, 0, 128)), 127},
        {filled(QImage::Format_RGB32, QColor(255, 0, 0)), 77},
        {filled(QImage::Format_RGB32, QColor(0, 255, 0)), 149},
        {filled(QImage::Format_RGB888, QColor(0, 0, 255)), 29},
        {filled(QImage::Format_ARGB32, QColor(255, 0, 0, 128)), 166},
        {filled(QImage::Format_Grayscale8, QColor(90, 90, 90)), 90},
    };
    for (const Case& c : cases) {
        const QImage grey = OcrImage::flattenedGrey(c.image);
        ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
        ASSERT_EQ(grey.size(), c.image.size());
        // The last pixel of the 4 by 3 image, so a conversion that stops short of the row's end or
        // the last row shows. The tolerance of 1 allows for rounding.
        EXPECT_NEAR(grey.constScanLine(2)[3], c.grey, 1) << c.image.format() << " " << c.grey;
    }
    EXPECT_TRUE(OcrImage::flattenedGrey(QImage()).isNull());

    // Rows where opaque and translucent pixels mix, in both kinds of alpha: each pixel comes
    // out as it does alone.
    for (const QImage::Format format :
         {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage mixed(13, 2, format);
        for (int y = 0; y < mixed.height(); ++y)
            for (int x = 0; x < mixed.width(); ++x) {
                // Puts translucent pixels at x = 3 and 10 in the first row (alpha 120 and 144) and
                // at x = 1 and 8 in the second (alpha 40 and 64); the rest are opaque.
                const int alpha = (x + 2 * y) % 7 == 3 ? 40 * x % 256 : 255;
                mixed.setPixelColor(x, y, QColor(19 * x % 256, 255 - 23 * x % 256, 90, alpha));
            }
        const QImage grey = OcrImage::flattenedGrey(mixed);
        for (int y = 0; y < mixed.height(); ++y)
            for (int x = 0; x < mixed.width(); ++x)
                EXPECT_EQ(grey.constScanLine(y)[x],
                          OcrImage::flattenedGrey(mixed.copy(x, y, 1, 1)).constScanLine(0)[0])
                    << format << " at " << x << "," << y;
    }
}

TEST(OcrImageTest, NormalisesEveryPanelToDarkTextOnWhite)
{
    // Panels whose heights are no multiple of the tile size, so their edges cross tiles.
    const std::vector<Panel> panels = {
        {{"Light panel 1"}, QColor(30, 30, 30), QColor(250, 250, 250)},
        {{"Dark panel 22"}, QColor(230, 230, 230), QColor(32, 33, 36)},
        {{"Grey panel 333"}, QColor(0, 0, 0), QColor(120, 120, 120)},
        {{"Blue button 4444"}, QColor(255, 255, 255), QColor(47, 124, 246)},
        {{"Pale grey 55555"}, QColor(110, 110, 110), QColor(236, 236, 240)},
    };
    const auto sample = drawPanels(panels, 15);
    const int panelHeight = sample.image.height() / static_cast<int>(panels.size());
    // With a height that is a multiple of 16 the panels would line up with the tiles, and the case
    // this test is for would go untested.
    ASSERT_NE(panelHeight % 16, 0);
    QImage original = OcrImage::flattenedGrey(sample.image);
    // QImage shares its pixels until one copy is written to, so normalize changes `grey` alone and
    // `original` still holds the levels from before.
    QImage grey = original;
    OcrImage::normalize(grey);

    for (size_t i = 0; i < panels.size(); ++i) {
        // Inside the panel, clear of the line its edges may leave.
        const QRect panel(0, static_cast<int>(i) * panelHeight + 2, grey.width(), panelHeight - 4);
        const int background = qGray(panels[i].background.rgb());
        int ink = 0, darkInk = 0, plain = 0, whitePlain = 0;
        for (int y = panel.top(); y <= panel.bottom(); ++y)
            for (int x = panel.left(); x <= panel.right(); ++x) {
                const int before = original.constScanLine(y)[x];
                const int after = grey.constScanLine(y)[x];
                // Pixels are sorted by their level before normalizing. On the grey panel,
                // background 120, ink means darker than 20. Differences from 8 to 100, such as the
                // soft edges of letters, count as neither.
                if (std::abs(before - background) > 100) {
                    ++ink;
                    darkInk += after < 200;
                } else if (std::abs(before - background) < 8) {
                    ++plain;
                    whitePlain += after > 245;
                }
            }
        // Without enough ink the share below would pass with nothing checked: 0 >= 0.
        ASSERT_GT(ink, 100) << i;
        EXPECT_GE(darkInk, ink * 98 / 100) << "text of panel " << i;
        EXPECT_GE(whitePlain, plain * 99 / 100) << "background of panel " << i;
    }
}

TEST(OcrImageTest, MeasuresTheXHeightOfTheText)
{
    for (const double size : {11.0, 16.0, 28.0}) {
        for (const bool dark : {false, true}) {
            const auto sample = drawPanels(
                {{{"Export 2 images at 1920 by 1080 pixels", "Tekst kopiëren uit de afbeelding"},
                  dark ? QColor(230, 230, 230) : QColor(30, 30, 30),
                  dark ? QColor(36, 37, 41) : QColor(250, 250, 250)}},
                size);
            QImage grey = OcrImage::flattenedGrey(sample.image);
            OcrImage::normalize(grey);
            const auto xHeight = OcrImage::typicalXHeight(grey);
            ASSERT_TRUE(xHeight) << size;
            // Inter's x-height is 0.546 em; ink spreads about half a pixel either way.
            EXPECT_NEAR(*xHeight, 0.546 * size + 0.5, 1.5) << size << (dark ? " dark" : "");
        }
    }

    QImage blank(300, 200, QImage::Format_Grayscale8);
    blank.fill(255);
    EXPECT_FALSE(OcrImage::typicalXHeight(blank));
    QPainter painter(&blank);
    // Two rules and a tiny circle are dark marks but no letters, so there must still be no height
    // rather than a wrong one.
    painter.fillRect(10, 50, 280, 2, Qt::black);
    painter.fillRect(150, 0, 1, 200, Qt::black);
    painter.drawEllipse(QRectF(20, 100, 4, 4));
    painter.end();
    EXPECT_FALSE(OcrImage::typicalXHeight(blank));
}

TEST(OcrImageTest, ScalesOnlyTextTooSmallOrLargerThanNeeded)
{
    using OcrImage::largestXHeight;
    using OcrImage::scaleFor;
    using OcrImage::smallestXHeight;
    // Small enough that the size limits stay out of the way: even at 4 times it is 5760 by 3600,
    // about 21 million pixels.
    const QSize screen(1440, 900);
    EXPECT_EQ(scaleFor(std::nullopt, screen), 1);
    for (const double xHeight : {smallestXHeight, (smallestXHeight + largestXHeight) / 2,
                                 largestXHeight, largestXHeight * 1.05})
        EXPECT_EQ(scaleFor(xHeight, screen), 1) << xHeight;
    EXPECT_DOUBLE_EQ(scaleFor(smallestXHeight / 2, screen), 2);
    EXPECT_DOUBLE_EQ(scaleFor(largestXHeight * 2, screen), 0.5);
    // Enlarging stops at 4, while the reduction on the next line goes all the way down to
    // largestXHeight.
    EXPECT_DOUBLE_EQ(scaleFor(0.5, screen), 4);
    EXPECT_DOUBLE_EQ(scaleFor(400, screen), largestXHeight / 400);
    // A huge image is not enlarged past what the engine handles.
    EXPECT_NEAR(scaleFor(3, QSize(10000, 10000)), std::sqrt(40e6 / 1e8), 1e-9);
    // Here the longer side sets the limit, not the area: 40000 * 0.4 = 16000.
    EXPECT_NEAR(scaleFor(3, QSize(40000, 10)), 0.4, 1e-9);
}

TEST(OcrImageTest, PreparedImagesKeepTheirBackgroundWhite)
{
    EXPECT_TRUE(OcrImage::prepared(QImage()).grey.isNull());

    // Wider than the engine takes: reduced before anything else.
    QImage strip(40000, 60, QImage::Format_Grayscale8);
    strip.fill(255);
    const auto reduced = OcrImage::prepared(strip);
    EXPECT_DOUBLE_EQ(reduced.scale, 0.4);
    EXPECT_EQ(reduced.grey.size(), QSize(16000, 24));

    for (const double size : {11.0, 28.0}) {
        const auto sample = drawPanels({{{"Copy Text from Image", "Wijzigingen opslaan"},
                                         QColor(30, 30, 30),
                                         QColor(250, 250, 250)}},
                                       size);
        const auto prepared = OcrImage::prepared(sample.image);
        ASSERT_EQ(prepared.grey.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(prepared.scale, 1) << size;
        // The picture keeps its own size at both font sizes; the enlargement small text needs is
        // reported apart, in textScale, and is above 1 for size 11 but not for 28.
        EXPECT_EQ(prepared.textScale > 1, size < 15) << size;
        EXPECT_EQ(prepared.grey.width(), std::lround(sample.image.width() * prepared.scale));
        EXPECT_EQ(prepared.grey.height(), std::lround(sample.image.height() * prepared.scale));
        // Resampling neither brightens nor darkens: the margins stay pure white.
        const QRect margin(0, 0, prepared.grey.width(), static_cast<int>(size * prepared.scale));
        EXPECT_EQ(countPixels(prepared.grey, margin, [](int v) { return v == 255; }),
                  margin.width() * margin.height());
    }
}
