#pragma once

#include "core/base/json.hpp"
#include "core/document/color.hpp"

#include <QSize>
#include <QString>

#include <array>
#include <optional>
#include <variant>
#include <vector>

namespace omrel {

// What lies behind the framed screenshot. The cases live in `background`.
namespace background {
// A built-in preset by identifier; an unknown identifier is kept and drawn as the first preset.
struct Preset {
    QString id;
    bool operator==(const Preset&) const = default;
};
struct Solid {
    RGBA color;
    bool operator==(const Solid&) const = default;
};
struct Gradient {
    RGBA from;
    RGBA to;
    double angle = 0; // degrees
    bool operator==(const Gradient&) const = default;
};
// An imported picture, by its file name in the data directory's "Backgrounds" folder.
struct Image {
    QString name;
    bool operator==(const Image&) const = default;
};
struct Transparent {
    bool operator==(const Transparent&) const = default;
};
} // namespace background

using Background = std::variant<background::Preset, background::Solid, background::Gradient,
                                background::Image, background::Transparent>;

const Background& defaultBackground();
size_t qHash(const Background& value, size_t seed = 0);

QJsonValue toJson(const Background& value);
template <> Decoded<Background> fromJson<Background>(const QJsonValue& value);

struct BackgroundPreset {
    struct GradientFill {
        std::vector<RGBA> stops; // spread evenly from first to last
        double angle = 0;        // degrees
        bool operator==(const GradientFill&) const = default;
    };
    struct SolidFill {
        RGBA color;
        bool operator==(const SolidFill&) const = default;
    };
    using Fill = std::variant<GradientFill, SolidFill>;

    QString id;
    Fill fill;

    // The nineteen built-in backgrounds, in picker order.
    static const std::vector<BackgroundPreset>& all();
    static std::optional<BackgroundPreset> named(QStringView id);

    // The gradient's stops, or the one solid colour.
    std::vector<RGBA> colors() const;

    bool operator==(const BackgroundPreset&) const = default;
};

// Agree with equality: +0 and −0 hash alike, gradient stops count in order.
size_t qHash(const BackgroundPreset::GradientFill& fill, size_t seed = 0);
size_t qHash(const BackgroundPreset::SolidFill& fill, size_t seed = 0);
size_t qHash(const BackgroundPreset::Fill& fill, size_t seed = 0);
size_t qHash(const BackgroundPreset& preset, size_t seed = 0);

enum class SizePreset { free, widescreen, x, linkedIn, square, portrait };

inline constexpr std::array<SizePreset, 6> allSizePresets = {
    SizePreset::free,     SizePreset::widescreen, SizePreset::x,
    SizePreset::linkedIn, SizePreset::square,     SizePreset::portrait};

QString toString(SizePreset preset);
template <> std::optional<SizePreset> fromString<SizePreset>(QStringView text);
// The output's pixel size at 1×; none for free.
std::optional<QSize> pixelSize(SizePreset preset);
std::optional<double> aspectRatio(SizePreset preset);
// "1200 × 627" (U+00D7); none for free.
std::optional<QString> dimensionsLabel(SizePreset preset);

QJsonValue toJson(SizePreset preset);
template <> Decoded<SizePreset> fromJson<SizePreset>(const QJsonValue& value);

// The framing of an export. The constructors clamp the four fractions into 0…1;
// a field assigned directly keeps what it was given (readers clamp again).
struct BeautifyStyle {
    Background background = defaultBackground();
    double padding = 0.5;
    double cornerRadius = 0.3;
    double shadow = 0.6;
    double inset = 0;
    bool balance = false;
    SizePreset sizePreset = SizePreset::free;

    // The default style.
    BeautifyStyle() = default;
    BeautifyStyle(Background background, double padding, double cornerRadius, double shadow,
                  double inset, bool balance, SizePreset sizePreset);

    static const BeautifyStyle& defaultStyle();

    BeautifyStyle normalized() const;

    bool operator==(const BeautifyStyle&) const = default;
};

QJsonValue toJson(const BeautifyStyle& style);
// Lenient: any key that is missing or does not decode keeps its default; only a value that
// is no object fails.
template <> Decoded<BeautifyStyle> fromJson<BeautifyStyle>(const QJsonValue& value);

} // namespace omrel

template <> struct std::hash<omrel::BackgroundPreset::GradientFill> {
    size_t operator()(const omrel::BackgroundPreset::GradientFill& fill) const
    {
        return omrel::qHash(fill);
    }
};
template <> struct std::hash<omrel::BackgroundPreset::SolidFill> {
    size_t operator()(const omrel::BackgroundPreset::SolidFill& fill) const
    {
        return omrel::qHash(fill);
    }
};
template <> struct std::hash<omrel::BackgroundPreset> {
    size_t operator()(const omrel::BackgroundPreset& preset) const { return omrel::qHash(preset); }
};
