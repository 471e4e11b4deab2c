#include "core/render_cache.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

using namespace omrel;
using namespace omrel::test;

namespace {

struct Case {
    const char* name;
    Background background;
    bool transparentScreenshot;
    double inset;
};

// A picture with a hole of transparency: its frame is not opaque.
QImage withTransparency(QImage image)
{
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
    const PreparedImage prepared = *Renderer::prepare(source, doc);

    RenderCache cache;
    RenderOptions options{QSizeF(333, 241), 2, false, std::nullopt, {}};
    const auto same = [&](const char* step) {
        const std::optional<QImage> cached = cache.render(prepared, doc, options);
        const std::optional<QImage> whole = Renderer::render(prepared, doc, options);
        ASSERT_TRUE(cached && whole) << step;
        EXPECT_EQ(cached->format(), whole->format()) << step;
        EXPECT_EQ(largestDifference(*cached, *whole), 0) << step;
    };

    same("first");
    options.hiddenAnnotationIDs = {arrow.id};
    same("a mark left out");
    options.hiddenAnnotationIDs = {};
    doc.annotations.push_back(mark(shape::Step{{60, 60}, 1}));
    same("a mark added");
    const bool kept = Renderer::canDrawMarksOver(prepared, Renderer::layout(prepared, doc.style));
    EXPECT_EQ(cache.underRenders(), kept ? 1 : 0);

    doc.style.padding = 0.1;
    same("another padding");
    options.pixelSize = QSizeF(300, 200);
    same("another size");
    EXPECT_EQ(cache.underRenders(), kept ? 3 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, RenderCacheTest,
    ::testing::Values(Case{"preset", BeautifyStyle().background, false, 0},
                      Case{"transparent", background::Transparent{}, false, 0.3},
                      Case{"insetAroundTransparency", background::Solid{RGBA::white}, true, 0.3},
                      Case{"frameLetsThrough", background::Solid{RGBA::white}, true, 0}),
    [](const ::testing::TestParamInfo<Case>& tested) { return std::string(tested.param.name); });

TEST(RenderCache, GivesNothingForASizeTheRendererRefuses)
{
    const SourceImage source(screenshotPixels(100, 80), 1);
    const OmrelDocument doc;
    const PreparedImage prepared = *Renderer::prepare(source, doc);
    RenderCache cache;
    EXPECT_FALSE(cache.render(prepared, doc, {QSizeF(0, 50), 1, false, std::nullopt, {}}));
    EXPECT_TRUE(cache.render(prepared, doc, {QSizeF(50, 50), 1, false, std::nullopt, {}}));
}

} // namespace
