/*
 * Turns annotations and whole documents into JSON and back. The toJson functions build the tree
 * through pointJson, rectJson and shapeJson, and the fromJson specialisations walk it down again
 * through the matching readers. A reader returns a value or a DecodeError, and the first error
 * reported ends the decode, so a caller gets a complete document or none. A shape is an object
 * with one key naming its case, and those keys have to stay the same in shapeJson and
 * shapeFromJson.
 */
#include "core/document/annotation.hpp"

#include "core/base/overloaded.hpp"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace omrel {

// The declared JSON form. Documents live only in memory, so nothing stores it; points are
// [x, y] and rectangles [[x, y], [width, height]].
namespace {

QJsonValue pointJson(Point p)
{
    return QJsonArray{p.x, p.y};
}

QJsonValue rectJson(const Rect& r)
{
    return QJsonArray{pointJson(r.origin()), QJsonArray{r.width, r.height}};
}

Decoded<Point> pointFromJson(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    // The tests run left to right, so the elements are looked at only once the size is known to be
    // 2. Numbers held in strings, as in ["1", "2"], are refused.
    if (!value.isArray() || array.size() != 2 || !array[0].isDouble() || !array[1].isDouble())
        return std::unexpected(DecodeError::typeMismatch(QStringLiteral("Expected a point.")));
    return Point(array[0].toDouble(), array[1].toDouble());
}

Decoded<Rect> rectFromJson(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2)
        return std::unexpected(DecodeError::typeMismatch(QStringLiteral("Expected a rectangle.")));
    const auto origin = pointFromJson(array[0]);
    // The size is decoded as if it were a point, its x being the width and its y the height: [[10,
    // 20], [300, 200]] gives the origin (10, 20), width 300 and height 200.
    const auto size = pointFromJson(array[1]);
    if (!origin || !size)
        return std::unexpected(DecodeError::typeMismatch(QStringLiteral("Expected a rectangle.")));
    return Rect(origin->x, origin->y, size->x, size->y);
}

// Looks up a member and hands it to a reader passed as a plain function pointer, such as
// pointFromJson or shapeFromJson. An error from the lookup or from the reader reaches the caller
// unchanged.
template <class T>
Decoded<T> field(const QJsonObject& object, const char* key, Decoded<T> (*read)(const QJsonValue&))
{
    const auto value = json::member(object, QLatin1String(key));
    if (!value)
        return std::unexpected(value.error());
    return read(*value);
}

// Wraps the payload in an object whose single key is the case name; values without a label go
// under _0 and _1. The visitor has to cover every alternative, so a new shape without a lambda
// fails to compile here, while shapeFromJson needs its name and branch added by hand.
QJsonObject shapeJson(const Annotation::Shape& shape)
{
    return std::visit(
        Overloaded{
            [](const shape::Arrow& s) {
                return QJsonObject{
                    {"arrow", QJsonObject{{"from", pointJson(s.from)}, {"to", pointJson(s.to)}}}};
            },
            [](const shape::Rectangle& s) {
                return QJsonObject{{"rectangle", QJsonObject{{"_0", rectJson(s.rect)}}}};
            },
            [](const shape::Highlighter& s) {
                QJsonArray points;
                for (const Point p : s.points)
                    points.append(pointJson(p));
                return QJsonObject{{"highlighter", QJsonObject{{"_0", points}}}};
            },
            [](const shape::Text& s) {
                return QJsonObject{{"text", QJsonObject{{"origin", pointJson(s.origin)},
                                                        {"string", s.string},
                                                        {"filled", s.filled}}}};
            },
            [](const shape::Step& s) {
                return QJsonObject{{"step", QJsonObject{{"center", pointJson(s.center)},
                                                        {"number", double(s.number)}}}};
            },
            [](const shape::Redact& s) {
                return QJsonObject{
                    {"redact", QJsonObject{{"_0", rectJson(s.rect)}, {"_1", toJson(s.style)}}}};
            },
        },
        shape);
}

// Finds the one case name present, then decodes the payload under it. Other keys beside it are
// ignored, but an object with both "arrow" and "text" counts 2 and is refused, as is one with no
// case name at all.
Decoded<Annotation::Shape> shapeFromJson(const QJsonValue& value)
{
    const auto object = json::object(value);
    if (!object)
        return std::unexpected(object.error());
    static const char* const names[] = {"arrow", "rectangle", "highlighter",
                                        "text",  "step",      "redact"};
    const char* name = nullptr;
    int found = 0;
    for (const char* candidate : names) {
        if (object->contains(QLatin1String(candidate))) {
            name = candidate;
            ++found;
        }
    }
    if (found != 1)
        return std::unexpected(DecodeError::typeMismatch(
            QStringLiteral("Invalid number of keys found, expected one.")));
    const auto payload = json::object(object->value(QLatin1String(name)));
    if (!payload)
        return std::unexpected(payload.error());
    const QJsonObject& p = *payload;
    const QString caseName = QLatin1String(name);

    if (caseName == u"arrow") {
        const auto from = field<Point>(p, "from", pointFromJson);
        const auto to = field<Point>(p, "to", pointFromJson);
        // Both ends have been decoded by now; when both fail, the error for from is the one
        // reported.
        if (!from || !to)
            return std::unexpected(!from ? from.error() : to.error());
        return shape::Arrow{*from, *to};
    }
    if (caseName == u"rectangle") {
        const auto rect = field<Rect>(p, "_0", rectFromJson);
        if (!rect)
            return std::unexpected(rect.error());
        return shape::Rectangle{*rect};
    }
    if (caseName == u"highlighter") {
        const auto points = json::member(p, QStringLiteral("_0"));
        if (!points)
            return std::unexpected(points.error());
        if (!points->isArray())
            return std::unexpected(DecodeError::typeMismatch(QStringLiteral("Expected an array.")));
        shape::Highlighter result;
        // One bad point refuses the whole highlighter, while an empty array gives one without
        // points.
        for (const QJsonValue& item : points->toArray()) {
            const auto point = pointFromJson(item);
            if (!point)
                return std::unexpected(point.error());
            result.points.push_back(*point);
        }
        return result;
    }
    if (caseName == u"text") {
        const auto origin = field<Point>(p, "origin", pointFromJson);
        const auto string = json::required<QString>(p, QStringLiteral("string"));
        const auto filled = json::required<bool>(p, QStringLiteral("filled"));
        if (!origin)
            return std::unexpected(origin.error());
        if (!string)
            return std::unexpected(string.error());
        if (!filled)
            return std::unexpected(filled.error());
        return shape::Text{*origin, *string, *filled};
    }
    if (caseName == u"step") {
        const auto center = field<Point>(p, "center", pointFromJson);
        const auto number = json::required<double>(p, QStringLiteral("number"));
        if (!center)
            return std::unexpected(center.error());
        if (!number)
            return std::unexpected(number.error());
        // The first test catches fractions such as 2.5. The bound keeps the cast below inside the
        // range of int64, outside which it would be undefined behaviour, and lies under 2^53
        // (about 9.007e15), up to which a double holds whole numbers exactly.
        if (*number != std::trunc(*number) || std::abs(*number) > 9.0e15)
            return std::unexpected(
                DecodeError::dataCorrupted(QStringLiteral("Expected a whole number.")));
        return shape::Step{*center, static_cast<std::int64_t>(*number)};
    }
    // Redact is what remains, because the name is one of the six and the other five have returned.
    // A new name in the list needs its branch above this point, or its payload would be read as a
    // redact.
    const auto rect = field<Rect>(p, "_0", rectFromJson);
    const auto style = json::required<RedactStyle>(p, QStringLiteral("_1"));
    if (!rect)
        return std::unexpected(rect.error());
    if (!style)
        return std::unexpected(style.error());
    return shape::Redact{*rect, *style};
}

} // namespace

QJsonValue toJson(const Annotation& annotation)
{
    return QJsonObject{{"id", identifierText(annotation.id)},
                       {"shape", shapeJson(annotation.shape)},
                       {"color", toJson(annotation.color)},
                       {"size", toJson(annotation.size)}};
}

template <> Decoded<Annotation> fromJson<Annotation>(const QJsonValue& value)
{
    const auto object = json::object(value);
    if (!object)
        return std::unexpected(object.error());
    const auto idText = json::required<QString>(*object, QStringLiteral("id"));
    if (!idText)
        return std::unexpected(idText.error());
    const QUuid id = QUuid::fromString(*idText);
    // fromString() returns the null UUID for text it can't parse, so this is the check on the
    // parse. Text that spells out the null UUID is refused as well.
    if (id.isNull())
        return std::unexpected(DecodeError::dataCorrupted(QStringLiteral("Invalid UUID.")));
    const auto shapeValue = field<Annotation::Shape>(*object, "shape", shapeFromJson);
    if (!shapeValue)
        return std::unexpected(shapeValue.error());
    const auto color = json::required<RGBA>(*object, QStringLiteral("color"));
    if (!color)
        return std::unexpected(color.error());
    const auto size = json::required<StrokeSize>(*object, QStringLiteral("size"));
    if (!size)
        return std::unexpected(size.error());
    return Annotation{id, *shapeValue, *color, *size};
}

QJsonValue toJson(const OmrelDocument& document)
{
    QJsonArray annotations;
    for (const Annotation& a : document.annotations)
        annotations.append(toJson(a));
    QJsonObject object{{"annotations", annotations}, {"style", toJson(document.style)}};
    // Without a crop the key is left out and not written as null; the decoder takes either form as
    // no crop.
    if (document.crop)
        object.insert(QStringLiteral("crop"), rectJson(*document.crop));
    return object;
}

template <> Decoded<OmrelDocument> fromJson<OmrelDocument>(const QJsonValue& value)
{
    const auto object = json::object(value);
    if (!object)
        return std::unexpected(object.error());
    OmrelDocument document;
    const auto annotations = json::member(*object, QStringLiteral("annotations"));
    if (!annotations)
        return std::unexpected(annotations.error());
    if (!annotations->isArray())
        return std::unexpected(DecodeError::typeMismatch(QStringLiteral("Expected an array.")));
    // The annotations keep the order of the array, and a single bad entry refuses the document
    // instead of being skipped.
    for (const QJsonValue& item : annotations->toArray()) {
        const auto annotation = fromJson<Annotation>(item);
        if (!annotation)
            return std::unexpected(annotation.error());
        document.annotations.push_back(*annotation);
    }
    const QJsonValue crop = object->value(QStringLiteral("crop"));
    // value() gives Undefined for a missing key. Anything other than that or null has to be a
    // rectangle, so a malformed crop is an error and isn't quietly dropped.
    if (!crop.isUndefined() && !crop.isNull()) {
        const auto rect = rectFromJson(crop);
        if (!rect)
            return std::unexpected(rect.error());
        document.crop = *rect;
    }
    const auto style = json::required<BeautifyStyle>(*object, QStringLiteral("style"));
    if (!style)
        return std::unexpected(style.error());
    document.style = *style;
    return document;
}

} // namespace omrel
