/*
 * Pins down how colours are limited, parsed, mixed, hashed and stored. The ordinary constructor
 * holds components to 0 to 1, while unclamped() and JSON decoding keep numbers outside that range,
 * so the functions that turn a colour into text or a QColor have to limit them again.
 */
#include "core/document/color.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace omrel;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(RGBATest, ConstructorClampsEachComponent)
{
    // Values that are not finite become 0, so positive infinity gives 0 and not 1.
    const RGBA c(1.5, -0.2, kNaN, kInf);
    EXPECT_EQ(c, RGBA::unclamped(1, 0, 0, 0));
    const RGBA negativeZero(-0.0, 0.25, -kInf, 1);
    // Negative zero equals zero in a comparison, so only the sign bit can show that it was
    // replaced.
    EXPECT_FALSE(std::signbit(negativeZero.r));
    EXPECT_EQ(negativeZero.b, 0.0);
    EXPECT_EQ(negativeZero.g, 0.25);
}

TEST(RGBATest, FromHexIgnoresTopByteAndClampsAlpha)
{
    // Only the low 24 bits count, here 2F, 7C and F6; the alpha comes from the second argument,
    // and 2 is limited to 1.
    EXPECT_EQ(RGBA::fromHex(0xFF2F7CF6, 2), RGBA(0x2F / 255.0, 0x7C / 255.0, 0xF6 / 255.0, 1));
}

TEST(RGBATest, FromHexString)
{
    struct Case {
        const char16_t* text;
        std::optional<std::uint32_t> hex;
    };
    // Outer white space, Unicode's included, and one leading # are dropped; exactly six characters
    // must remain. A sign counts as one of the six, so "+ABCDE" is 0x0ABCDE. "-00000" is zero, but
    // a negative number is refused.
    const Case cases[] = {
        {u"  #2f7cf6\n", 0x2F7CF6}, {u"2F7CF6", 0x2F7CF6}, {u"+ABCDE", 0x0ABCDE},
        {u"-00000", 0x000000},      {u"#FFF", {}},         {u"##2F7CF6", {}},
        {u"2F7CF", {}},             {u"2F7CF6A", {}},      {u"12345G", {}},
        {u"0x2F7C", {}},            {u"-00001", {}},       {u"+-1234", {}},
        {u"", {}},                  {u"\u20002F7CF6\u2028", 0x2F7CF6}, {u"2F 7C6", {}},
    };
    for (const auto& c : cases) {
        const auto parsed = RGBA::fromHexString(QString::fromUtf16(c.text));
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        if (c.hex)
            EXPECT_EQ(parsed, RGBA::fromHex(*c.hex, 1));
        else
            EXPECT_EQ(parsed, std::nullopt);
    }
}

TEST(RGBATest, HexStringRoundsHalvesAwayAndClampsHandEditedValues)
{
    // 0.5 * 255 is 127.5, which rounds up to 128, or 80 in hexadecimal. The alpha is not written.
    EXPECT_EQ(RGBA(1, 0.5, 0, 0.3).hexString(), "#FF8000");
    EXPECT_EQ(RGBA::clear.hexString(), "#000000");
    EXPECT_EQ(RGBA::unclamped(2, -1, kNaN, 1).hexString(), "#FF0000");
    for (const auto& color : AnnotationPalette::colors())
        EXPECT_EQ(RGBA::fromHexString(color.hexString()), color);
    EXPECT_EQ(AnnotationPalette::colors()[4].hexString(), "#2F7CF6");
}

TEST(RGBATest, LuminanceAndForeground)
{
    EXPECT_DOUBLE_EQ(RGBA::white.luminance(), 1);
    EXPECT_DOUBLE_EQ(RGBA::black.luminance(), 0);
    const auto& colors = AnnotationPalette::colors();
    // Only the nearly black colour at index 7 asks for a light foreground.
    for (size_t i = 0; i < colors.size(); ++i)
        EXPECT_EQ(colors[i].prefersLightForeground(), i == 7) << i;
    EXPECT_FALSE(RGBA::unclamped(kNaN, kNaN, kNaN, 1).prefersLightForeground());
}

TEST(RGBATest, MixedExtrapolatesThenClamps)
{
    EXPECT_EQ(RGBA::black.mixed(RGBA::white, 0.5), RGBA(0.5, 0.5, 0.5, 1));
    // A factor of 2 gives 0 + 2 * (1 - 0) = 2 in each colour component, limited to 1; a factor of
    // -1 gives -1, limited to 0.
    EXPECT_EQ(RGBA::black.mixed(RGBA::white, 2), RGBA::white);
    EXPECT_EQ(RGBA::black.mixed(RGBA::white, -1), RGBA::black);
    EXPECT_EQ(RGBA::white.withAlpha(7), RGBA::white);
    EXPECT_EQ(RGBA::white.withAlpha(0.25).a, 0.25);
}

TEST(RGBATest, HashTreatsZerosAlike)
{
    // The two colours compare equal, so a hash table needs their hashes to be equal too.
    EXPECT_EQ(qHash(RGBA::unclamped(-0.0, 0, 0, 1)), qHash(RGBA::black));
    EXPECT_EQ(std::hash<RGBA>{}(RGBA::white), qHash(RGBA::white));
}

TEST(RGBATest, QColorIsAlwaysValid)
{
    const QColor c = RGBA::unclamped(2, -1, kNaN, 5).toQColor();
    EXPECT_TRUE(c.isValid());
    EXPECT_EQ(c, QColor::fromRgbF(1, 0, 0, 1));
}

TEST(RGBATest, JsonKeepsStoredNumbersAndNeedsAllFour)
{
    // QJsonObject keeps its keys sorted, which makes the text predictable.
    EXPECT_EQ(QJsonDocument(toJson(RGBA::white).toObject()).toJson(QJsonDocument::Compact),
              R"({"a":1,"b":1,"g":1,"r":1})");
    const auto decode = [](const char* text) {
        return fromJson<RGBA>(QJsonDocument::fromJson(text).object());
    };
    // The red of 2 is kept as stored, and the unknown key is ignored.
    EXPECT_EQ(decode(R"({"r":2,"g":0,"b":0,"a":1,"x":"y"})"), RGBA::unclamped(2, 0, 0, 1));
    EXPECT_EQ(decode(R"({"r":0.5,"g":0.5,"b":0.5})").error().kind, DecodeError::Kind::keyNotFound);
    EXPECT_EQ(decode(R"({"r":"1","g":0,"b":0,"a":1})").error().kind,
              DecodeError::Kind::typeMismatch);
    EXPECT_FALSE(fromJson<RGBA>(QJsonValue(3)).has_value());
}

TEST(AnnotationPaletteTest, DefaultsAndOrder)
{
    // Fatal, because index 7 is read below.
    ASSERT_EQ(AnnotationPalette::colors().size(), 9u);
    EXPECT_EQ(AnnotationPalette::defaultColor().hexString(), "#F0454B");
    EXPECT_EQ(AnnotationPalette::highlighter().hexString(), "#FFE14D");
    EXPECT_EQ(AnnotationPalette::colors()[7].hexString(), "#15181D");
}
