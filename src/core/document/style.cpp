/*
 * Holds the tables of background and size presets, and converts styles and backgrounds to JSON and
 * backgrounds to hash values. A style is read leniently, field by field, and then clamped by its
 * constructor, while a background is decoded strictly: one case name, then decodeCase() for its
 * payload. A background refers to a preset by id, which BackgroundPreset::named() looks up in the
 * table from all(). pixelSize() is the one source of sizes, from which aspectRatio() and
 * dimensionsLabel() are derived.
 */
#include "core/document/style.hpp"

#include "core/base/overloaded.hpp"

#include <QHashFunctions>
#include <QJsonObject>

namespace omrel {

namespace {

// The encoder and decoder of Background share these keys, so a change to one reaches both. They
// are set up during static initialisation, and a static initialiser in another source file may run
// before they exist.
const QString presetKey = QStringLiteral("preset");
const QString solidKey = QStringLiteral("solid");
const QString gradientKey = QStringLiteral("gradient");
const QString imageKey = QStringLiteral("image");
const QString transparentKey = QStringLiteral("transparent");
const QString firstKey = QStringLiteral("_0");
const QString secondKey = QStringLiteral("_1");
const QString angleKey = QStringLiteral("angle");

BackgroundPreset gradient(const char* id, std::initializer_list<std::uint32_t> hexes,
                          double angle = 135)
{
    BackgroundPreset::GradientFill fill{{}, angle};
    for (const auto hex : hexes)
        fill.stops.push_back(RGBA::fromHex(hex));
    return {QString::fromLatin1(id), fill};
}

BackgroundPreset solid(const char* id, std::uint32_t hex)
{
    return {QString::fromLatin1(id), BackgroundPreset::SolidFill{RGBA::fromHex(hex)}};
}

// Handles the cases whose payload is a single value under _0. Case is the background type to build
// and T the type to read for it: an RGBA for Solid, a string for Preset and Image.
template <class Case, class T> Decoded<Background> decodeSingle(const QJsonObject& payload)
{
    const auto value = json::required<T>(payload, firstKey);
    if (!value)
        return std::unexpected(value.error());
    return Background{Case{*value}};
}

Decoded<Background> decodeCase(const QString& caseName, const QJsonObject& payload)
{
    using namespace background;
    if (caseName == presetKey)
        return decodeSingle<Preset, QString>(payload);
    if (caseName == solidKey)
        return decodeSingle<Solid, RGBA>(payload);
    if (caseName == imageKey)
        return decodeSingle<Image, QString>(payload);
    if (caseName == gradientKey) {
        const auto from = json::required<RGBA>(payload, firstKey);
        if (!from)
            return std::unexpected(from.error());
        const auto to = json::required<RGBA>(payload, secondKey);
        if (!to)
            return std::unexpected(to.error());
        const auto angle = json::required<double>(payload, angleKey);
        if (!angle)
            return std::unexpected(angle.error());
        return Background{Gradient{*from, *to, *angle}};
    }
    // Transparent has no fields, so whatever its payload holds is ignored. This line also takes
    // any name not tested above. fromJson passes on just the five known names, and a sixth would
    // need its own branch here, or it would decode as transparent.
    return Background{Transparent{}};
}

} // namespace

const Background& defaultBackground()
{
    // The id has to match an entry in BackgroundPreset::all(), since a background carries the name
    // and not the colours.
    static const Background value = background::Preset{QStringLiteral("dusk")};
    return value;
}

size_t qHash(const Background& value, size_t seed)
{
    using namespace background;
    // Mixing in the index separates the cases: without it, a Preset and an Image holding the same
    // string would hash alike.
    seed = qHashMulti(seed, value.index());
    return std::visit(Overloaded{
                          [&](const Preset& c) { return qHash(c.id, seed); },
                          [&](const Solid& c) { return qHash(c.color, seed); },
                          [&](const Gradient& c) {
                              // An angle of −0 is hashed as +0, because the two compare equal and
                              // equal values must have equal hashes.
                              return qHashMulti(seed, qHash(c.from), qHash(c.to),
                                                c.angle == 0 ? 0.0 : c.angle);
                          },
                          [&](const Image& c) { return qHash(c.name, seed); },
                          [&](const Transparent&) { return seed; },
                      },
                      value);
}

QJsonValue toJson(const Background& value)
{
    using namespace background;
    return std::visit(
        Overloaded{
            [](const Preset& c) {
                return QJsonObject{{presetKey, QJsonObject{{firstKey, c.id}}}};
            },
            [](const Solid& c) {
                return QJsonObject{{solidKey, QJsonObject{{firstKey, toJson(c.color)}}}};
            },
            [](const Gradient& c) {
                return QJsonObject{{gradientKey, QJsonObject{{firstKey, toJson(c.from)},
                                                             {secondKey, toJson(c.to)},
                                                             {angleKey, c.angle}}}};
            },
            [](const Image& c) {
                return QJsonObject{{imageKey, QJsonObject{{firstKey, c.name}}}};
            },
            [](const Transparent&) {
                return QJsonObject{{transparentKey, QJsonObject{}}};
            },
        },
        value);
}

template <> Decoded<Background> fromJson<Background>(const QJsonValue& value)
{
    const auto object = json::object(value);
    if (!object)
        return std::unexpected(object.error());

    // Only the case names count; any other key is neither counted nor read.
    QString caseName;
    int cases = 0;
    // An object with both "solid" and "image" counts 2 and is refused below, as is one with no
    // known name. With a count of 1, caseName holds the name that was found.
    for (const QString& key : {presetKey, solidKey, gradientKey, imageKey, transparentKey}) {
        if (object->contains(key)) {
            caseName = key;
            ++cases;
        }
    }
    if (cases != 1)
        return std::unexpected(DecodeError::typeMismatch(
            QStringLiteral("Invalid number of keys found, expected one.")));

    const auto payload = json::object(object->value(caseName));
    if (!payload)
        return std::unexpected(payload.error());
    return decodeCase(caseName, *payload);
}

const std::vector<BackgroundPreset>& BackgroundPreset::all()
{
    // Ids have to stay unique, as named() returns the first match. Renaming one leaves backgrounds
    // that hold the old id without a match, and "dusk" is also the id in defaultBackground().
    // Gradients take an angle of 135 unless one is given, as for "aurora".
    static const std::vector<BackgroundPreset> table = {
        gradient("dusk", {0x1B2740, 0x6A4A7E, 0xEE7196}),
        gradient("sea", {0x2F6FD6, 0x5BC6E8}),
        gradient("mist", {0xF1F3F7, 0xCAD4E1}),
        gradient("dune", {0xF8D58E, 0xF08A5D}),
        gradient("tulip", {0xFF9A9E, 0xFAD0C4}),
        gradient("polder", {0xA6DC7E, 0x3A9C6C}),
        gradient("night", {0x111A2C, 0x37587F}),
        gradient("lavender", {0xC7BBF8, 0x7A72D8}),
        gradient("coral", {0xFF7A6B, 0xFFC27A}),
        gradient("ice", {0xE6F7FB, 0x98D3E8}),
        gradient("aurora", {0x1F3B73, 0x3E9E9A, 0xCFE38E}, 120),
        gradient("berry", {0x5B2A6E, 0xE4787F}),
        gradient("moss", {0x40594D, 0xD8CBA2}),
        gradient("graphite", {0x474E59, 0x17191E}),
        solid("white", 0xFFFFFF),
        solid("paper", 0xF3EFE8),
        solid("slate", 0x2B3038),
        solid("navy", 0x1B2740),
        solid("ink", 0x101114),
    };
    return table;
}

// Walks the table and compares ids exactly, case included. The result is a copy, and an unknown id
// gives nullopt, which the caller has to handle.
std::optional<BackgroundPreset> BackgroundPreset::named(QStringView id)
{
    for (const auto& preset : all()) {
        if (preset.id == id)
            return preset;
    }
    return std::nullopt;
}

std::vector<RGBA> BackgroundPreset::colors() const
{
    // A solid fill comes back as a list of one, so a caller can treat both kinds of fill alike.
    return std::visit(Overloaded{
                          [](const GradientFill& f) { return f.stops; },
                          [](const SolidFill& f) { return std::vector<RGBA>{f.color}; },
                      },
                      fill);
}

size_t qHash(const BackgroundPreset::GradientFill& fill, size_t seed)
{
    return qHashMulti(seed, qHashRange(fill.stops.begin(), fill.stops.end()),
                      fill.angle == 0 ? 0.0 : fill.angle);
}

size_t qHash(const BackgroundPreset::SolidFill& fill, size_t seed)
{
    return qHash(fill.color, seed);
}

size_t qHash(const BackgroundPreset::Fill& fill, size_t seed)
{
    seed = qHashMulti(seed, fill.index());
    // The generic lambda picks the qHash overload for the alternative held, so a new kind of fill
    // needs an overload of its own.
    return std::visit([seed](const auto& f) { return qHash(f, seed); }, fill);
}

size_t qHash(const BackgroundPreset& preset, size_t seed)
{
    return qHashMulti(seed, preset.id, preset.fill);
}

QString toString(SizePreset preset)
{
    switch (preset) {
    case SizePreset::free: return QStringLiteral("free");
    case SizePreset::widescreen: return QStringLiteral("widescreen");
    case SizePreset::x: return QStringLiteral("x");
    case SizePreset::linkedIn: return QStringLiteral("linkedIn");
    case SizePreset::square: return QStringLiteral("square");
    case SizePreset::portrait: return QStringLiteral("portrait");
    }
    return {};
}

template <> std::optional<SizePreset> fromString<SizePreset>(QStringView text)
{
    return enumFromString(text, allSizePresets);
}

std::optional<QSize> pixelSize(SizePreset preset)
{
    // free has no fixed size, and nullopt carries that on: aspectRatio() then gives none,
    // Layout::compute() leaves the canvas as it is, and outputPixelSize() rounds the scaled canvas
    // instead of using a preset's pixels.
    switch (preset) {
    case SizePreset::free: return std::nullopt;
    case SizePreset::widescreen: return QSize(1920, 1080);
    case SizePreset::x: return QSize(1600, 900);
    case SizePreset::linkedIn: return QSize(1200, 627);
    case SizePreset::square: return QSize(1080, 1080);
    case SizePreset::portrait: return QSize(1080, 1350);
    }
    return std::nullopt;
}

std::optional<double> aspectRatio(SizePreset preset)
{
    // transform() leaves nullopt as it is, so free has no ratio. The casts come before the
    // division, since in whole numbers 1080 / 1350 would be 0 and not 0.8.
    return pixelSize(preset).transform(
        [](QSize size) { return double(size.width()) / double(size.height()); });
}

std::optional<QString> dimensionsLabel(SizePreset preset)
{
    return pixelSize(preset).transform([](QSize size) {
        return QStringLiteral("%1 \u00D7 %2").arg(size.width()).arg(size.height());
    });
}

QJsonValue toJson(SizePreset preset)
{
    return toString(preset);
}

template <> Decoded<SizePreset> fromJson<SizePreset>(const QJsonValue& value)
{
    return json::enumeration<SizePreset>(value, "SizePreset");
}

// Clamps the four amounts into 0…1, so 1.7 becomes 1 and NaN becomes 0. Fields can also be
// assigned directly, as fromJson does, and normalized() brings such values back into range.
BeautifyStyle::BeautifyStyle(Background background_, double padding_, double cornerRadius_,
                             double shadow_, double inset_, bool balance_, SizePreset sizePreset_)
    : background(std::move(background_)), padding(clampFraction(padding_)),
      cornerRadius(clampFraction(cornerRadius_)), shadow(clampFraction(shadow_)),
      inset(clampFraction(inset_)), balance(balance_), sizePreset(sizePreset_)
{
}

const BeautifyStyle& BeautifyStyle::defaultStyle()
{
    static const BeautifyStyle style;
    return style;
}

BeautifyStyle BeautifyStyle::normalized() const
{
    // The constructor does the clamping. The background is passed on as it is, so its colours and
    // a gradient's angle keep the numbers they were read with.
    return {background, padding, cornerRadius, shadow, inset, balance, sizePreset};
}

QJsonValue toJson(const BeautifyStyle& style)
{
    // These keys are spelled out again in fromJson, where a mismatch would raise no error: the
    // lenient read would just keep the default.
    return QJsonObject{
        {QStringLiteral("background"), toJson(style.background)},
        {QStringLiteral("padding"), style.padding},
        {QStringLiteral("cornerRadius"), style.cornerRadius},
        {QStringLiteral("shadow"), style.shadow},
        {QStringLiteral("inset"), style.inset},
        {QStringLiteral("balance"), style.balance},
        {QStringLiteral("sizePreset"), toJson(style.sizePreset)},
    };
}

template <> Decoded<BeautifyStyle> fromJson<BeautifyStyle>(const QJsonValue& value)
{
    const auto object = json::object(value);
    if (!object)
        return std::unexpected(object.error());

    // Each key stands alone: one that is missing, null or malformed keeps its default.
    BeautifyStyle style;
    const auto read = [&](const char* key, auto& field) {
        json::readLeniently(*object, key, field);
    };
    read("background", style.background);
    read("padding", style.padding);
    read("cornerRadius", style.cornerRadius);
    read("shadow", style.shadow);
    read("inset", style.inset);
    read("balance", style.balance);
    read("sizePreset", style.sizePreset);
    // The reads above write straight into the fields, past the clamping constructor, so a padding
    // of 4 is brought down to 1 here.
    return style.normalized();
}

} // namespace omrel
