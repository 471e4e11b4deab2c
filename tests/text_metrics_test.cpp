/*
 * Checks how TextMetrics splits text into lines, measures them, picks font weights and sizes label
 * boxes. Expected sizes mostly come from a second layout or from the font's own metrics instead of
 * fixed pixel counts, so they follow whatever font is in use. Where numbers cannot show the
 * result, a test paints the first line into an image and reads its pixels. The tests share no
 * state and can run in any order.
 */
#include "core/document/text_metrics.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace omrel;

TEST(TextMetricsTest, EmptyTextIsOneSpaceWideLine)
{
    const auto block = TextMetrics::layout("", 16, std::nullopt, 0.3);
    ASSERT_EQ(block.lines.size(), 1u);
    EXPECT_GT(block.lines[0].width, 0);
    // Only wholly empty text is measured as a space; an empty line after a line feed has width 0,
    // as the next test shows.
    EXPECT_EQ(block.lines[0].width, TextMetrics::layout(" ", 16, std::nullopt, 0.3).lines[0].width);
    EXPECT_EQ(block.size.height(), std::ceil(block.ascent + block.descent));
}

TEST(TextMetricsTest, LineFeedsSplitAndKeepEmptyLines)
{
    const auto two = TextMetrics::layout("a\n", 16, std::nullopt, 0.3);
    ASSERT_EQ(two.lines.size(), 2u);
    EXPECT_EQ(two.lines[1].width, 0);
    // Every line but the last adds lineHeight, which includes the leading; the last adds only
    // ascent and descent.
    EXPECT_EQ(two.size.height(), std::ceil(two.lineHeight + two.ascent + two.descent));

    // Line feeds separate lines, so two of them make three; a lone carriage return does not split.
    EXPECT_EQ(TextMetrics::layout("\n\n", 16, std::nullopt, 0).lines.size(), 3u);
    EXPECT_EQ(TextMetrics::layout("a\rb", 16, std::nullopt, 0).lines.size(), 1u);

    const auto wide = TextMetrics::layout("ab\ncdef", 22, std::nullopt, 0.3);
    const auto alone = TextMetrics::layout("cdef", 22, std::nullopt, 0.3);
    EXPECT_EQ(wide.size.width(), alone.size.width());
    // The block takes its widest line rounded up, while the line keeps its fractional width.
    EXPECT_EQ(wide.size.width(), std::ceil(alone.lines[0].width));
}

TEST(TextMetricsTest, MeasuresAtSeventyTwoDpiFromTheFont)
{
    const auto block = TextMetrics::layout("Hello", 32, std::nullopt, 0.3);
    // Asks for the same size and weight as the layout, so both sides measure the same face.
    const QFontMetricsF metrics(TextMetrics::font(32, 0.3));
    EXPECT_DOUBLE_EQ(block.ascent, metrics.ascent());
    EXPECT_DOUBLE_EQ(block.descent, metrics.descent());
    EXPECT_EQ(block.lineHeight, std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()));
    // A point is a pixel: the em box of a 32-point font is about 32 pixels tall.
    EXPECT_NEAR(block.ascent + block.descent, 32 * 1.2, 32 * 0.25);
    // Width scales with the size (unhinted), so labels measure the same at every scale.
    const double at16 = TextMetrics::layout("Hello", 16, std::nullopt, 0.3).lines[0].width;
    // One percent of the smaller width is allowed: if "Hello" were 40 wide at 16, it would have to
    // be 80 within 0.4 at 32. Advances rounded to whole pixels could miss that.
    EXPECT_NEAR(block.lines[0].width, 2 * at16, 0.01 * at16);
}

TEST(TextMetricsTest, LineSeparatorDoesNotCutAPieceShort)
{
    const auto joined = TextMetrics::layout(QStringLiteral("abc\u2028def"), 16, std::nullopt, 0);
    const auto plain = TextMetrics::layout("abcdef", 16, std::nullopt, 0);
    ASSERT_EQ(joined.lines.size(), 1u);
    // Qt's text layout breaks a line at U+2028, which could leave only "abc" in the one line kept.
    // The line count would not show that, but the width does.
    EXPECT_GE(joined.lines[0].width, plain.lines[0].width * 0.99);
}

TEST(TextMetricsTest, WeightTraitsMapToRealFaces)
{
    EXPECT_EQ(TextMetrics::cssWeight(0), 400);
    EXPECT_EQ(TextMetrics::cssWeight(0.3), 600);
    EXPECT_EQ(TextMetrics::cssWeight(0.4), 700);
    EXPECT_EQ(TextMetrics::cssWeight(0.62), 900);
    EXPECT_EQ(TextMetrics::cssWeight(-1), 100);
    // NaN compares false with every number, so it needs a defined result: the regular weight.
    EXPECT_EQ(TextMetrics::cssWeight(std::nan("")), 400);

    // The faces differ: a heavier weight is wider and inks more pixels.
    const auto semibold = TextMetrics::layout("Weight 42", 32, std::nullopt, 0.3);
    const auto heavy = TextMetrics::layout("Weight 42", 32, std::nullopt, 0.5);
    EXPECT_GT(heavy.lines[0].width, semibold.lines[0].width);

    // Sums darkness instead of counting pixels: a black pixel adds 255 and a grey edge pixel only
    // its share.
    const auto ink = [](const TextMetrics::Block& block) {
        QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        block.lines[0].layout->draw(&painter, QPointF(0, 0));
        painter.end();
        long dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += 255 - qGray(image.pixel(x, y));
        return dark;
    };
    // If both weights fell back to one face the sums would be equal; the ten percent asks for
    // clearly thicker strokes.
    EXPECT_GT(ink(heavy), ink(semibold) * 1.1);
}

TEST(TextMetricsTest, LabelPaddingAndBox)
{
    EXPECT_EQ(TextMetrics::labelPadding(16), QSizeF(8, 4));
    EXPECT_EQ(TextMetrics::labelPadding(22), QSizeF(11, 6));
    // Across, the padding is half the size; down, it is not simply a quarter, as 32 gives 9 and
    // not 8.
    EXPECT_EQ(TextMetrics::labelPadding(32), QSizeF(16, 9));

    const auto block = TextMetrics::layout("Label", 16, std::nullopt, 0.3);
    // boxRect is given no weight, yet has to agree with a layout of weight 0.3.
    const QRectF box = TextMetrics::boxRect(QPointF(10, 20), "Label", 16);
    EXPECT_EQ(box.topLeft(), QPointF(10, 20));
    // The padding of 8 by 4 counts on both sides, hence 16 here and 8 below.
    EXPECT_EQ(box.width(), std::ceil(block.lines[0].width) + 16);
    EXPECT_EQ(box.height(), block.size.height() + 8);
}

TEST(TextMetricsTest, ColourIsCarriedByTheLayout)
{
    const auto block = TextMetrics::layout("X", 32, RGBA(1, 0, 0, 1), 0.3);
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // A black pen, so that red can only come from the colour given to the layout.
    painter.setPen(Qt::black);
    block.lines[0].layout->draw(&painter, QPointF(0, 0));
    painter.end();
    // Edge pixels blend with the white ground, so pure red needs a pixel fully inside a stroke.
    // Both loops stop at the first one, as the next pixel would overwrite the flag.
    bool red = false;
    for (int y = 0; y < 40 && !red; ++y)
        for (int x = 0; x < 40 && !red; ++x)
            red = image.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_TRUE(red);
}
