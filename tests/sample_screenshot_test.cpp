/*
 * Checks the generated sample picture and the annotated document that goes with it, in English and
 * Dutch. Pixel probes check shape and colours, a pixel by pixel comparison checks that a
 * translation changes nothing but text, and text measurements tie annotation positions to the
 * words they cover. Coordinates are mostly in points with two pixels to a point, so probes
 * multiply by the scale and pixel loops divide by it. The parameterised tests run once for each
 * language; the comparison needs both images at once and is a plain test.
 */
#include "app/cli/sample_screenshot.hpp"

#include "core/document/color.hpp"
#include "core/document/text_metrics.hpp"
#include "pictures.hpp"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <variant>
#include <vector>

using namespace omrel;
namespace Sample = omrel::SampleScreenshot;

namespace {

class SampleScreenshotTest : public ::testing::TestWithParam<AppLanguage> {};

// The language's string becomes the suffix of the test name, so it has to differ between the
// values and hold only characters GoogleTest accepts in a name.
INSTANTIATE_TEST_SUITE_P(Languages, SampleScreenshotTest,
                         ::testing::Values(AppLanguage::en, AppLanguage::nl),
                         [](const auto& test) { return toString(test.param).toStdString(); });

// The colour at a point of the sample, read at the centre of its 2 × 2 pixels.
QColor at(const QImage& image, double x, double y)
{
    // The product is cut down to a whole pixel: point (249, 168) reads pixel (498, 336).
    return image.pixelColor(int(x * Sample::scale), int(y * Sample::scale));
}

bool isWhite(QRgb pixel)
{
    // Alpha is compared as well, so a white pixel that is partly transparent does not count as
    // white.
    return pixel == qRgba(255, 255, 255, 255);
}

// Where the two languages may differ: around every text that is translated, and the tag pills,
// which grow with their tag.
std::vector<QRectF> textZones()
{
    // Each entry is x, y, width and height in points. A zone excuses every difference within it:
    // one made too large hides real changes, one too small fails on translated text.
    std::vector<QRectF> zones = {
        {40, 61, 160, 22},
        {40, 93, 160, 22},
        {40, 125, 160, 22}, // Inbox, Today, Upcoming
        {40, 183, 160, 22},
        {40, 215, 160, 22},
        {40, 247, 160, 22}, // the projects
        {20, 157, 170, 15}, // section header
        {234, 56, 520, 36},
        {234, 102, 480, 22},            // title, subtitle
        {780, 68, 74, 19},              // button label
        Sample::contactRect.toQRectF(), //
        {252, 425, 400, 20},            // card title
    };
    for (const double rowY : Sample::taskRowY) {
        // A row at 200 gives a top of 180, a title zone from y 193 to 217 and a tag zone from 194
        // to 216.
        const double top = rowY - 20;
        zones.push_back({270, top + 13, 426, 24}); // title
        zones.push_back({699, top + 14, 124, 22}); // tag and pill
    }
    for (int day = 0; day < 7; ++day)
        zones.push_back({264.0 + 84 * day, 519, 40, 15});
    return zones;
}

double measuredWidth(const QString& text)
{
    // These arguments must yield the same widths the document places its highlighter by, because
    // the highlighter test allows no more than rounding differences.
    return TextMetrics::layout(text, 13, std::nullopt, 0).size.width();
}

} // namespace

TEST_P(SampleScreenshotTest, IsARoundedWindowAtTwiceItsPointSize)
{
    const QImage image = Sample::image(GetParam());
    omrel::testing::writePicture(QStringLiteral("sample-") + toString(GetParam()), image);

    // Stops on a wrong size, since the fixed coordinates below would then miss their targets or
    // fall outside the image.
    ASSERT_EQ(image.size(), QSize(1760, 1120));
    for (const QPoint corner : {QPoint(0, 0), QPoint(1759, 0), QPoint(0, 1119), QPoint(1759, 1119)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    // The colours must match exactly, so each probe has to land on a flat area, away from glyphs
    // and smoothed edges.
    EXPECT_EQ(at(image, 700, 30), QColor(Qt::white));         // content, right of the sidebar
    EXPECT_EQ(at(image, 100, 540), QColor(0xF3, 0xF3, 0xF6)); // sidebar
    EXPECT_EQ(at(image, 185, 196), QColor(0x2F, 0x7C, 0xF6)); // the selected project's row
    EXPECT_EQ(at(image, 249, 168), QColor(0x2F, 0xB3, 0x6B)); // the done task's check
    EXPECT_EQ(at(image, 532, 505), QColor(0x2F, 0x7C, 0xF6)); // Thursday's bar
    EXPECT_EQ(at(image, 448, 505), QColor(0xB9, 0xCC, 0xF3)); // Wednesday's bar
}

TEST(SampleScreenshot, LanguagesDifferOnlyInTheirTexts)
{
    const QImage english = Sample::image(AppLanguage::en);
    const QImage dutch = Sample::image(AppLanguage::nl);
    const std::vector<QRectF> zones = textZones();

    int differing = 0;
    int outside = 0;
    for (int y = 0; y < english.height(); ++y) {
        for (int x = 0; x < english.width(); ++x) {
            if (english.pixel(x, y) == dutch.pixel(x, y))
                continue;
            ++differing;
            // Taking the pixel's centre settles which side of a zone's edge it is on: column 80
            // becomes x 40.25, inside a zone that starts at 40, and column 79 becomes 39.75,
            // outside it.
            const QPointF point((x + 0.5) / Sample::scale, (y + 0.5) / Sample::scale);
            if (std::none_of(zones.begin(), zones.end(),
                             [&](const QRectF& zone) { return zone.contains(point); })) {
                // Only the first five places are reported, but the count goes on for the check at
                // the end.
                if (++outside <= 5)
                    ADD_FAILURE() << "differs outside the texts at " << point.x() << ","
                                  << point.y();
            }
        }
    }
    // Without this, two identical images would pass, although the language had no effect.
    EXPECT_GT(differing, 0);
    EXPECT_EQ(outside, 0);
}

TEST_P(SampleScreenshotTest, ContactLineFitsInsideItsRedaction)
{
    const Sample::Content content = Sample::content(GetParam());
    const TextMetrics::Block block = TextMetrics::layout(content.contactLine, 13, std::nullopt, 0);
    // The fit is worked out from a left edge at 290 and a baseline at 388, with the width going
    // right, the ascent up and the descent down.
    const Rect r = Sample::contactRect;
    // With room to spare, so that a slightly wider font still fits.
    EXPECT_LE(290 + block.lines.front().width, r.maxX() - 12) << content.contactLine.toStdString();
    EXPECT_GE(388 - block.ascent, r.minY());
    EXPECT_LE(388 + block.descent, r.maxY());

    // Nothing of the line shows beside or below the redaction: the band around it is white but
    // for the envelope sign left of it.
    const QImage image = Sample::image(GetParam());
    for (int y = 360 * 2; y < 410 * 2; ++y) {
        for (int x = 286 * 2; x < 860 * 2; ++x) {
            const QPointF point((x + 0.5) / 2, (y + 0.5) / 2);
            if (r.toQRectF().contains(point))
                continue;
            // An assertion rather than an expectation, so that one stray glyph does not report
            // every pixel it covers.
            ASSERT_TRUE(isWhite(image.pixel(x, y))) << point.x() << "," << point.y();
        }
    }
}

TEST_P(SampleScreenshotTest, HighlighterSpansTheDueDateLessSixPointsEachSide)
{
    const Sample::Content content = Sample::content(GetParam());
    const QStringList parts = content.subtitle.split(QStringLiteral(" · "));
    ASSERT_EQ(parts.size(), 2);
    // Splitting removed the separator, so it is added back before measuring; the date starts after
    // it.
    const double prefix = measuredWidth(parts.front() + QStringLiteral(" · "));
    const double due = measuredWidth(parts.back());

    const OmrelDocument doc = Sample::document(GetParam());
    // Relies on the highlighter being the first annotation; any other shape there gives a null
    // pointer.
    const auto* highlighter = std::get_if<shape::Highlighter>(&doc.annotations.front().shape);
    ASSERT_NE(highlighter, nullptr);
    ASSERT_EQ(highlighter->points.size(), 2u);
    const Point start = highlighter->points[0];
    const Point end = highlighter->points[1];
    EXPECT_EQ(start.y, 114);
    EXPECT_EQ(end.y, 114);
    // With a prefix of 100 and a date 80 wide, the date runs from 336 to 416 and the highlighter
    // from 342 to 410.
    EXPECT_DOUBLE_EQ(start.x, 236 + prefix + 6);
    EXPECT_DOUBLE_EQ(end.x - start.x, due - 12);
    EXPECT_GT(end.x - start.x, 40); // a real stretch of the date, not a dot
}

TEST_P(SampleScreenshotTest, DocumentIsTheSameOnEveryCallButForIdentifiers)
{
    const OmrelDocument first = Sample::document(GetParam());
    OmrelDocument second = Sample::document(GetParam());
    ASSERT_EQ(first.annotations.size(), 7u);
    ASSERT_EQ(second.annotations.size(), first.annotations.size());

    std::set<QUuid> ids;
    for (size_t i = 0; i < first.annotations.size(); ++i) {
        ids.insert(first.annotations[i].id);
        ids.insert(second.annotations[i].id);
        // With the identifiers made equal, the comparison at the end covers everything else.
        second.annotations[i].id = first.annotations[i].id;
    }
    // Seven from each document: an identifier repeated within one document or shared by both would
    // make the set smaller.
    EXPECT_EQ(ids.size(), 14u);
    EXPECT_EQ(first, second);
}
