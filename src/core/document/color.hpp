#pragma once

#include "core/base/json.hpp"

#include <QColor>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace omrel {

// Clamps a fraction into 0…1: anything not finite or ≤ 0 (−0 included) becomes +0.
constexpr double clampFraction(double value)
{
    if (!(value > 0) || value == std::numeric_limits<double>::infinity())
        return 0.0;
    return value > 1 ? 1.0 : value;
}

// Rounds halves away from zero (2.5 → 3, −2.5 → −3).
double roundHalfAway(double value);

// One sRGB colour, not premultiplied. Every way of making one clamps its components,
// except decoding JSON, which keeps the stored numbers.
struct RGBA {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;

    RGBA() = default;
    constexpr RGBA(double red, double green, double blue, double alpha)
        : r(clampFraction(red)), g(clampFraction(green)), b(clampFraction(blue)),
          a(clampFraction(alpha))
    {
    }

    static RGBA fromHex(std::uint32_t hex, double alpha = 1.0);
    static std::optional<RGBA> fromHexString(QStringView text);
    // The stored numbers as they are; only the JSON decoder makes colours this way.
    static RGBA unclamped(double red, double green, double blue, double alpha);

    static const RGBA white;
    static const RGBA black;
    static const RGBA clear;

    QString hexString() const;
    double luminance() const;
    bool prefersLightForeground() const;
    RGBA withAlpha(double alpha) const;
    RGBA mixed(const RGBA& other, double t) const;
    // For painting: always a valid colour, even for numbers read unclamped from a file.
    QColor toQColor() const;

    bool operator==(const RGBA&) const = default;
};

inline constexpr RGBA RGBA::white{1, 1, 1, 1};
inline constexpr RGBA RGBA::black{0, 0, 0, 1};
inline constexpr RGBA RGBA::clear{0, 0, 0, 0};

size_t qHash(const RGBA& color, size_t seed = 0);

QJsonValue toJson(const RGBA& color);
template <> Decoded<RGBA> fromJson<RGBA>(const QJsonValue& value);

namespace AnnotationPalette {
const std::vector<RGBA>& colors();
const RGBA& defaultColor();
const RGBA& highlighter();
} // namespace AnnotationPalette

} // namespace omrel

template <> struct std::hash<omrel::RGBA> {
    size_t operator()(const omrel::RGBA& color) const { return omrel::qHash(color); }
};
