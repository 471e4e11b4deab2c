/*
 * Checks the annotation model through its public calls: rectangle and point geometry, tool
 * shortcuts, stroke measures, the hit testing, bounds and equality of a single annotation, and the
 * numbering, lookup, editing, cropping and JSON form of a whole document. The helpers build
 * annotations with a fresh identifier and the default colour, so a test that compares two of them
 * keeps one and copies it. Many tests walk a table of cases that sit just on either side of a
 * limit, and the index printed on failure names the row. The tests share no state and can run in
 * any order.
 */
#include "core/document/annotation.hpp"
#include "core/document/text_metrics.hpp"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace omrel;

namespace {

Annotation make(Annotation::Shape shape, StrokeSize size = StrokeSize::medium)
{
    return {newIdentifier(), std::move(shape), AnnotationPalette::defaultColor(), size};
}

Annotation step(std::int64_t number)
{
    return make(shape::Step{{10, 10}, number});
}

// Gives the numbers in document order and skips shapes that are not steps, so a mixed document can
// be compared by its numbering alone.
std::vector<std::int64_t> stepNumbers(const OmrelDocument& doc)
{
    std::vector<std::int64_t> numbers;
    for (const auto& a : doc.annotations)
        if (const auto* s = std::get_if<shape::Step>(&a.shape))
            numbers.push_back(s->number);
    return numbers;
}

} // namespace

TEST(GeometryTest, RectangleRules)
{
    const Rect r(0, 0, 10, 10);
    // The left and top edges belong to a rectangle and the right and bottom ones do not, so
    // neighbouring rectangles never both contain a point on their shared edge.
    EXPECT_TRUE(r.contains({0, 0}));
    EXPECT_FALSE(r.contains({10, 5}));
    EXPECT_FALSE(r.contains({5, 10}));
    // A negative width runs leftwards from x: 10 - 4 = 6 becomes the left edge and 4 the width.
    // Containment uses that same normalised form.
    EXPECT_EQ(Rect(10, 10, -4, 10).standardized(), Rect(6, 10, 4, 10));
    EXPECT_TRUE(Rect(10, 10, -4, 10).contains({7, 12}));

    // Null and empty differ. Taking 6 from each side of a width of 10 leaves less than nothing,
    // which is null; taking 5 leaves a rectangle of size zero that still has a place.
    EXPECT_TRUE(r.insetBy(6).isNull());
    EXPECT_EQ(r.insetBy(5), Rect(5, 5, 0, 0));
    EXPECT_TRUE(r.insetBy(5).isEmpty());
    EXPECT_FALSE(r.insetBy(5).isNull());
    EXPECT_TRUE(Rect::null().insetBy(-5).isNull());
    EXPECT_FALSE(Rect::null().contains({0, 0}));
    EXPECT_EQ(Rect::null(), Rect::null());

    // Rectangles that are apart have a null intersection, while those that only touch give one of
    // zero width at the shared edge.
    EXPECT_TRUE(r.intersection(Rect(20, 0, 5, 5)).isNull());
    EXPECT_EQ(r.intersection(Rect(10, 0, 5, 5)), Rect(10, 0, 0, 5));
    EXPECT_EQ(r.intersection(Rect(15, 15, -10, -10)), Rect(5, 5, 5, 5));
    // Rounds outwards: x runs from 0.5 to 2.5 and becomes 0 to 3, y runs from 1.2 to 3.2 and
    // becomes 1 to 4.
    EXPECT_EQ(Rect(0.5, 1.2, 2, 2).integral(), Rect(0, 1, 3, 3));

    const Point pts[] = {{3, 9}, {-1, 4}, {5, 5}};
    EXPECT_EQ(Rect::fromPoints(pts), Rect(-1, 4, 6, 5));
    EXPECT_EQ(Rect::fromPoints(std::span(pts, 1)), Rect(3, 9, 0, 0));
    EXPECT_TRUE(Rect::fromPoints({}).isNull());
    EXPECT_EQ(Rect::fromCorners({10, 2}, {4, 8}), Rect(4, 2, 6, 6));

    EXPECT_DOUBLE_EQ(Point(5, 5).distanceToSegment({0, 0}, {10, 0}), 5);
    // Past the end of a segment the distance is to its end point, here 3 and 4 away, so 5. A
    // segment of no length is measured as a point.
    EXPECT_DOUBLE_EQ(Point(-3, 4).distanceToSegment({0, 0}, {10, 0}), 5);
    EXPECT_DOUBLE_EQ(Point(3, 4).distanceToSegment({0, 0}, {0, 0}), 5);
}

TEST(ToolTest, Shortcuts)
{
    EXPECT_EQ(toolForShortcut(u'B'), Tool::redact);
    EXPECT_EQ(toolForShortcut(u'n'), Tool::step);
    EXPECT_EQ(toolForShortcut(u'V'), Tool::select);
    EXPECT_EQ(toolForShortcut(u's'), std::nullopt);
    // Going from tool to letter and back also shows that no two tools share a letter, as the
    // lookup could return only one of them.
    for (const Tool tool : allTools)
        EXPECT_EQ(toolForShortcut(shortcut(tool)), tool);
}

TEST(StrokeSizeTest, Measures)
{
    EXPECT_EQ(lineWidth(StrokeSize::large), 8);
    EXPECT_EQ(highlighterWidth(StrokeSize::small), 14);
    EXPECT_EQ(fontSize(StrokeSize::medium), 22);
    EXPECT_EQ(stepRadius(StrokeSize::large), 19);
    EXPECT_EQ(Annotation::arrowHeadLength(lineWidth(StrokeSize::small)), 17);
    EXPECT_EQ(fromJson<StrokeSize>(QJsonValue("large")), StrokeSize::large);
    EXPECT_FALSE(fromJson<StrokeSize>(QJsonValue("Large")).has_value());
    EXPECT_EQ(fromJson<RedactStyle>(toJson(RedactStyle::blur)), RedactStyle::blur);
}

TEST(AnnotationTest, IsMeaningful)
{
    struct Case {
        Annotation::Shape shape;
        bool kept;
    };
    // The limits lie at a length of 6 for arrows and at 4 for both sides of a box, measured after
    // negative sizes are normalised. A highlighter needs two points, even equal ones, and text
    // needs something besides white space.
    const Case cases[] = {
        {shape::Arrow{{0, 0}, {5.99, 0}}, false},
        {shape::Arrow{{0, 0}, {0, 6}}, true},
        {shape::Rectangle{Rect(10, 10, -4, 10)}, true},
        {shape::Rectangle{Rect(0, 0, 3.9, 10)}, false},
        {shape::Redact{Rect(0, 0, 4, 3.9), RedactStyle::blur}, false},
        {shape::Redact{Rect(0, 0, 4, 4), RedactStyle::blur}, true},
        {shape::Highlighter{{{1, 1}}}, false},
        {shape::Highlighter{{{1, 1}, {1, 1}}}, true},
        {shape::Text{{0, 0}, " \n\t\n ", false}, false},
        {shape::Text{{0, 0}, " x ", true}, true},
        {shape::Step{{0, 0}, 7}, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(make(cases[i].shape).isMeaningful(), cases[i].kept) << i;
}

TEST(AnnotationTest, HitTesting)
{
    struct Case {
        Annotation::Shape shape;
        Point p;
        double tolerance;
        bool hit;
    };
    const shape::Rectangle square{Rect(0, 0, 100, 100)};
    const shape::Arrow arrow{{0, 0}, {100, 0}};
    const shape::Highlighter stroke{{{0, 0}, {100, 0}}};
    // A rectangle is hit on its outline only. Half the medium line, 2.5, plus the tolerance of 5
    // reaches 7.5 from an edge: x = 92.5 hits and 92.4 does not. In the 10 by 10 square the centre
    // is 5 from each edge, so it hits. A redaction is hit anywhere inside, with its far edge
    // excluded: 20 + 2 = 22 misses.
    const Case cases[] = {
        {square, {0, 50}, 5, true},
        {square, {-7, 50}, 5, true},
        {square, {50, 50}, 5, false},
        {square, {-8, 50}, 5, false},
        {square, {92.4, 50}, 5, false},
        {square, {92.5, 50}, 5, true},
        {shape::Rectangle{Rect(0, 0, 10, 10)}, {5, 5}, 5, true},
        {arrow, {50, 4.5}, 0, true},
        {arrow, {50, 4.6}, 0, false},
        {arrow, {-4, 0}, 0, true},
        {stroke, {50, 10}, 0, true},
        {stroke, {50, 10.1}, 0, false},
        {stroke, {110, 0}, 0, true},
        {shape::Highlighter{{{5, 5}}}, {5, 15}, 0, true},
        {shape::Highlighter{}, {0, 0}, 100, false},
        {shape::Step{{0, 0}, 1}, {14, 0}, 0, true},
        {shape::Step{{0, 0}, 1}, {15, 0}, 0, false},
        {shape::Redact{Rect(0, 0, 20, 20), RedactStyle::pixelate}, {22, 10}, 2, false},
        {shape::Redact{Rect(0, 0, 20, 20), RedactStyle::pixelate}, {21.9, 10}, 2, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(make(cases[i].shape).hitTest(cases[i].p, cases[i].tolerance), cases[i].hit) << i;
}

TEST(AnnotationTest, TextBoundsAreTheLabelBox)
{
    const auto text = make(shape::Text{{10, 20}, "First line\n\nThird", false}, StrokeSize::small);
    const Rect box = TextMetrics::boxRect(QPointF(10, 20), "First line\n\nThird", 16);
    EXPECT_EQ(text.bounds(), box);
    // Anywhere in the box counts, between lines and in the padding too.
    EXPECT_TRUE(text.hitTest({box.midX(), box.midY()}, 0));
    // The box starts at the text's origin, x = 10, so a tolerance of 2 reaches x = 8 and no
    // further.
    EXPECT_TRUE(text.hitTest({10.5, 20.5}, 0));
    EXPECT_TRUE(text.hitTest({8, 20}, 2));
    EXPECT_FALSE(text.hitTest({7.9, 20}, 2));
}

TEST(AnnotationTest, BoundsAndTranslation)
{
    // Bounds take in what is drawn around the points. The arrow grows by 23 on each side: 10 - 23
    // = -13, and its width is 10 + 46 = 56. The rectangle grows by half its line, 2.5, after being
    // normalised to x = 6 and width 4.
    EXPECT_EQ(make(shape::Arrow{{10, 10}, {20, 30}}).bounds(), Rect(-13, -13, 56, 66));
    EXPECT_EQ(make(shape::Rectangle{Rect(10, 10, -4, 10)}).bounds(), Rect(3.5, 7.5, 9, 15));
    EXPECT_EQ(make(shape::Step{{50, 50}, 1}, StrokeSize::small).bounds(), Rect(37, 37, 26, 26));
    EXPECT_TRUE(make(shape::Highlighter{}).bounds().isNull());

    const Annotation original = make(shape::Highlighter{{{1, 2}, {3, 4}}});
    const Annotation moved = original.translated(10, -1);
    EXPECT_EQ(moved.id, original.id);
    EXPECT_EQ(std::get<shape::Highlighter>(moved.shape).points,
              (std::vector<Point>{{11, 1}, {13, 3}}));
    const auto text = make(shape::Text{{1, 1}, "x", true}).translated(1, 1);
    EXPECT_EQ(std::get<shape::Text>(text.shape), (shape::Text{{2, 2}, "x", true}));
}

TEST(AnnotationTest, EqualityIsExact)
{
    Annotation a = make(shape::Arrow{{0, 0}, {10, 10}});
    Annotation b = a;
    EXPECT_EQ(a, b);
    b.shape = shape::Arrow{{0, 0}, {10, 10 + 1e-12}};
    EXPECT_NE(a, b);
    // Starts again from an equal copy, so that the colour is the only difference left to detect.
    b = a;
    b.color = a.color.withAlpha(0.999);
    EXPECT_NE(a, b);
}

TEST(DocumentTest, StepNumbering)
{
    OmrelDocument doc;
    EXPECT_EQ(doc.nextStepNumber(), 1);
    doc.add(step(1));
    doc.add(step(5));
    doc.add(step(2));
    // The next number follows the highest one, 5, and not the last one added, 2. At the largest
    // integer it stays put instead of overflowing.
    EXPECT_EQ(doc.nextStepNumber(), 6);

    OmrelDocument negative;
    negative.add(step(-3));
    EXPECT_EQ(negative.nextStepNumber(), -2);

    OmrelDocument huge;
    huge.add(step(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(huge.nextStepNumber(), std::numeric_limits<std::int64_t>::max());

    OmrelDocument mixed;
    mixed.add(step(5));
    mixed.add(make(shape::Arrow{{0, 0}, {9, 9}}));
    mixed.add(step(2));
    mixed.add(make(shape::Rectangle{Rect(0, 0, 9, 9)}));
    mixed.add(step(9));
    // Renumbering goes by document order and not by the old numbers: 5, 2, 9 become 1, 2, 3, with
    // the other shapes left where they are.
    mixed.renumberSteps();
    EXPECT_EQ(stepNumbers(mixed), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(DocumentTest, LookupAndEditing)
{
    OmrelDocument doc;
    const Annotation rect = make(shape::Rectangle{Rect(0, 0, 100, 100)});
    const Annotation redact = make(shape::Redact{Rect(-10, 40, 30, 20), RedactStyle::blur});
    doc.add(rect);
    doc.add(redact);
    // Both shapes lie under this point, and the mark wins although the redaction was added later.
    // At x = 15 the rectangle's outline is out of reach, which leaves the redaction.
    EXPECT_EQ(doc.annotationAt({0, 50}, 2), rect);
    EXPECT_EQ(doc.annotationAt({15, 50}, 2), redact);
    EXPECT_EQ(doc.annotationAt({50, 50}, 2), std::nullopt);
    EXPECT_EQ(doc.marks(), std::vector<Annotation>{rect});
    EXPECT_EQ(doc.redactions(), std::vector<Annotation>{redact});

    const Annotation first = make(shape::Arrow{{0, 0}, {100, 100}});
    const Annotation second = make(shape::Arrow{{0, 100}, {100, 0}});
    OmrelDocument arrows;
    arrows.add(first);
    arrows.add(second);
    EXPECT_EQ(arrows.annotationAt({50, 50}, 0), second);

    // Two entries may carry the same identifier: the lookup gives the first, and removing takes
    // out both. Replacing an identifier the document does not hold changes nothing.
    OmrelDocument twins;
    const Annotation twin = make(shape::Step{{1, 1}, 1});
    twins.add(twin);
    twins.add(first);
    twins.add(twin);
    EXPECT_EQ(twins.indexOf(twin.id), 0u);
    EXPECT_EQ(twins.indexOf(newIdentifier()), std::nullopt);
    twins.remove(twin.id);
    EXPECT_EQ(twins.annotations, std::vector<Annotation>{first});

    const OmrelDocument before = twins;
    twins.replace(make(shape::Step{{2, 2}, 2}));
    EXPECT_EQ(twins, before);
    Annotation recoloured = first;
    recoloured.color = RGBA::black;
    twins.replace(recoloured);
    EXPECT_EQ(twins.annotations, std::vector<Annotation>{recoloured});
}

TEST(DocumentTest, ClampCrop)
{
    struct Case {
        Rect crop;
        QSizeF image;
        std::optional<Rect> expected;
    };
    const QSizeF hundred(100, 100);
    // Edges are rounded, not sizes: 10.4 to 30.6 becomes 10 to 31, a width of 21. A crop with a
    // side under 8 after rounding, outside the image or covering all of it gives no crop.
    const Case cases[] = {
        {Rect(-10, -10, 50, 50), hundred, Rect(0, 0, 40, 40)},
        {Rect(10.4, 10.6, 20.2, 20.2), hundred, Rect(10, 11, 21, 20)},
        {Rect(0, 0, 7.9, 50), hundred, Rect(0, 0, 8, 50)},
        {Rect(0, 0, 7.4, 50), hundred, std::nullopt},
        {Rect(0.4, 0, 99.2, 100), hundred, std::nullopt},
        {Rect(1, 0, 99, 100), hundred, Rect(1, 0, 99, 100)},
        {Rect(120, 0, 10, 10), hundred, std::nullopt},
        {Rect(50, 50, -40, -40), hundred, Rect(10, 10, 40, 40)},
        {Rect(0, 0, 100.2, 80), QSizeF(100.5, 80), std::nullopt},
        {Rect::null(), hundred, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(OmrelDocument::clampCrop(cases[i].crop, cases[i].image), cases[i].expected) << i;

    OmrelDocument doc;
    EXPECT_EQ(doc.visibleRect(hundred), Rect(0, 0, 100, 100));
    doc.crop = Rect(0, 0, 2, 2);
    // A crop too small to be valid is ignored, so the whole image stays visible.
    EXPECT_EQ(doc.visibleRect(hundred), Rect(0, 0, 100, 100));
    doc.crop = Rect(5, 5, 20, 20);
    EXPECT_EQ(doc.visibleRect(hundred), Rect(5, 5, 20, 20));
    EXPECT_NE(doc, OmrelDocument{});
}

TEST(DocumentTest, DeclaredJsonFormRoundTrips)
{
    OmrelDocument doc;
    doc.add(make(shape::Arrow{{1, 2}, {3, 4}}));
    doc.add(make(shape::Rectangle{Rect(1, 2, 3, 4)}, StrokeSize::large));
    doc.add(make(shape::Highlighter{{{1, 1}, {2, 2}}}));
    doc.add(make(shape::Text{{5, 5}, "Hi\nthere", true}));
    doc.add(make(shape::Step{{7, 7}, 3}));
    doc.add(make(shape::Redact{Rect(0, 0, 9, 9), RedactStyle::blur}));
    doc.crop = Rect(1, 1, 50, 50);
    const QJsonValue encoded = toJson(doc);
    EXPECT_EQ(fromJson<OmrelDocument>(encoded), doc);
    EXPECT_TRUE(encoded["annotations"][0]["id"].toString().contains(QRegularExpression("^[0-9A-F-]{36}$")));

    // A shape is written as an object with a single key naming its kind, so two keys are refused
    // with an error instead of one being picked.
    const auto shapeError = fromJson<Annotation>(QJsonDocument::fromJson(
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","shape":{"arrow":{},"step":{}},
            "color":{"r":1,"g":1,"b":1,"a":1},"size":"small"})").object());
    ASSERT_FALSE(shapeError.has_value());
    EXPECT_EQ(shapeError.error().description, "Invalid number of keys found, expected one.");
}
