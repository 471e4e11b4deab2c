/*
 * Tests AnnotationRenderer in three ways: geometry against worked numbers, small pictures compared
 * pixel for pixel, and one large board probed at chosen points. Positions are in drawing units
 * throughout; drawn and Board::draw enlarge the image and the painter by the scale, and at turns a
 * point back into its pixel. Board keeps the marks together with the coordinates where the last
 * test looks, so a mark that moves must take its probe along. That test draws the board on a light
 * and a dark backdrop at both scales and measures tips, shadows, blending, halos and badges.
 */
#include "core/render/annotation_renderer.hpp"

#include "pictures.hpp"

#include <QLineF>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace omrel;
namespace AR = omrel::AnnotationRenderer;

namespace {

// The colours are picked by position, so a reordered palette changes what the tests below draw and
// expect.
const RGBA red = AnnotationPalette::colors()[0];
const RGBA yellow = AnnotationPalette::colors()[2];
const RGBA green = AnnotationPalette::colors()[3];
const RGBA blue = AnnotationPalette::colors()[4];
const RGBA pink = AnnotationPalette::colors()[6];
const RGBA nearBlack = AnnotationPalette::colors()[7];
const RGBA white = RGBA::white;

// Gives every mark a fresh identifier. The medium default matters where a test measures with
// fontSize(StrokeSize::medium) and leaves the size out here.
Annotation mark(Annotation::Shape shape, RGBA color, StrokeSize size = StrokeSize::medium)
{
    return {newIdentifier(), std::move(shape), color, size};
}

QImage blank(QSize size, QColor fill = Qt::transparent)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is filled even when transparent; the exact
    // comparisons depend on that.
    image.fill(fill);
    return image;
}

QImage drawn(const std::vector<Annotation>& marks, QSize size, double scale,
             QColor fill = Qt::transparent)
{
    // `size` is in drawing units: {60, 60} at scale 2 gives an image of 120 by 120 pixels. The
    // scale goes to the painter and to draw as well.
    QImage image = blank(size * scale, fill);
    QPainter painter(&image);
    painter.scale(scale, scale);
    for (const auto& a : marks)
        AR::draw(a, painter, scale);
    return image;
}

// The pixel under a point of the drawing at a scale.
QColor at(const QImage& image, double scale, Point p)
{
    // floor picks the pixel that contains the point: x = 10.6 at scale 2 is 21.2, so column 21.
    return image.pixelColor(int(std::floor(p.x * scale)), int(std::floor(p.y * scale)));
}

double luma(QColor c)
{
    // The weights add up to 1, so black gives 0 and white 255.
    return 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue();
}

// How far c lies from `from` towards `to`, 0…1, measured along the line between them.
double coverage(QColor c, QColor from, QColor to)
{
    const double d[3] = {double(to.red() - from.red()), double(to.green() - from.green()),
                         double(to.blue() - from.blue())};
    const double v[3] = {double(c.red() - from.red()), double(c.green() - from.green()),
                         double(c.blue() - from.blue())};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Projects the colour onto the line: from black to white, a grey of 128 gives about 0.5.
    // `from` and `to` must differ, or this divides by zero.
    return (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / dd;
}

// A board of the marks the program can draw, at every stroke size, with coloured stripes under
// the highlighters so that the multiply shows.
struct Board {
    static constexpr QSize size{600, 420};
    // Four stripes of 60 cover x from 340 to 580, which holds the highlighters, drawn between 350
    // and 570.
    static constexpr double stripeLeft = 340;
    static constexpr double stripeWidth = 60;
    static inline const QColor stripes[4] = {QColor(255, 255, 255), QColor(0x2F, 0x7C, 0xF6),
                                             QColor(0xF0, 0x45, 0x4B), QColor(128, 128, 128)};

    // Where the checks look.
    static constexpr Point mediumFrom{30, 65}, mediumTo{190, 65};
    static constexpr Point largeFrom{30, 105}, largeTo{190, 105};
    static constexpr Point shiftFrom{215, 55};
    static constexpr double highlightY = 95;
    static constexpr Point darkText{20, 265}, whiteText{200, 215};
    static constexpr Point yellowLabel{400, 215}, darkLabel{400, 250};
    // Runs parallel to stepSizes: the badge at steps[i] is drawn with stepSizes[i], and the
    // centring check reads both by the same index.
    static constexpr Point steps[3] = {{40, 375}, {95, 375}, {160, 375}};
    static constexpr StrokeSize stepSizes[3] = {StrokeSize::small, StrokeSize::medium,
                                                StrokeSize::large};

    // The end a Shift-drag from shiftFrom to (275, 112) snaps to: the nearest 45 degrees.
    static Point shiftTo()
    {
        // The drag covers (60, 57), about 43.5 degrees, or 0.97 steps of 45, which rounds to 1.
        // The length of about 82.8 is kept, so the end is near (273.5, 113.5).
        const Point drag(275, 112);
        const double length = shiftFrom.distanceTo(drag);
        const double angle = std::atan2(drag.y - shiftFrom.y, drag.x - shiftFrom.x);
        const double k = roundHalfAway(angle / (std::numbers::pi / 4));
        return shiftFrom +
               Point(std::cos(k * std::numbers::pi / 4), std::sin(k * std::numbers::pi / 4)) *
                   length;
    }

    static std::vector<Annotation> marks()
    {
        using S = StrokeSize;
        // Besides ordinary marks the list holds edge cases: an arrow 0.6 long, a rectangle of
        // negative width, a highlighter of a single point, and the step numbers -1 and 123. The
        // painter-state test runs through the same list, so a mark added here is covered there
        // too.
        return {
            mark(shape::Arrow{{30, 30}, {190, 30}}, red, S::small),
            mark(shape::Arrow{mediumFrom, mediumTo}, red, S::medium),
            mark(shape::Arrow{largeFrom, largeTo}, red, S::large),
            mark(shape::Arrow{{215, 30}, {235, 30}}, pink, S::medium),
            mark(shape::Arrow{{250, 30}, {250.6, 30}}, pink, S::medium),
            mark(shape::Arrow{shiftFrom, shiftTo()}, blue, S::medium),
            mark(shape::Arrow{{310, 120}, {310, 40}}, green, S::large),

            mark(shape::Rectangle{{20, 140, 90, 55}}, red, S::small),
            mark(shape::Rectangle{{215, 140, -90, 55}}, blue, S::medium),
            mark(shape::Rectangle{{230, 140, 90, 55}}, nearBlack, S::large),

            mark(shape::Highlighter{{{350, 45}, {400, 32}, {450, 58}, {500, 38}, {570, 50}}},
                 yellow, S::small),
            // Stored translucent: it still draws at 0.9.
            mark(shape::Highlighter{{{350, highlightY}, {570, highlightY}}}, yellow.withAlpha(0.3),
                 S::medium),
            mark(shape::Highlighter{{{350, 150}, {420, 135}, {500, 165}, {570, 150}}}, green,
                 S::large),
            mark(shape::Highlighter{{{370, 185}}}, pink, S::medium),

            mark(shape::Text{{20, 215}, "Plain label", false}, red, S::medium),
            mark(shape::Text{darkText, "Near-black\nsecond line", false}, nearBlack, S::medium),
            mark(shape::Text{whiteText, "White text", false}, white, S::large),
            mark(shape::Text{yellowLabel, "Yellow", true}, yellow, S::small),
            mark(shape::Text{darkLabel, "Dark fill", true}, nearBlack, S::large),
            mark(shape::Text{{470, 320}, "Red\nfilled", true}, red, S::medium),

            mark(shape::Step{steps[0], 7}, red, stepSizes[0]),
            mark(shape::Step{steps[1], 12}, blue, stepSizes[1]),
            mark(shape::Step{steps[2], 123}, nearBlack, stepSizes[2]),
            mark(shape::Step{{215, 375}, -1}, yellow, S::medium),
            mark(shape::Step{{260, 375}, 3}, white, S::large),
            mark(shape::Redact{{400, 300, 100, 60}, RedactStyle::blur}, red),
        };
    }

    static QImage draw(QColor background, double scale)
    {
        QImage image = blank(size * scale, background);
        QPainter painter(&image);
        painter.scale(scale, scale);
        // The stripes go down before the marks, since multiply needs something beneath it to
        // darken.
        for (int i = 0; i < 4; ++i)
            painter.fillRect(QRectF(stripeLeft + i * stripeWidth, 20, stripeWidth, 180),
                             stripes[i]);
        for (const auto& a : marks())
            AR::draw(a, painter, scale);
        return image;
    }
};

struct Backdrop {
    const char* name;
    QColor color;
};
// Their lumas are about 245 and 34, on either side of the 128 by which the board test tells light
// from dark.
const Backdrop backdrops[] = {{"light", QColor(0xF4, 0xF5, 0xF7)},
                              {"dark", QColor(0x1E, 0x22, 0x28)}};

} // namespace

TEST(AnnotationRendererTest, ArrowGeometry)
{
    struct Case {
        double length, lineWidth, headLength, headHalfWidth, headStroke;
    };
    // The expected head length fits 8 + 3 · lineWidth, capped at 0.6 of the arrow's length: 23 for
    // width 5, but 18 when the arrow is only 30 long. The half width is 0.6 of the head length,
    // and the outline fits 0.4 · lineWidth with a floor of 1.5, which width 3 reaches.
    const Case cases[] = {
        {100, 5, 23, 13.8, 2},   {30, 5, 18, 10.8, 2},    {0.6, 5, 0.36, 0.216, 2},
        {100, 3, 17, 10.2, 1.5}, {100, 8, 32, 19.2, 3.2},
    };
    for (const auto& c : cases) {
        const auto arrow = AR::arrowGeometry({10, 10}, {10 + c.length, 10}, c.lineWidth);
        ASSERT_TRUE(arrow) << c.length;
        EXPECT_NEAR(arrow->headLength, c.headLength, 1e-9);
        EXPECT_NEAR(arrow->headHalfWidth, c.headHalfWidth, 1e-9);
        EXPECT_NEAR(arrow->headStroke, c.headStroke, 1e-9);
        EXPECT_NEAR(arrow->dotDiameter, 0.7 * c.lineWidth, 1e-9);
    }
    // There is no geometry at a length of 0.5, while 0.6 in the table above still has one. A NaN
    // coordinate must give none as well.
    EXPECT_FALSE(AR::arrowGeometry({10, 10}, {10.5, 10}, 5));
    EXPECT_FALSE(AR::arrowGeometry({10, 10}, {10, 10}, 5));
    EXPECT_FALSE(AR::arrowGeometry({10, 10}, {std::nan(""), 10}, 5));

    // The shaft tapers from 0.7 · lw to lw and reaches one point past the notch in the head's
    // back edge, which lies 0.18 · 23 in front of the head's base at 77.
    const auto arrow = AR::arrowGeometry({0, 0}, {100, 0}, 5);
    const QRectF shaft = arrow->shaft.boundingRect();
    EXPECT_NEAR(shaft.left(), 0, 1e-9);
    EXPECT_NEAR(shaft.right(), 77 + 0.18 * 23 + 1, 1e-9);
    EXPECT_TRUE(arrow->head.contains(QPointF(shaft.right() - 0.01, 0)));
    // The shaft's end is 5 wide, so its corners lie 2.5 from the axis; they too must be hidden
    // inside the head.
    EXPECT_TRUE(arrow->head.contains(QPointF(shaft.right() - 0.01, 2.49)));
    EXPECT_NEAR(shaft.height(), 5, 1e-9);
    EXPECT_TRUE(arrow->head.contains(QPointF(99, 0)));
    // The notch ends at 77 + 4.14 = 81.14, so 82 is just inside the head and 80 just outside.
    EXPECT_TRUE(arrow->head.contains(QPointF(82, 0)));
    EXPECT_FALSE(arrow->head.contains(QPointF(80, 0))); // in the notch, 0.18 · 23 deep
    // At x = 78 the back edge lies about 10.5 from the axis and the front edge 13.2, so 12 falls
    // between them.
    EXPECT_TRUE(arrow->head.contains(QPointF(78, 12))); // beside it, the barbs
}

TEST(AnnotationRendererTest, MeasuresOfRectanglesAndBadges)
{
    // The radius is 1.2 times the line width, but at most half the shorter side: width 8 would
    // give 9.6, and a side of 10 allows 5. The sign of the width must not matter.
    EXPECT_DOUBLE_EQ(AR::rectangleCornerRadius({0, 0, 10, 100}, 8), 5);
    EXPECT_DOUBLE_EQ(AR::rectangleCornerRadius({0, 0, 200, 100}, 3), 3.6);
    EXPECT_DOUBLE_EQ(AR::rectangleCornerRadius({200, 0, -10, 100}, 8), 5);

    const double r = stepRadius(StrokeSize::medium);
    EXPECT_DOUBLE_EQ(AR::stepFontSize(QString::number(7), r), 16.8);
    EXPECT_DOUBLE_EQ(AR::stepFontSize(QString::number(12), r), 14);
    // The minus sign counts as a character, so -1 gets the size of a two-digit number.
    EXPECT_DOUBLE_EQ(AR::stepFontSize(QString::number(-1), r), 14);
    EXPECT_DOUBLE_EQ(AR::stepFontSize(QString::number(123), stepRadius(StrokeSize::large)), 19);

    EXPECT_EQ(AR::foregroundOn(nearBlack), white);
    EXPECT_EQ(AR::foregroundOn(yellow), AR::nearBlack);
    EXPECT_EQ(AR::nearBlack, nearBlack);
}

TEST(AnnotationRendererTest, SmoothPathPassesThroughMidpoints)
{
    EXPECT_TRUE(AR::smoothPath({}).isEmpty());
    EXPECT_EQ(AR::smoothPath({{5, 5}}).currentPosition(), QPointF(5, 5));

    const QPainterPath path = AR::smoothPath({{0, 0}, {10, 0}, {10, 10}, {20, 10}});
    // Move, a curve to (10, 5), a curve to (15, 10), a line to the end; Qt keeps each
    // quadratic curve as a cubic one of three elements.
    ASSERT_EQ(path.elementCount(), 1 + 3 + 3 + 1);
    // Element 0 is the move, 1 to 3 the first curve and 4 to 6 the second, so 3 and 6 are the
    // curves' end points. (10, 5) is halfway between (10, 0) and (10, 10).
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(10, 5));
    EXPECT_EQ(QPointF(path.elementAt(6)), QPointF(15, 10));
    EXPECT_EQ(path.currentPosition(), QPointF(20, 10));
    // The corner point itself is only a control point.
    EXPECT_GT(QLineF(path.pointAtPercent(0.5), QPointF(10, 0)).length(), 1);
}

TEST(AnnotationRendererTest, SomeMarksDrawNothing)
{
    // An arrow that is too short, a highlighter without points and a redaction, which draw leaves
    // blank.
    const std::vector<Annotation> nothing = {
        mark(shape::Arrow{{10, 10}, {10.5, 10}}, red),
        mark(shape::Highlighter{{}}, yellow),
        mark(shape::Redact{{0, 0, 50, 50}, RedactStyle::pixelate}, red),
    };
    const QImage empty = blank({60, 60});
    EXPECT_EQ(drawn(nothing, {60, 60}, 1), empty);
    // The counterpart: an arrow only slightly longer must leave a trace, so the equality above
    // cannot come from a renderer that paints nothing at all.
    EXPECT_NE(drawn({mark(shape::Arrow{{10, 10}, {10.6, 10}}, red)}, {60, 60}, 2),
              blank({120, 120}));
}

TEST(AnnotationRendererTest, LeavesThePainterAsItFoundIt)
{
    QImage image = blank({200, 200}, Qt::white);
    QPainter painter(&image);
    // Every setting differs from a fresh painter's default, so a renderer that resets to defaults
    // instead of restoring is caught too.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setPen(QPen(Qt::green, 7, Qt::DashLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::cyan);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.setOpacity(0.75);
    painter.translate(3, 4);
    const QTransform transform = painter.transform();
    const QPainter::RenderHints hints = painter.renderHints();
    // All marks share one painter and are checked one by one, so a leaked setting shows at the
    // mark that caused it.
    for (const auto& a : Board::marks()) {
        AR::draw(a, painter, 1);
        EXPECT_EQ(painter.renderHints(), hints);
        EXPECT_EQ(painter.pen(), QPen(Qt::green, 7, Qt::DashLine, Qt::SquareCap, Qt::MiterJoin));
        EXPECT_EQ(painter.brush(), QBrush(Qt::cyan));
        EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceAtop);
        EXPECT_EQ(painter.opacity(), 0.75);
        EXPECT_EQ(painter.transform(), transform);
        EXPECT_FALSE(painter.hasClipping());
    }
}

TEST(AnnotationRendererTest, NegativeRectangleDrawsLikeItsStandardForm)
{
    // From (90, 80), a size of -60 by -50 reaches back to (30, 30), the same area as the standard
    // form.
    const auto flipped = mark(shape::Rectangle{{90, 80, -60, -50}}, blue, StrokeSize::large);
    const auto standard = mark(shape::Rectangle{{30, 30, 60, 50}}, blue, StrokeSize::large);
    EXPECT_EQ(drawn({flipped}, {120, 120}, 2), drawn({standard}, {120, 120}, 2));
}

TEST(AnnotationRendererTest, TextLinesFollowEachOtherOneLineHeightApart)
{
    const double fs = fontSize(StrokeSize::medium);
    // Measured rather than written as a number, so the expected distance follows the font in use.
    const double lineHeight = TextMetrics::layout("a", fs, std::nullopt, 0.3).lineHeight;
    // Plain text casts a halo per line, so two lines draw exactly like two labels of one
    // line each, the second moved down by the line height.
    const QImage both =
        drawn({mark(shape::Text{{10, 10}, "a\nb", false}, nearBlack)}, {80, 100}, 2, Qt::white);
    const QImage apart = drawn({mark(shape::Text{{10, 10}, "a", false}, nearBlack),
                                mark(shape::Text{{10, 10 + lineHeight}, "b", false}, nearBlack)},
                               {80, 100}, 2, Qt::white);
    EXPECT_EQ(both, apart);
}

TEST(AnnotationRendererTest, HighlighterDotsAndRoundEnds)
{
    const double hw = highlighterWidth(StrokeSize::large);
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage dot = drawn({mark(shape::Highlighter{{{50, 50}}}, blue, StrokeSize::large)},
                                 {100, 100}, scale, Qt::white);
        EXPECT_LT(luma(at(dot, scale, {50, 50})), 200);
        // The probes stay 2 points inside and outside the edge, clear of its antialiased pixels.
        EXPECT_LT(luma(at(dot, scale, {50, 50 + hw / 2 - 2})), 200);
        EXPECT_EQ(at(dot, scale, {50, 50 + hw / 2 + 2}), QColor(Qt::white));

        // Two points: a straight stroke whose ends are round, reaching half its width past
        // each point but not at the corners.
        const QImage line =
            drawn({mark(shape::Highlighter{{{30, 50}, {70, 50}}}, blue, StrokeSize::large)},
                  {100, 100}, scale, Qt::white);
        EXPECT_LT(luma(at(line, scale, {70 + hw / 2 - 2, 50})), 200);
        // A square end would cover this point. It lies 1.41 · (hw / 2 - 2) from the stroke's end,
        // which is outside the round cap only while hw is above roughly 14.
        EXPECT_EQ(at(line, scale, {70 + hw / 2 - 2, 50 + hw / 2 - 2}), QColor(Qt::white));
    }
}

TEST(AnnotationRendererTest, BoardAtBothScalesOnLightAndDark)
{
    for (const auto& backdrop : backdrops) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(backdrop.name) + (scale == 1 ? " @1x" : " @2x"));
            const QImage image = Board::draw(backdrop.color, scale);
            omrel::testing::writePicture(
                QStringLiteral("annotations-%1@%2x").arg(backdrop.name).arg(scale), image);
            const QColor bg = backdrop.color;
            const QColor redColor = red.toQColor();
            // One pixel in drawing units, 0.5 at 2x. The scans step by it so that they visit each
            // pixel at both scales.
            const double px = 1 / scale;

            // The medium arrow's tip: the round join reaches a point past the tip, no further.
            double lastRed = 0;
            for (double x = 170; x < 200; x += px)
                if (coverage(at(image, scale, {x, Board::mediumTo.y}), bg, redColor) > 0.5)
                    lastRed = x;
            EXPECT_NEAR(lastRed, Board::mediumTo.x + 1, 1.0);

            // The head is 2 · 13.8 wide plus its outline; measured upward, away from the shadow.
            double topRed = Board::mediumTo.y;
            // At x = 168.5, 21.5 behind the tip, the head is 0.6 · 21.5 = 12.9 high, and its
            // slanted outline adds about 1.2. The scan goes on past the gap between shaft and
            // barb, as the last red pixel found wins.
            for (double y = Board::mediumTo.y; y > Board::mediumTo.y - 25; y -= px)
                if (coverage(at(image, scale, {168.5, y}), bg, redColor) > 0.5)
                    topRed = y;
            EXPECT_NEAR(Board::mediumTo.y - topRed, 13.9, 1.0);

            // The soft shadow falls below the large arrow's shaft, not above it: add up how
            // much the backdrop darkens in a band of 4 points beside each edge.
            const double halfShaft = 2.8 + 1.2 * 80 / 129; // at x = 110
            const auto darkening = [&](double from, double to) {
                double sum = 0;
                // Weighting by px makes this an area: 2x takes twice as many samples at half the
                // weight, so the same limits serve both scales.
                for (double y = from; y < to; y += px)
                    sum += (luma(bg) - luma(at(image, scale, {110, y}))) * px;
                return sum;
            };
            const double y0 = Board::largeFrom.y;
            // halfShaft is about 3.5 here. Each band starts 1 point off the shaft, so that its
            // antialiased edge is not taken for shadow.
            const double above = darkening(y0 - halfShaft - 5, y0 - halfShaft - 1);
            const double below = darkening(y0 + halfShaft + 1, y0 + halfShaft + 5);
            const bool light = luma(bg) > 128;
            EXPECT_GT(below, 3 * above) << above << " " << below;
            // The dark backdrop has little brightness to lose, hence the much lower limit.
            EXPECT_GT(below, light ? 30 : 3) << below;

            // The Shift-drawn arrow's edge is antialiased: some pixels across it are partly blue.
            const Point tip = Board::shiftTo();
            EXPECT_NEAR(std::atan2(tip.y - Board::shiftFrom.y, tip.x - Board::shiftFrom.x),
                        std::numbers::pi / 4, 1e-12);
            const Point mid = (Board::shiftFrom + tip) * 0.5;
            int partial = 0;
            // Walks from the middle of the shaft at a right angle to it, up and to the right. Six
            // points are enough to leave the shaft, whose half width is at most 2.5, and
            // half-pixel steps do not jump over its edge.
            for (double k = 0; k < 6; k += px / 2) {
                const double t =
                    coverage(at(image, scale, mid + Point(k, -k) * (1 / std::sqrt(2.0))), bg,
                             blue.toQColor());
                partial += t > 0.15 && t < 0.85;
            }
            EXPECT_GE(partial, 1);

            // Multiply: a highlighter at 0.9 darkens each stripe by its own colour.
            const double hy = Board::highlightY;
            for (int i = 0; i < 4; ++i) {
                const QColor under = Board::stripes[i];
                // Samples the middle of each stripe: x = 370, 430, 490 and 550.
                const QColor got = at(image, scale, {Board::stripeLeft + 30 + 60 * i, hy});
                const QColor mark = yellow.toQColor();
                // A tenth of the backdrop stays and nine tenths are multiplied: a channel of 128
                // under a highlighter channel of 0 becomes 12.8, and under 255 it stays 128.
                const auto expected = [](int d, int s) { return d * (0.1 + 0.9 * s / 255.0); };
                EXPECT_NEAR(got.red(), expected(under.red(), mark.red()), 2) << i;
                EXPECT_NEAR(got.green(), expected(under.green(), mark.green()), 2) << i;
                EXPECT_NEAR(got.blue(), expected(under.blue(), mark.blue()), 2) << i;
            }

            // Plain near-black text wears a white halo, plain white text a near-black one.
            const auto extremes = [&](Point origin, double w, double h) {
                double lightest = 0, darkest = 255;
                for (double y = origin.y; y < origin.y + h; y += px)
                    for (double x = origin.x; x < origin.x + w; x += px) {
                        const double l = luma(at(image, scale, {x, y}));
                        lightest = std::max(lightest, l);
                        darkest = std::min(darkest, l);
                    }
                return std::pair(darkest, lightest);
            };
            const auto [darkTextMin, darkTextMax] = extremes(Board::darkText, 120, 30);
            const auto [whiteTextMin, whiteTextMax] = extremes(Board::whiteText, 120, 40);
            EXPECT_LT(darkTextMin, 30);
            EXPECT_GT(whiteTextMax, 245);
            // A halo shows only against a backdrop unlike it, so the dark halo is checked on light
            // and the white one on dark.
            if (light)
                EXPECT_LT(whiteTextMin, luma(bg) - 100);
            else
                EXPECT_GT(darkTextMax, luma(bg) + 60);

            // Filled labels: near-black text on yellow, white text on near-black.
            const auto [yellowMin, yellowMax] = extremes(Board::yellowLabel + Point(8, 6), 40, 12);
            EXPECT_LT(yellowMin, 50);
            const auto [darkFillMin, darkFillMax] =
                extremes(Board::darkLabel + Point(16, 9), 90, 30);
            EXPECT_GT(darkFillMax, 240);

            // Badges of 1, 2 and 3 characters: the number's ink is centred on the badge.
            for (int i = 0; i < 3; ++i) {
                const Point c = Board::steps[i];
                const double r = stepRadius(Board::stepSizes[i]);
                const QColor fill = (i == 0 ? red : i == 1 ? blue : nearBlack).toQColor();
                // The blue badge is measured with the ink chosen for red, so this relies on both
                // fills taking the same foreground.
                const QColor ink = AR::foregroundOn(i == 2 ? nearBlack : red).toQColor();
                double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
                for (double y = c.y - r; y < c.y + r; y += px)
                    for (double x = c.x - r; x < c.x + r; x += px) {
                        // Leaves out the rim and what lies beyond it, where the backdrop could
                        // pass for ink.
                        if (Point(x + px / 2, y + px / 2).distanceTo(c) > r - 1.5)
                            continue;
                        if (coverage(at(image, scale, {x, y}), fill, ink) > 0.5) {
                            left = std::min(left, x);
                            // A pixel spans x to x + px, so the far edge is recorded; using x
                            // alone would shift the centre by half a pixel.
                            right = std::max(right, x + px);
                            top = std::min(top, y);
                            bottom = std::max(bottom, y + px);
                        }
                    }
                // Without any ink, left and right keep their starting values and this stops the
                // test before the centres are compared.
                ASSERT_LT(left, right) << i;
                EXPECT_NEAR((left + right) / 2, c.x, 1.0) << i;
                EXPECT_NEAR((top + bottom) / 2, c.y, 1.0) << i;
                // Guards against a stray speck at the centre passing for a number.
                EXPECT_GT(right - left, 0.3 * r) << i;
            }
        }
    }
}
