/*
 * Pins the arithmetic that turns a source rectangle and a style into a canvas. Amounts scale with
 * a base length, the square root of width times height, and padding, inset and corner radius are
 * then rounded to whole points. The image sits inside a frame widened by the inset, and the frame
 * sits inside a canvas widened by the padding, which may grow further to reach a preset's aspect
 * ratio. The later tests call the single steps directly, then check output sizes, scales and the
 * mapping between source and canvas coordinates. Most expectations are exact, so a change in
 * rounding or in the order of steps shows up here.
 */
#include "core/document/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace omrel;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

BeautifyStyle style(double padding, double cornerRadius, double shadow, double inset,
                    SizePreset preset = SizePreset::free)
{
    return BeautifyStyle(background::Transparent{}, padding, cornerRadius, shadow, inset, false,
                         preset);
}

} // namespace

TEST(LayoutTest, DefaultStyleOnAWideCapture)
{
    // The base is √500000 ≈ 707.1. Padding comes to about 70.7 and rounds to 71, so the canvas
    // measures 1000 + 2 · 71 by 500 + 2 · 71.
    const CanvasLayout layout = Layout::compute({0, 0, 1000, 500}, BeautifyStyle());
    EXPECT_EQ(layout.canvasSize, QSizeF(1142, 642));
    EXPECT_EQ(layout.frameRect, Rect(71, 71, 1000, 500));
    EXPECT_EQ(layout.imageRect, Rect(71, 71, 1000, 500));
    EXPECT_EQ(layout.sourceRect, Rect(0, 0, 1000, 500));
    EXPECT_EQ(layout.cornerRadius, 13);
    EXPECT_EQ(layout.padding, 71);
    EXPECT_EQ(layout.inset, 0);
    ASSERT_TRUE(layout.shadow);
    const double base = std::sqrt(500000.0);
    EXPECT_NEAR(layout.shadow->blur, 0.04 * base, 1e-9);
    EXPECT_NEAR(layout.shadow->offsetY, 0.3 * 0.04 * base, 1e-9);
    EXPECT_NEAR(layout.shadow->opacity, 0.41, 1e-12);

    BeautifyStyle inset = BeautifyStyle();
    inset.inset = 0.5;
    const CanvasLayout framed = Layout::compute({0, 0, 1000, 500}, inset);
    // 0.5 · 0.1 · 707.1 ≈ 35.4 rounds to 35. The inset widens the frame to 1070 by 570 and moves
    // the image to 71 + 35 = 106, while the padding stays 71 because it depends on the capture and
    // not on the frame.
    EXPECT_EQ(framed.inset, 35);
    EXPECT_EQ(framed.canvasSize, QSizeF(1212, 712));
    EXPECT_EQ(framed.frameRect, Rect(71, 71, 1070, 570));
    EXPECT_EQ(framed.imageRect, Rect(106, 106, 1000, 500));
}

TEST(LayoutTest, GrowsToThePresetsAspectRatioWithoutRounding)
{
    struct Case {
        SizePreset preset;
        QSizeF canvas;
        Rect frame;
    };
    // Only the short dimension grows, and the frame is centred in the extra space: 1142 · 9 / 16 =
    // 642.375, which is 0.375 more than 642, so the frame's top moves from 71 to 71.1875.
    const Case cases[] = {
        {SizePreset::widescreen, {1142, 642.375}, {71, 71.1875, 1000, 500}},
        {SizePreset::portrait, {1142, 1142 / 0.8}, {71, 463.75, 1000, 500}},
        {SizePreset::square, {1142, 1142}, {71, 321, 1000, 500}},
    };
    for (const auto& c : cases) {
        BeautifyStyle s;
        s.sizePreset = c.preset;
        const CanvasLayout layout = Layout::compute({0, 0, 1000, 500}, s);
        // Width and height are compared as plain doubles because QSizeF's own == tolerates small
        // differences.
        EXPECT_EQ(layout.canvasSize.width(), c.canvas.width()) << toString(c.preset).toStdString();
        EXPECT_EQ(layout.canvasSize.height(), c.canvas.height())
            << toString(c.preset).toStdString();
        EXPECT_EQ(layout.frameRect, c.frame) << toString(c.preset).toStdString();
        EXPECT_EQ(layout.padding, 71);
    }
    // A tall capture grows in width; a canvas already at the ratio keeps its height.
    const CanvasLayout tall = Layout::compute({0, 0, 100, 400}, style(0, 0, 0, 0, SizePreset::x));
    EXPECT_EQ(tall.canvasSize, QSizeF(400 * 16.0 / 9.0, 400));
    const CanvasLayout even =
        Layout::compute({0, 0, 300, 300}, style(0, 0, 0, 0, SizePreset::square));
    EXPECT_EQ(even.canvasSize.width(), 300);
    EXPECT_EQ(even.canvasSize.height(), 300);
}

TEST(LayoutTest, DegenerateRectanglesAndStyles)
{
    // With a base of 1 even full amounts round away: 0.2 of padding becomes 0, leaving the canvas
    // as large as the image.
    const CanvasLayout tiny = Layout::compute({0, 0, 1, 1}, style(1, 1, 1, 1));
    EXPECT_EQ(tiny.padding, 0);
    EXPECT_EQ(tiny.canvasSize, QSizeF(1, 1));

    const CanvasLayout sliver = Layout::compute({5, 5, 0.4, 0}, BeautifyStyle());
    EXPECT_EQ(sliver.frameRect.size(), QSizeF(1, 1));
    // The one-point minimum applies to the frame only; the source rectangle is passed through as
    // given.
    EXPECT_EQ(sliver.sourceRect, Rect(5, 5, 0.4, 0));

    const CanvasLayout flipped = Layout::compute({100, 50, -100, -50}, BeautifyStyle());
    EXPECT_EQ(flipped.frameRect.size(), QSizeF(100, 50));
    // Negative extents count by their absolute size in the layout, yet the source rectangle keeps
    // its signs.
    EXPECT_EQ(flipped.sourceRect, Rect(100, 50, -100, -50));

    const CanvasLayout broken = Layout::compute({0, 0, notANumber, 10}, BeautifyStyle());
    EXPECT_EQ(broken.frameRect.width, 1);

    // Fractions are clamped again when read: assigned values need not be in range.
    BeautifyStyle wild;
    wild.padding = 7;
    wild.cornerRadius = notANumber;
    wild.inset = -2;
    wild.shadow = inf;
    const CanvasLayout clamped = Layout::compute({0, 0, 100, 100}, wild);
    // 7 is clamped to 1, giving 0.2 · 100 = 20.
    EXPECT_EQ(clamped.padding, 20);
    EXPECT_EQ(clamped.cornerRadius, 0);
    EXPECT_EQ(clamped.inset, 0);
    // Infinity means no shadow here; it is not clamped to the strongest one, unlike a finite value
    // above 1.
    EXPECT_FALSE(clamped.shadow);
}

TEST(LayoutTest, CornerRadiusNeverPassesHalfTheShorterSide)
{
    const CanvasLayout thin = Layout::compute({0, 0, 40, 4}, style(0, 1, 0, 0));
    EXPECT_EQ(thin.cornerRadius, 1); // 0.06 · √160 ≈ 0.76
    const CanvasLayout square = Layout::compute({0, 0, 10, 10}, style(0, 1, 0, 0));
    EXPECT_EQ(square.cornerRadius, 1); // round(0.6)
    // With an inset the limit is half the frame, not half the image: 0.06 · √20000 ≈ 8.5,
    // half of 2 + 2 · 4 is 5.
    const CanvasLayout strip = Layout::compute({0, 0, 10000, 2}, style(0, 1, 0, 0.3));
    EXPECT_EQ(strip.inset, 4);
    EXPECT_EQ(strip.cornerRadius, 5);
}

TEST(LayoutTest, Shadow)
{
    const QSizeF size(100, 100);
    for (const double none : {0.0, -1.0, notANumber, inf, -inf})
        EXPECT_FALSE(Layout::shadow(none, size)) << none;
    EXPECT_EQ(Layout::shadow(5, size), Layout::shadow(1, size));
    const auto strongest = Layout::shadow(1, size);
    EXPECT_NEAR(strongest->blur, 6, 1e-12);
    EXPECT_NEAR(strongest->offsetY, 1.8, 1e-12);
    EXPECT_NEAR(strongest->opacity, 0.55, 1e-12);
    const auto faint = Layout::shadow(1e-9, size);
    ASSERT_TRUE(faint);
    // Opacity starts just above 0.2 instead of fading in from zero, so the step from no shadow to
    // the faintest one is a jump.
    EXPECT_GT(faint->opacity, 0.2);
    EXPECT_NEAR(faint->opacity, 0.2, 1e-8);
    // An empty size still yields a shadow, with a base of 0 and therefore no blur.
    EXPECT_EQ(Layout::shadow(1, QSizeF(0, 100))->blur, 0);
}

TEST(LayoutTest, BaseAndAmounts)
{
    EXPECT_EQ(Layout::base({4, 9}), 6);
    EXPECT_EQ(Layout::base({0, 9}), 0);
    // Two negative sides multiply to 36, but must not pass for a valid area.
    EXPECT_EQ(Layout::base({-4, -9}), 0);
    EXPECT_EQ(Layout::paddingPoints(1, {1, 1}), 0);     // round(0.2)
    EXPECT_EQ(Layout::paddingPoints(0.5, {25, 25}), 3); // round(2.5), halves away from zero
    EXPECT_EQ(Layout::insetPoints(0.5, {50, 50}), 3);   // round(2.5)
    EXPECT_EQ(Layout::insetPoints(notANumber, {50, 50}), 0);
}

TEST(LayoutTest, OutputAndScales)
{
    EXPECT_EQ(Layout::outputPixelSize({0.2, 0.2}, SizePreset::free, 1), QSizeF(1, 1));
    // 642.375 · 2 = 1284.75 rounds to 1285; the scale is applied before rounding.
    EXPECT_EQ(Layout::outputPixelSize({1142, 642.375}, SizePreset::free, 2), QSizeF(2284, 1285));
    EXPECT_EQ(Layout::outputPixelSize({1142, 642.25}, SizePreset::free, 1), QSizeF(1142, 642));
    // A preset fixes the pixel size whatever the canvas measures, multiplied by the scale: 1080 ·
    // 2.
    EXPECT_EQ(Layout::outputPixelSize({10, 10}, SizePreset::square, 2), QSizeF(2160, 2160));
    EXPECT_EQ(Layout::outputPixelSize({10, 10}, SizePreset::linkedIn, 1), QSizeF(1200, 627));

    // The preset's width divided by the canvas width sets the scale; a canvas without width falls
    // back to the plain scale.
    EXPECT_EQ(Layout::renderScale({1142, 642.375}, SizePreset::widescreen, 2), 2 * 1920 / 1142.0);
    EXPECT_EQ(Layout::renderScale({1142, 642.375}, SizePreset::free, 2), 2);
    EXPECT_EQ(Layout::renderScale({0, 10}, SizePreset::square, 2), 2);

    EXPECT_EQ(Layout::fitScale({200, 100}, {100, 100}), 0.5);
    // The smaller ratio wins, min(400 / 200, 400 / 100) = 2, so fitting may also enlarge. Unusable
    // sizes give 1.
    EXPECT_EQ(Layout::fitScale({200, 100}, {400, 400}), 2);
    EXPECT_EQ(Layout::fitScale({0, 100}, {400, 400}), 1);
    EXPECT_EQ(Layout::fitScale({200, 100}, {400, notANumber}), 1);
}

TEST(LayoutTest, ConvertsBetweenSourceAndCanvas)
{
    const CanvasLayout layout = Layout::compute({10, 20, 1000, 500}, BeautifyStyle());
    EXPECT_EQ(layout.imageRect.origin(), Point(71, 71));
    EXPECT_EQ(layout.canvasPoint({10, 20}), Point(71, 71));
    EXPECT_EQ(layout.sourcePoint({71, 71}), Point(10, 20));
    for (const Point p : {Point(0, 0), Point(-3.25, 700.5), Point(1e6, -1e6)})
        EXPECT_EQ(layout.sourcePoint(layout.canvasPoint(p)), p);
    EXPECT_EQ(layout.canvasRect({10, 20, -5, 7}), Rect(71, 71, -5, 7));
    // The shift is 71 - 10 = 61 across and 71 - 20 = 51 down, with no scaling, so one source point
    // stays one canvas point.
    EXPECT_EQ(layout.sourceToCanvas().map(QPointF(12, 25)), QPointF(73, 76));
    EXPECT_TRUE(layout.sourceToCanvas().type() == QTransform::TxTranslate);

    CanvasLayout other = layout;
    EXPECT_EQ(other, layout);
    other.canvasSize.setHeight(642.0000001);
    EXPECT_NE(other, layout);
}
