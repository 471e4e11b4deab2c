/*
 * Builds, converts and measures colours, and reads and writes them as JSON. fromHex(), withAlpha()
 * and mixed() go through the clamping constructor, while unclamped(), which the JSON decoder uses,
 * goes around it. That is why hexString() and toQColor() clamp again on the way out. The palette
 * is one table that defaultColor() and highlighter() index into.
 */
#include "core/document/color.hpp"

#include <QHashFunctions>
#include <QJsonObject>

#include <cmath>

namespace omrel {

double roundHalfAway(double value)
{
    return std::round(value);
}

RGBA RGBA::fromHex(std::uint32_t hex, double alpha)
{
    // The masks keep the low 24 bits, and dividing by 255 maps 0xFF to exactly 1: 0xF0454B gives a
    // red of 240 / 255, about 0.941.
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha};
}

std::optional<RGBA> RGBA::fromHexString(QStringView text)
{
    QStringView rest = text.trimmed();
    if (rest.startsWith(u'#'))
        rest = rest.mid(1);
    if (rest.size() != 6)
        return std::nullopt;

    // Six digits, where a leading "+" may take the first place and a leading "-" too
    // when the value is zero.
    bool negative = false;
    if (rest.front() == u'+' || rest.front() == u'-') {
        negative = rest.front() == u'-';
        // The sign has used one of the six places, so five digits remain: +12345 reads as
        // 0x012345.
        rest = rest.mid(1);
    }
    std::uint32_t value = 0;
    for (const QChar c : rest) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return fromHex(value, 1.0);
}

RGBA RGBA::unclamped(double red, double green, double blue, double alpha)
{
    // Set field by field, because the four-argument constructor would clamp.
    RGBA color;
    color.r = red;
    color.g = green;
    color.b = blue;
    color.a = alpha;
    return color;
}

QString RGBA::hexString() const
{
    // A colour decoded from a hand-edited file may lie outside 0…1; clamp so that the
    // text always has two digits per component.
    const auto byte = [](double c) {
        // A component of 0.5 gives 127.5, which rounds to 128 and is written as 80. Alpha isn't
        // part of the text.
        return static_cast<int>(roundHalfAway(clampFraction(c) * 255));
    };
    return QString::asprintf("#%02X%02X%02X", byte(r), byte(g), byte(b));
}

double RGBA::luminance() const
{
    const auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

bool RGBA::prefersLightForeground() const
{
    // At a luminance of 0.179 the WCAG contrast with white, 1.05 / 0.229, and with black, 0.229 /
    // 0.05, both come to about 4.58; below it white stands out more. Alpha plays no part.
    return luminance() < 0.179;
}

RGBA RGBA::withAlpha(double alpha) const
{
    return {r, g, b, alpha};
}

RGBA RGBA::mixed(const RGBA& other, double t) const
{
    // t isn't limited to 0…1, but the constructor clamps the result: going from 0.2 towards 0.6, t
    // = 0.25 gives 0.3 and t = 3 gives 1.
    return {r + (other.r - r) * t, g + (other.g - g) * t, b + (other.b - b) * t,
            a + (other.a - a) * t};
}

QColor RGBA::toQColor() const
{
    return QColor::fromRgbF(
        static_cast<float>(clampFraction(r)), static_cast<float>(clampFraction(g)),
        static_cast<float>(clampFraction(b)), static_cast<float>(clampFraction(a)));
}

size_t qHash(const RGBA& color, size_t seed)
{
    // +0 and −0 compare equal, so they must hash alike.
    const auto key = [](double c) { return c == 0 ? 0.0 : c; };
    return qHashMulti(seed, key(color.r), key(color.g), key(color.b), key(color.a));
}

QJsonValue toJson(const RGBA& color)
{
    return QJsonObject{{"r", color.r}, {"g", color.g}, {"b", color.b}, {"a", color.a}};
}

template <> Decoded<RGBA> fromJson<RGBA>(const QJsonValue& value)
{
    const auto object = json::object(value);
    if (!object)
        return std::unexpected(object.error());
    double c[4];
    const QString keys[4] = {QStringLiteral("r"), QStringLiteral("g"), QStringLiteral("b"),
                             QStringLiteral("a")};
    for (int i = 0; i < 4; ++i) {
        const auto component = json::required<double>(*object, keys[i]);
        if (!component)
            return std::unexpected(component.error());
        c[i] = *component;
    }
    return RGBA::unclamped(c[0], c[1], c[2], c[3]);
}

namespace AnnotationPalette {

const std::vector<RGBA>& colors()
{
    // defaultColor() and highlighter() pick entries 0 and 2 by position, so reordering the table
    // changes them. The static is built once, on first use, and keeps the returned references
    // valid.
    static const std::vector<RGBA> table = {
        RGBA::fromHex(0xF0454B), RGBA::fromHex(0xF5A524), RGBA::fromHex(0xFFE14D),
        RGBA::fromHex(0x2FB36B), RGBA::fromHex(0x2F7CF6), RGBA::fromHex(0x8B5CF6),
        RGBA::fromHex(0xEE7196), RGBA::fromHex(0x15181D), RGBA::fromHex(0xFFFFFF),
    };
    return table;
}

const RGBA& defaultColor()
{
    return colors()[0];
}

const RGBA& highlighter()
{
    return colors()[2];
}

} // namespace AnnotationPalette

} // namespace omrel
