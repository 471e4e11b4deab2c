/*
 * Holds the render cache to the renderer's own output. A test changes the marks, the style or the
 * size step by step, renders each state both ways and allows no difference in any pixel. One cache
 * lives through all steps of a test, so each step starts from what the previous one left behind,
 * and their order matters. Counters on the cache then tell how often it really drew again, which
 * equal pixels alone cannot show. A separate test draws marks on their own to check the reach the
 * cache gives for them.
 */
#include "core/image/image_memory.hpp"
#include "core/render/annotation_renderer.hpp"
#include "core/render/render_cache.hpp"

#include "render_fixture.hpp"

#include <QPainter>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace omrel;
using namespace omrel::test;

namespace {

// One look to render. Whether its framing can be kept is not listed here; the test asks the
// renderer.
struct Case {
    const char* name;
    Background background;
    bool transparentScreenshot;
    double inset;
};

// GoogleTest finds this by its name and argument type and prints the case by name in failure
// messages instead of as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// A picture with a hole of transparency: its frame is not opaque.
QImage withTransparency(QImage image)
{
    // The format needs an alpha channel first, or the transparent pixels could not be stored.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 60; ++x)
            image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return image;
}

class RenderCacheTest : public ::testing::TestWithParam<Case> {};

// Every render through the cache equals the renderer's own, whatever changed in between, and
// the picture under the marks is drawn again only when something other than the marks changed.
TEST_P(RenderCacheTest, RendersWhatTheRendererRendersAndKeepsTheFramingAcrossMarkChanges)
{
    const Case& c = GetParam();
    QImage pixels = screenshotPixels(400, 260);
    if (c.transparentScreenshot)
        pixels = withTransparency(pixels);
    const SourceImage source(pixels, 2);
    OmrelDocument doc;
    doc.style = style(c.background, 0.4, 0.5, 0.7, c.inset);
    const Annotation arrow = mark(shape::Arrow{{20, 20}, {150, 90}});
    const Annotation label = mark(shape::Text{{30, 80}, QStringLiteral("Here"), true});
    doc.annotations = {arrow, mark(shape::Rectangle{{100, 20, 60, 40}}), label};
    // Prepared once; the steps below change the document and the options and render them with this
    // same image.
    const PreparedImage prepared = *Renderer::prepare(source, doc);

    RenderCache cache;
    RenderOptions options{QSizeF(333, 241), 2, false, std::nullopt, {}};
    // The renderer's own answer on whether marks can go on top of a finished picture. It decides
    // the expected format and counts below, and has to stay true for the later padding and size as
    // well.
    const bool kept = Renderer::canDrawMarksOver(prepared, Renderer::layout(prepared, doc.style));
    // Each render is let go of before the next, whose pixels may then be the same memory.
    const auto same = [&](const char* step) {
        const std::optional<QImage> cached = cache.render(prepared, doc, options);
        const std::optional<QImage> whole = Renderer::render(prepared, doc, options);
        // An assertion inside a lambda leaves only the lambda, so the later steps still run after
        // a failure here.
        ASSERT_TRUE(cached && whole) << step;
        // An opaque picture is drawn by copying; a frame that lets the background through is
        // rendered by the renderer itself, in its format.
        const bool opaque = ImageMemory::everyPixelOpaque(*whole);
        const QImage::Format expected = !kept    ? whole->format()
                                        : opaque ? QImage::Format_RGB32
                                                 : QImage::Format_ARGB32_Premultiplied;
        EXPECT_EQ(cached->format(), expected) << step;
        EXPECT_EQ(cached->colorSpace(), whole->colorSpace()) << step;
        // Zero is meant strictly: a reused picture may not differ by even one level of rounding.
        EXPECT_EQ(largestDifference(*cached, *whole), 0) << step;
    };

    same("first");
    // The arrow stays in the document and is left out by its id, so only the options change in
    // this step.
    options.hiddenAnnotationIDs = {arrow.id};
    same("a mark left out");
    options.hiddenAnnotationIDs = {};
    doc.annotations.push_back(mark(shape::Step{{60, 60}, 1}));
    same("a mark added");
    // Three renders and one drawing of the picture underneath, since only marks differed. Where
    // the framing cannot be kept the cache never draws one, so the count stays 0.
    EXPECT_EQ(cache.underRenders(), kept ? 1 : 0);

    doc.style.padding = 0.1;
    same("another padding");
    options.pixelSize = QSizeF(300, 200);
    same("another size");
    // The padding and the size each cost one more drawing: 1 + 1 + 1 = 3.
    EXPECT_EQ(cache.underRenders(), kept ? 3 : 0);
}

// The last two cases differ only in their inset, 0.3 against 0, around the same screenshot with a
// hole. The names become part of the test names, which allow no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Looks, RenderCacheTest,
    ::testing::Values(Case{"preset", BeautifyStyle().background, false, 0},
                      Case{"transparent", background::Transparent{}, false, 0.3},
                      Case{"insetAroundTransparency", background::Solid{RGBA::white}, true, 0.3},
                      Case{"frameLetsThrough", background::Solid{RGBA::white}, true, 0}),
    [](const ::testing::TestParamInfo<Case>& tested) { return std::string(tested.param.name); });

// The canvas's life: marks picked up, moved, put down, added, recoloured, deleted and
// reordered, overlapping one another and the frame's edge, each render updated in place from
// the one before.
TEST(RenderCache, UpdatesOnlyWhereMarksCameOrWentAndStillRendersWhatTheRendererRenders)
{
    const SourceImage source(screenshotPixels(500, 320), 2);
    OmrelDocument doc;
    doc.style = style(BeautifyStyle().background, 0.3, 0.6, 0.6, 0);
    const RGBA yellow = AnnotationPalette::colors()[2];
    Annotation arrow = mark(shape::Arrow{{20, 30}, {200, 120}});
    const Annotation box = mark(shape::Rectangle{{150, 60, 80, 60}}, yellow, StrokeSize::large);
    const Annotation stroke =
        mark(shape::Highlighter{{{30, 100}, {90, 104}, {160, 98}, {240, 110}}}, yellow);
    // Starts at x -8, left of the screenshot's own edge, so its area has to be cut when it is
    // updated or removed.
    const Annotation plain =
        mark(shape::Text{{-8, 130}, QStringLiteral("Edge"), false}, RGBA::white);
    const Annotation filled = mark(shape::Text{{120, 20}, QStringLiteral("Label"), true});
    const Annotation badge = mark(shape::Step{{240, 155}, 1});
    const Annotation redaction = mark(shape::Redact{Rect(60, 40, 50, 30), RedactStyle::pixelate});
    doc.annotations = {redaction, arrow, box, stroke, plain, filled, badge};
    const PreparedImage prepared = *Renderer::prepare(source, doc);

    RenderCache cache;
    RenderOptions options{QSizeF(420, 281), 2, false, std::nullopt, {}};
    // Reads the document and options by reference, so each call renders their current state. The
    // cached image is let go of on return, which leaves the cache free to update it in place at
    // the next step.
    const auto same = [&](const char* step) {
        const std::optional<QImage> cached = cache.render(prepared, doc, options);
        const std::optional<QImage> whole = Renderer::render(prepared, doc, options);
        ASSERT_TRUE(cached && whole) << step;
        EXPECT_EQ(largestDifference(*cached, *whole), 0) << step;
    };
    same("first");
    // Hiding, moving and showing the arrow again are three separate renders, as in a drag: the old
    // place has to be restored before the new one is painted.
    options.hiddenAnnotationIDs = {arrow.id};
    same("the arrow picked up");
    arrow = arrow.translated(37.5, 21.25);
    doc.replace(arrow);
    same("moved, still hidden");
    options.hiddenAnnotationIDs = {};
    same("put down");
    // Keeps the id, shape and size and changes the colour alone, so the area to repaint is the
    // same before and after.
    doc.replace(Annotation{box.id, box.shape, AnnotationPalette::colors()[5], box.size});
    same("recoloured");
    // Runs from one corner of the 250 by 160 point screenshot almost to the opposite one, so its
    // area overlaps that of many other marks, which must be redrawn in the right order.
    doc.add(mark(shape::Arrow{{240, 150}, {10, 10}}, RGBA::black, StrokeSize::small));
    same("added across everything");
    doc.remove(plain.id);
    same("deleted at the frame's edge");
    doc.replace(filled.translated(-130, 0));
    same("moved out of the frame");
    // Neither mark changes, only which is drawn first, so comparing the marks one by one without
    // their order would miss it.
    std::swap(doc.annotations[2], doc.annotations[3]);
    same("reordered");
    // None of the steps touched the style, the size or the image, so the picture under the marks
    // was drawn just once.
    EXPECT_EQ(cache.underRenders(), 1);
    EXPECT_EQ(cache.fullMarkRenders(), 2); // the first, and after the order changed

    // Held by the caller, the last render is left alone and a new one made.
    const std::optional<QImage> held = cache.render(prepared, doc, options);
    // copy() takes pixels of its own. A plain assignment would share them with the held image, and
    // painting over that memory would go unnoticed.
    const QImage before = held->copy();
    doc.remove(badge.id);
    same("while the last one is held");
    EXPECT_EQ(largestDifference(*held, before), 0);
}

// Nothing a mark paints lies outside its reach, whatever its size and the pixels per point.
TEST(RenderCache, AMarkPaintsOnlyWithinItsReach)
{
    // Includes extremes: an arrow 0.3 points long, a rectangle 3 points high, and two-line text
    // with a descender and a ring above a capital.
    const std::vector<Annotation::Shape> shapes = {
        shape::Arrow{{100, 100}, {160, 40}},
        shape::Arrow{{100, 100}, {100.3, 100}},
        shape::Rectangle{{80, 80, 90, 3}},
        shape::Highlighter{{{60, 100}, {120, 130}, {170, 90}}},
        shape::Text{{60, 80}, QStringLiteral("Wq\nÅgy"), true},
        shape::Text{{60, 80}, QStringLiteral("Wq\nÅgy"), false},
        shape::Step{{120, 120}, 12},
    };
    for (const double pixelScale : {1.0, 2.0, 3.5}) {
        for (const StrokeSize size : allStrokeSizes) {
            for (const Annotation::Shape& s : shapes) {
                const Annotation a = mark(s, RGBA::white, size);
                QImage image(int(300 * pixelScale), int(300 * pixelScale),
                             QImage::Format_ARGB32_Premultiplied);
                // On a transparent ground, any pixel with alpha was painted by the mark.
                image.fill(Qt::transparent);
                {
                    // The inner scope ends the painter before the pixels are read.
                    QPainter painter(&image);
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setTransform(QTransform::fromScale(pixelScale, pixelScale));
                    AnnotationRenderer::draw(a, painter, pixelScale);
                }
                // The reach is in points and is scaled like the drawing, without rounding to whole
                // pixels.
                const QRectF reach = QTransform::fromScale(pixelScale, pixelScale)
                                         .mapRect(RenderCache::reach(a).toQRectF());
                // A pixel counts by its centre. If the reach ends at 170.5 pixels, column 170 may
                // be painted, but column 171, centred at 171.5, may not.
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (qAlpha(image.pixel(x, y)) != 0 && !reach.contains(x + 0.5, y + 0.5))
                            FAIL() << "kind " << s.index() << " at " << x << "," << y << " scale "
                                   << pixelScale;
            }
        }
    }
}

TEST(RenderCache, GivesNothingForASizeTheRendererRefuses)
{
    const SourceImage source(screenshotPixels(100, 80), 1);
    const OmrelDocument doc;
    const PreparedImage prepared = *Renderer::prepare(source, doc);
    // The same cache serves both calls: a refused size gives nothing, and must not keep the next
    // valid one from rendering.
    RenderCache cache;
    EXPECT_FALSE(cache.render(prepared, doc, {QSizeF(0, 50), 1, false, std::nullopt, {}}));
    EXPECT_TRUE(cache.render(prepared, doc, {QSizeF(50, 50), 1, false, std::nullopt, {}}));
}

} // namespace
