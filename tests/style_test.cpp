/*
 * Checks the look given to a screenshot: its style values, the background chosen in it, the table
 * of named background presets and the size presets. Much of it goes through JSON, where two rules
 * meet: a style replaces each unusable key with its default, while a background decoded by itself
 * reports an error. The style tests rely on the background rules, since a background that fails to
 * decode becomes the default one inside a style. The hash tests hold equal values to equal hashes,
 * which the hashed sets need in order to find them.
 */
#include "core/document/style.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_set>

using namespace omrel;

namespace {

// QJsonDocument is built around an array or object at the top, so the text is wrapped in brackets
// and the first element taken out: "3" is parsed as "[3]". Malformed text fails the check and
// yields an undefined value, because at(0) on an empty array does.
QJsonValue parse(const char* text)
{
    const auto doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    EXPECT_TRUE(doc.isArray()) << text;
    return doc.array().at(0);
}

// The reverse of parse: the value is written as a one-element array, then mid(1) and chopped(1)
// cut off the brackets. This lets a bare string or number be compared as well as an object.
QByteArray compact(const QJsonValue& value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

} // namespace

TEST(BeautifyStyleTest, ConstructorClampsAndNormalizedClampsAgain)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Values are held to 0 to 1: 1.5 becomes 1 and -0.2 becomes 0. Infinity becomes 0 and not 1,
    // so a number that is not finite counts as unusable, not as very large.
    const BeautifyStyle s(defaultBackground(), 1.5, -0.2, nan, inf, true, SizePreset::square);
    EXPECT_EQ(s.padding, 1);
    EXPECT_EQ(s.cornerRadius, 0);
    EXPECT_EQ(s.shadow, 0);
    EXPECT_EQ(s.inset, 0);

    // The fields are plain, so an assignment skips the constructor's clamping: 3 stays 3 until
    // normalized() brings it to 1. Code that sets fields directly has to normalize before relying
    // on the range.
    BeautifyStyle assigned;
    assigned.padding = 3;
    EXPECT_EQ(assigned.padding, 3);
    BeautifyStyle expected;
    expected.padding = 1;
    EXPECT_EQ(assigned.normalized(), expected);
}

TEST(BeautifyStyleTest, DefaultStyle)
{
    EXPECT_EQ(BeautifyStyle::defaultStyle(),
              BeautifyStyle(background::Preset{"dusk"}, 0.5, 0.3, 0.6, 0, false, SizePreset::free));
    // Pins the JSON form. QJsonObject sorts its keys, which makes the text repeatable. Renaming a
    // key would raise no error when older JSON is read: the unknown key is ignored and the missing
    // one takes its default.
    EXPECT_EQ(compact(toJson(BeautifyStyle::defaultStyle())),
              R"({"background":{"preset":{"_0":"dusk"}},"balance":false,"cornerRadius":0.3,)"
              R"("inset":0,"padding":0.5,"shadow":0.6,"sizePreset":"free"})");

    // The two gradients differ by one degree, so equality must look at the values held and not
    // just at the kind of background.
    BeautifyStyle a, b;
    a.background = background::Gradient{RGBA::white, RGBA::black, 45};
    b.background = background::Gradient{RGBA::white, RGBA::black, 46};
    EXPECT_NE(a, b);
}

TEST(BeautifyStyleTest, DecodingIsLenientKeyByKey)
{
    // These start from a default-constructed style, so they match only while that equals what
    // decoding fills in for absent keys.
    BeautifyStyle paddingOnly;
    paddingOnly.padding = 1;
    BeautifyStyle balanced;
    balanced.balance = true;
    BeautifyStyle sea;
    sea.background = background::Preset{"sea"};
    sea.cornerRadius = 0;

    struct Case {
        const char* json;
        BeautifyStyle expected;
    };
    // One bad key costs only itself. In the second row padding 2 is clamped to 1, while "x" and
    // "huge" give way to the default shadow and size. A background naming two kinds is dropped
    // whole, though either would do alone. Types are not converted: 1 is not true for balance, and
    // true is not 1 for inset.
    const Case cases[] = {
        {"{}", BeautifyStyle::defaultStyle()},
        {R"({"padding":2,"shadow":"x","sizePreset":"huge"})", paddingOnly},
        {R"({"background":{"preset":{"_0":"sea"},"solid":{"_0":{"r":1,"g":1,"b":1,"a":1}}}})",
         BeautifyStyle::defaultStyle()},
        {R"({"background":null,"balance":true})", balanced},
        {R"({"background":{"preset":{"_0":"sea"}},"cornerRadius":-2,"extra":[1,2]})", sea},
        {R"({"balance":1,"inset":true,"padding":null,"sizePreset":5})",
         BeautifyStyle::defaultStyle()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = fromJson<BeautifyStyle>(parse(c.json));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.expected);
    }
    // Leniency stops at the outer value: anything but an object is an error, not a default style.
    EXPECT_FALSE(fromJson<BeautifyStyle>(parse("3")).has_value());
    EXPECT_FALSE(fromJson<BeautifyStyle>(parse("[]")).has_value());
}

TEST(BeautifyStyleTest, RoundTrip)
{
    // The angle of -30.5 must come back as it is, not turned into a positive one. The style's
    // numbers lie within 0 to 1, so clamping leaves them alone.
    const Background backgrounds[] = {
        background::Preset{"aurora"},
        background::Solid{RGBA(0.1, 0.2, 0.3, 0.4)},
        background::Gradient{RGBA::white, RGBA(0, 0, 1, 1), -30.5},
        background::Image{"4F1C.png"},
        background::Transparent{},
    };
    for (const auto& bg : backgrounds) {
        const BeautifyStyle style(bg, 0.25, 1, 0, 0.125, true, SizePreset::linkedIn);
        EXPECT_EQ(fromJson<BeautifyStyle>(toJson(style)), style);
    }
    EXPECT_EQ(compact(toJson(Background{background::Image{"a.png"}})),
              R"({"image":{"_0":"a.png"}})");
    // A kind without a value still writes an empty object, since decoding finds the kind by its
    // key.
    EXPECT_EQ(compact(toJson(Background{background::Transparent{}})), R"({"transparent":{}})");
}

TEST(BackgroundTest, Decoding)
{
    struct Case {
        const char* json;
        // Empty means that decoding must fail with the error below; when a background is given,
        // the error is not looked at.
        std::optional<Background> expected;
        DecodeError::Kind error = DecodeError::Kind::typeMismatch;
    };
    // Exactly one known key must be present. Unknown keys do not count, so "colour" is harmless
    // beside a preset but not enough alone. Values are kept unjudged: red 2, angle 400 and the
    // preset "nowhere" all pass. A missing part gives keyNotFound, a wrong type typeMismatch. What
    // is inside "transparent" is ignored, but it must be an object, so null fails.
    const Case cases[] = {
        {R"({"transparent":{}})", background::Transparent{}},
        {R"({"transparent":{"_0":5,"x":1}})", background::Transparent{}},
        {R"({"preset":{"_0":"nowhere"}})", background::Preset{"nowhere"}},
        {R"({"preset":{"_0":"sea"},"colour":5})", background::Preset{"sea"}},
        {R"({"solid":{"_0":{"r":2,"g":0,"b":0,"a":1}}})",
         background::Solid{RGBA::unclamped(2, 0, 0, 1)}},
        {R"({"gradient":{"_0":{"r":1,"g":0,"b":0,"a":1},"_1":{"r":0,"g":0,"b":1,"a":1},"angle":400}})",
         background::Gradient{RGBA(1, 0, 0, 1), RGBA(0, 0, 1, 1), 400}},
        {R"({"gradient":{"_0":{"r":1,"g":0,"b":0,"a":1},"_1":{"r":0,"g":0,"b":1,"a":1}}})",
         {},
         DecodeError::Kind::keyNotFound},
        {R"({"gradient":{"_0":{"r":1,"g":0,"b":0,"a":1},"_1":{"r":0,"g":0,"b":1,"a":1},"angle":"9"}})",
         {}},
        {R"({})", {}},
        {R"({"colour":1})", {}},
        {R"({"preset":{"_0":"sea"},"image":{"_0":"a"}})", {}},
        {R"({"preset":"sea"})", {}},
        {R"({"preset":{}})", {}, DecodeError::Kind::keyNotFound},
        {R"({"image":{"_0":7}})", {}},
        {R"({"transparent":null})", {}},
        {R"("dusk")", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = fromJson<Background>(parse(c.json));
        if (c.expected) {
            EXPECT_EQ(decoded, *c.expected);
        } else {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error().kind, c.error);
        }
    }
    EXPECT_EQ(fromJson<Background>(parse(R"({})")).error().description,
              "Invalid number of keys found, expected one.");
}

TEST(BackgroundTest, HashAgreesWithEquality)
{
    EXPECT_EQ(qHash(Background{background::Preset{"dusk"}}), qHash(defaultBackground()));
    // Both hold the string "dusk", so the hashes differ only if the kind of background is mixed
    // in.
    EXPECT_NE(qHash(Background{background::Preset{"dusk"}}),
              qHash(Background{background::Image{"dusk"}}));
}

TEST(BackgroundPresetTest, Table)
{
    const auto& all = BackgroundPreset::all();
    ASSERT_EQ(all.size(), 19u);
    // Each test for a gradient adds 0 or 1, which leaves five of the 19 presets with another fill.
    int gradients = 0;
    for (const auto& p : all)
        gradients += std::holds_alternative<BackgroundPreset::GradientFill>(p.fill);
    EXPECT_EQ(gradients, 14);

    const auto dusk = BackgroundPreset::named(u"dusk");
    ASSERT_TRUE(dusk);
    // Position matters as well as content: dusk must come first and ink last.
    EXPECT_EQ(*dusk, all[0]);
    const auto& fill = std::get<BackgroundPreset::GradientFill>(dusk->fill);
    EXPECT_EQ(fill.stops.size(), 3u);
    EXPECT_EQ(fill.angle, 135);
    EXPECT_EQ(fill.stops[1].hexString(), "#6A4A7E");
    EXPECT_EQ(
        std::get<BackgroundPreset::GradientFill>(BackgroundPreset::named(u"aurora")->fill).angle,
        120);
    EXPECT_FALSE(BackgroundPreset::named(u"Dusk"));
    EXPECT_FALSE(BackgroundPreset::named(u""));

    const auto ink = BackgroundPreset::named(u"ink")->colors();
    ASSERT_EQ(ink.size(), 1u);
    EXPECT_EQ(ink[0].hexString(), "#101114");
    EXPECT_EQ(BackgroundPreset::named(u"sea")->colors().size(), 2u);
    // Ties two entries together: navy's first colour is dusk's first stop, so changing one means
    // changing the other.
    EXPECT_EQ(BackgroundPreset::named(u"navy")->colors()[0], fill.stops[0]);
    EXPECT_EQ(all[18].id, "ink");
}

TEST(BackgroundPresetTest, HashAgreesWithEquality)
{
    using Gradient = BackgroundPreset::GradientFill;
    using Solid = BackgroundPreset::SolidFill;
    const RGBA red = RGBA::fromHex(0xFF0000, 1);
    const RGBA zeroes = RGBA::unclamped(0, 0, 0, 1);
    // -0.0 equals 0.0 but has different bits. A hash over the raw bytes would give equal presets
    // different hashes, so both zeros must hash alike.
    const RGBA negativeZeroes = RGBA::unclamped(-0.0, -0.0, -0.0, 1);
    struct Pair {
        const char* name;
        BackgroundPreset a;
        BackgroundPreset b;
    };
    // Equal values built differently.
    const Pair equal[] = {
        {"copies", BackgroundPreset::all()[0], *BackgroundPreset::named(u"dusk")},
        {"angle ±0", {"g", Gradient{{red, zeroes}, 0.0}}, {"g", Gradient{{red, zeroes}, -0.0}}},
        {"stop ±0", {"g", Gradient{{red, zeroes}, 90}}, {"g", Gradient{{red, negativeZeroes}, 90}}},
        {"solid ±0", {"s", Solid{zeroes}}, {"s", Solid{negativeZeroes}}},
    };
    for (const auto& p : equal) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(p.a, p.b);
        EXPECT_EQ(qHash(p.a), qHash(p.b));
        // Qt's hashed containers pass a seed of their own, so agreement has to hold for a seed
        // other than the default too.
        EXPECT_EQ(qHash(p.a, 7), qHash(p.b, 7));
        EXPECT_EQ(std::hash<BackgroundPreset>{}(p.a), std::hash<BackgroundPreset>{}(p.b));
        EXPECT_EQ(std::hash<BackgroundPreset::Fill>{}(p.a.fill),
                  std::hash<BackgroundPreset::Fill>{}(p.b.fill));
    }

    // The fill counts, not only the identifier: these are all "dusk" and all different.
    const BackgroundPreset dusk = *BackgroundPreset::named(u"dusk");
    // Four variants keep the id "dusk": stops reversed, angle 120 instead of 135, a solid of the
    // first stop, and a gradient of that stop alone. The last two have the same single colour and
    // differ in the kind of fill.
    auto reversed = dusk;
    auto& stops = std::get<Gradient>(reversed.fill).stops;
    std::reverse(stops.begin(), stops.end());
    auto turned = dusk;
    std::get<Gradient>(turned.fill).angle = 120;
    const BackgroundPreset flat{dusk.id, Solid{dusk.colors()[0]}};
    const BackgroundPreset oneStop{dusk.id, Gradient{{dusk.colors()[0]}, 135}};
    std::vector<BackgroundPreset> presets = BackgroundPreset::all();
    presets.insert(presets.end(), {reversed, turned, flat, oneStop});

    QSet<BackgroundPreset> qtSet;
    std::unordered_set<BackgroundPreset> stdSet;
    // Collects the hash values themselves. With 19 presets and 4 variants, 23 distinct values mean
    // no collision, which is more than the sets need to work.
    std::set<size_t> hashes;
    for (const auto& preset : presets) {
        qtSet.insert(preset);
        stdSet.insert(preset);
        hashes.insert(qHash(preset));
    }
    EXPECT_EQ(qtSet.size(), 23);
    EXPECT_EQ(stdSet.size(), 23u);
    EXPECT_EQ(hashes.size(), 23u);
    for (const auto& preset : presets) {
        EXPECT_TRUE(qtSet.contains(preset)) << preset.id.toStdString();
        EXPECT_TRUE(stdSet.contains(preset)) << preset.id.toStdString();
    }
}

TEST(SizePresetTest, Table)
{
    EXPECT_EQ(dimensionsLabel(SizePreset::free), std::nullopt);
    EXPECT_EQ(dimensionsLabel(SizePreset::linkedIn), QStringLiteral("1200 \u00D7 627"));
    EXPECT_EQ(pixelSize(SizePreset::portrait), QSize(1080, 1350));
    // Width over height: 1080 / 1350 = 0.8. The free preset has no fixed size, so its ratio and
    // label are both nullopt.
    EXPECT_EQ(aspectRatio(SizePreset::portrait), 0.8);
    EXPECT_EQ(aspectRatio(SizePreset::square), 1.0);
    EXPECT_EQ(aspectRatio(SizePreset::free), std::nullopt);
    EXPECT_EQ(fromString<SizePreset>(u"linkedIn"), SizePreset::linkedIn);
    EXPECT_EQ(fromString<SizePreset>(u"LinkedIn"), std::nullopt);
    for (const auto preset : allSizePresets)
        EXPECT_EQ(fromJson<SizePreset>(toJson(preset)), preset);
    // A string of the right type with an unknown value is dataCorrupted, not typeMismatch.
    EXPECT_EQ(fromJson<SizePreset>(QJsonValue("tall")).error().kind,
              DecodeError::Kind::dataCorrupted);
}
