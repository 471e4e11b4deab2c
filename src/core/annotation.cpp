/*
 * Works out the geometry of annotations, edits the list that holds them and converts both to and
 * from JSON. Per-shape behaviour is chosen by std::visit over the shape variant, with widths and
 * radii derived from one StrokeSize. The order of the annotations vector carries meaning: add()
 * appends, annotationAt() searches from the end and renumberSteps() counts from the front.
 * Decoding stops at the first error, which each level hands up or replaces with its own, so a
 * caller gets a whole document or none.
 */
#include "core/annotation.hpp"

#include "core/overloaded.hpp"
#include "core/text_metrics.hpp"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace omrel {

QUuid newIdentifier()
{
    return QUuid::createUuid();
}

QString identifierText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString toString(Tool tool)
{
    switch (tool) {
    case Tool::select: return QStringLiteral("select");
    case Tool::arrow: return QStringLiteral("arrow");
    case Tool::rectangle: return QStringLiteral("rectangle");
    case Tool::highlighter: return QStringLiteral("highlighter");
    case Tool::text: return QStringLiteral("text");
    case Tool::step: return QStringLiteral("step");
    case Tool::redact: return QStringLiteral("redact");
    case Tool::crop: return QStringLiteral("crop");
    }
    return {};
}

QChar shortcut(Tool tool)
{
    switch (tool) {
    case Tool::select: return u'v';
    case Tool::arrow: return u'a';
    case Tool::rectangle: return u'r';
    case Tool::highlighter: return u'h';
    case Tool::text: return u't';
    case Tool::step: return u'n';
    case Tool::redact: return u'b';
    case Tool::crop: return u'c';
    }
    return {};
}

std::optional<Tool> toolForShortcut(QChar character)
{
    // Lowering the typed character lets Shift or Caps Lock through, since shortcut() returns
    // lower-case letters. No two tools share a letter, so the order of the search does not matter.
    const QChar lower = character.toLower();
    for (const Tool tool : allTools) {
        if (shortcut(tool) == lower)
            return tool;
    }
    return std::nullopt;
}

QString toString(StrokeSize size)
{
    switch (size) {
    case StrokeSize::small: return QStringLiteral("small");
    case StrokeSize::medium: return QStringLiteral("medium");
    case StrokeSize::large: return QStringLiteral("large");
    }
    return {};
}

template <> std::optional<StrokeSize> fromString<StrokeSize>(QStringView text)
{
    return enumFromString(text, allStrokeSizes);
}

QJsonValue toJson(StrokeSize size)
{
    return toString(size);
}

template <> Decoded<StrokeSize> fromJson<StrokeSize>(const QJsonValue& value)
{
    return json::enumeration<StrokeSize>(value, "StrokeSize");
}

double lineWidth(StrokeSize size)
{
    switch (size) {
    case StrokeSize::small: return 3;
    case StrokeSize::medium: return 5;
    case StrokeSize::large: return 8;
    }
    // Only a value outside the enum gets here; it is treated as medium, as in the three size
    // functions below.
    return 5;
}

double highlighterWidth(StrokeSize size)
{
    switch (size) {
    case StrokeSize::small: return 14;
    case StrokeSize::medium: return 20;
    case StrokeSize::large: return 30;
    }
    return 20;
}

double fontSize(StrokeSize size)
{
    switch (size) {
    case StrokeSize::small: return 16;
    case StrokeSize::medium: return 22;
    case StrokeSize::large: return 32;
    }
    return 22;
}

double stepRadius(StrokeSize size)
{
    switch (size) {
    case StrokeSize::small: return 11;
    case StrokeSize::medium: return 14;
    case StrokeSize::large: return 19;
    }
    return 14;
}

QString toString(RedactStyle style)
{
    switch (style) {
    case RedactStyle::pixelate: return QStringLiteral("pixelate");
    case RedactStyle::blur: return QStringLiteral("blur");
    }
    return {};
}

template <> std::optional<RedactStyle> fromString<RedactStyle>(QStringView text)
{
    return enumFromString(text, allRedactStyles);
}

QJsonValue toJson(RedactStyle style)
{
    return toString(style);
}

template <> Decoded<RedactStyle> fromJson<RedactStyle>(const QJsonValue& value)
{
    return json::enumeration<RedactStyle>(value, "RedactStyle");
}

Rect Annotation::bounds() const
{
    const double lw = lineWidth(size);
    // The visitor names each shape type without a catch-all, so a new alternative in the variant
    // fails to compile here until it is handled.
    return std::visit(
        Overloaded{
            [&](const shape::Arrow& s) {
                const Point ends[] = {s.from, s.to};
                // The ends of a level arrow span no height; growing by the head length makes room
                // for the head at its sides.
                return Rect::fromPoints(ends).outsetBy(arrowHeadLength(lw));
            },
            [&](const shape::Rectangle& s) { return s.rect.standardized().outsetBy(lw / 2); },
            [&](const shape::Highlighter& s) {
                return Rect::fromPoints(s.points).outsetBy(highlighterWidth(size) / 2);
            },
            [&](const shape::Text& s) {
                return Rect(TextMetrics::boxRect(s.origin.toQPointF(), s.string, fontSize(size)));
            },
            [&](const shape::Step& s) {
                // Two more than the radius on each side: medium gives 14 + 2 = 16 and a square of
                // 32.
                const double half = stepRadius(size) + 2;
                return Rect(s.center.x - half, s.center.y - half, 2 * half, 2 * half);
            },
            [&](const shape::Redact& s) { return s.rect.standardized(); },
        },
        shape);
}

bool Annotation::hitTest(Point p, double tolerance) const
{
    const double lw = lineWidth(size);
    return std::visit(
        Overloaded{
            [&](const shape::Arrow& s) {
                // Medium with a tolerance of 4 is hit within 4 + 2.5 + 2 = 8.5 of the line between
                // the ends; the head has no test of its own.
                return p.distanceToSegment(s.from, s.to) <= tolerance + lw / 2 + 2;
            },
            [&](const shape::Rectangle& s) {
                // Only the outline counts, unless the rectangle is too small to have an inside.
                const double grow = tolerance + lw / 2;
                const Rect outer = s.rect.standardized().outsetBy(grow);
                if (!outer.contains(p))
                    return false;
                // Medium with a tolerance of 4 gives grow = 6.5, a band 13 wide centred on the
                // outline. A 100 by 100 rectangle keeps an 87 by 87 inside that is not hit, while
                // one 12 wide has nothing left after 13 are taken off and is hit all over.
                const Rect inner = s.rect.standardized().insetBy(grow);
                return inner.isEmpty() || !inner.contains(p);
            },
            [&](const shape::Highlighter& s) {
                const double reach = tolerance + highlighterWidth(size) / 2;
                if (s.points.empty())
                    return false;
                // A single point makes no segment, so the loop below would not test it.
                if (s.points.size() == 1)
                    return p.distanceTo(s.points[0]) <= reach;
                for (size_t i = 1; i < s.points.size(); ++i) {
                    if (p.distanceToSegment(s.points[i - 1], s.points[i]) <= reach)
                        return true;
                }
                return false;
            },
            [&](const shape::Text&) { return bounds().outsetBy(tolerance).contains(p); },
            [&](const shape::Step& s) {
                return p.distanceTo(s.center) <= tolerance + stepRadius(size);
            },
            [&](const shape::Redact&) { return bounds().outsetBy(tolerance).contains(p); },
        },
        shape);
}

Annotation Annotation::translated(double dx, double dy) const
{
    const Point delta(dx, dy);
    // The copy keeps its id, so passing it to replace() moves the annotation already in the
    // document. The visit must run on moved.shape, as this object is const.
    Annotation moved = *this;
    std::visit(Overloaded{
                   [&](shape::Arrow& s) {
                       s.from = s.from + delta;
                       s.to = s.to + delta;
                   },
                   [&](shape::Rectangle& s) { s.rect = s.rect.offsetBy(dx, dy); },
                   [&](shape::Highlighter& s) {
                       for (Point& point : s.points)
                           point = point + delta;
                   },
                   [&](shape::Text& s) { s.origin = s.origin + delta; },
                   [&](shape::Step& s) { s.center = s.center + delta; },
                   [&](shape::Redact& s) { s.rect = s.rect.offsetBy(dx, dy); },
               },
               moved.shape);
    return moved;
}

bool Annotation::isMeaningful() const
{
    // Both sides must reach 4: 4 by 4 counts, 100 by 3 does not. Standardising first lets a
    // rectangle with a negative width or height be judged by its extent.
    const auto bigEnough = [](const Rect& r) {
        const Rect s = r.standardized();
        return s.width >= 4 && s.height >= 4;
    };
    return std::visit(Overloaded{
                          [](const shape::Arrow& s) { return s.from.distanceTo(s.to) >= 6; },
                          [&](const shape::Rectangle& s) { return bigEnough(s.rect); },
                          [](const shape::Highlighter& s) { return s.points.size() >= 2; },
                          [](const shape::Text& s) { return !s.string.trimmed().isEmpty(); },
                          [](const shape::Step&) { return true; },
                          [&](const shape::Redact& s) { return bigEnough(s.rect); },
                      },
                      shape);
}

std::int64_t OmrelDocument::nextStepNumber() const
{
    // Optional rather than starting at 0, so negative numbers work: steps -5 and -3 give -2. Steps
    // 1, 2 and 5 give 6; gaps are not filled.
    std::optional<std::int64_t> largest;
    for (const Annotation& a : annotations) {
        if (const auto* step = std::get_if<shape::Step>(&a.shape))
            largest = std::max(largest.value_or(step->number), step->number);
    }
    if (!largest)
        return 1;
    // A hand-made document may hold the largest number there is; stay there.
    return *largest == std::numeric_limits<std::int64_t>::max() ? *largest : *largest + 1;
}

std::vector<Annotation> OmrelDocument::redactions() const
{
    // List order is kept, and together with marks() this splits the list in two without overlap.
    std::vector<Annotation> result;
    std::copy_if(annotations.begin(), annotations.end(), std::back_inserter(result),
                 [](const Annotation& a) { return a.isRedaction(); });
    return result;
}

std::vector<Annotation> OmrelDocument::marks() const
{
    std::vector<Annotation> result;
    std::copy_if(annotations.begin(), annotations.end(), std::back_inserter(result),
                 [](const Annotation& a) { return !a.isRedaction(); });
    return result;
}

std::optional<Annotation> OmrelDocument::annotationAt(Point p, double tolerance) const
{
    // Marks win over redactions wherever they lie in the array; within each, the later wins.
    for (const bool redaction : {false, true}) {
        // The list is walked once per group, from the end because add() appends. The result is a
        // copy, so edits to it reach the document only through replace().
        for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
            if (it->isRedaction() == redaction && it->hitTest(p, tolerance))
                return *it;
        }
    }
    return std::nullopt;
}

std::optional<size_t> OmrelDocument::indexOf(const QUuid& id) const
{
    // Finds the first match if ids repeat, whereas remove() erases each one. The index holds only
    // until the list is next changed by an insertion or removal.
    const auto it = std::find_if(annotations.begin(), annotations.end(),
                                 [&](const Annotation& a) { return a.id == id; });
    if (it == annotations.end())
        return std::nullopt;
    return static_cast<size_t>(it - annotations.begin());
}

void OmrelDocument::add(Annotation annotation)
{
    annotations.push_back(std::move(annotation));
}

void OmrelDocument::remove(const QUuid& id)
{
    std::erase_if(annotations, [&](const Annotation& a) { return a.id == id; });
}

void OmrelDocument::replace(const Annotation& annotation)
{
    // Keeps the place in the list and with it the priority in annotationAt(). An unknown id is
    // ignored, not added.
    if (const auto index = indexOf(annotation.id))
        annotations[*index] = annotation;
}

void OmrelDocument::renumberSteps()
{
    // Numbers follow list order, not the old numbers: 4, 2, 9 become 1, 2, 3, after which
    // nextStepNumber() gives 4.
    std::int64_t number = 1;
    for (Annotation& a : annotations) {
        if (auto* step = std::get_if<shape::Step>(&a.shape))
            step->number = number++;
    }
}

Rect OmrelDocument::visibleRect(QSizeF imageSize) const
{
    if (crop) {
        // A crop that misses the image, is too small or covers it whole falls through to the full
        // image.
        if (const auto clamped = clampCrop(*crop, imageSize))
            return *clamped;
    }
    return {0, 0, imageSize.width(), imageSize.height()};
}

std::optional<Rect> OmrelDocument::clampCrop(const Rect& crop, QSizeF imageSize)
{
    const double w = imageSize.width();
    const double h = imageSize.height();
    const Rect inside = crop.standardized().intersection(Rect(0, 0, w, h));
    if (inside.isNull())
        return std::nullopt;
    // Edges are rounded rather than the size, so both sides lie on whole pixels: in an image 100
    // wide, x 10.4 with width 50.3 ends at 60.7, giving 10 to 61 and a width of 51.
    const double left = std::round(inside.minX());
    const double top = std::round(inside.minY());
    // With a fractional image size rounding can pass the edge: 100.5 rounds to 101 and is pulled
    // back to 100.5.
    const double right = std::min(std::round(inside.maxX()), w);
    const double bottom = std::min(std::round(inside.maxY()), h);
    const Rect result(left, top, right - left, bottom - top);
    // Tested after rounding, so 10.2 to 17.8, only 7.6 wide, becomes 10 to 18 and passes.
    if (result.width < 8 || result.height < 8)
        return std::nullopt;
    // A crop of the whole image counts as no crop. The 0.5 allows for a fractional image size:
    // 100.4 rounds to 100, which is still the full width.
    if (result.width >= w - 0.5 && result.height >= h - 0.5 && left == 0 && top == 0)
        return std::nullopt;
    return result;
}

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
    // toArray() gives an empty array for other kinds of value, and the size test comes before the
    // elements are read.
    const QJsonArray array = value.toArray();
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
    // The size is a pair of numbers too, so the point reader serves for it; its error is replaced
    // below to speak of a rectangle. [[1, 2], [30, 40]] gives x 1, y 2, width 30 and height 40.
    const auto size = pointFromJson(array[1]);
    if (!origin || !size)
        return std::unexpected(DecodeError::typeMismatch(QStringLiteral("Expected a rectangle.")));
    return Rect(origin->x, origin->y, size->x, size->y);
}

// Joins a member lookup to a reader passed as a function, for the readers defined in this
// namespace; a missing member returns the lookup's error and the reader is not called.
template <class T>
Decoded<T> field(const QJsonObject& object, const char* key, Decoded<T> (*read)(const QJsonValue&))
{
    const auto value = json::member(object, QLatin1String(key));
    if (!value)
        return std::unexpected(value.error());
    return read(*value);
}

QJsonObject shapeJson(const Annotation::Shape& shape)
{
    // Each shape becomes an object with one key naming its type and the payload under it. The keys
    // must match those shapeFromJson() looks for, or a written document cannot be read back.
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

Decoded<Annotation::Shape> shapeFromJson(const QJsonValue& value)
{
    const auto object = json::object(value);
    if (!object)
        return std::unexpected(object.error());
    static const char* const names[] = {"arrow", "rectangle", "highlighter",
                                        "text",  "step",      "redact"};
    const char* name = nullptr;
    // Known names are counted, not just found: an object with both arrow and step counts 2 and is
    // refused, as is one with none of them. Keys outside the list are not counted, so they do not
    // cause a refusal.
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
        // If both fail, the error of the first field is the one reported.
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
        // One bad point fails the whole shape. An empty array is accepted and gives a highlighter
        // without points, which hitTest() never hits.
        shape::Highlighter result;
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
        // The number is read as a double. trunc() refuses 2.5, and within the limit a double holds
        // whole numbers exactly (it does so up to 2^53, about 9.007e15), so the cast to a 64-bit
        // integer loses nothing.
        if (*number != std::trunc(*number) || std::abs(*number) > 9.0e15)
            return std::unexpected(
                DecodeError::dataCorrupted(QStringLiteral("Expected a whole number.")));
        return shape::Step{*center, static_cast<std::int64_t>(*number)};
    }
    // Only redact is left, since name is one of the six. A shape added to names needs a branch
    // above this, or it would be read as a redaction.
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
    // Malformed text yields a null id rather than an error, hence the test below. Lower-case
    // digits are accepted too, though identifierText() writes capitals.
    const QUuid id = QUuid::fromString(*idText);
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
    // The key is left out when there is no crop; the reader takes a missing key and null alike as
    // none.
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
    for (const QJsonValue& item : annotations->toArray()) {
        // One unreadable annotation fails the document; the part already filled is dropped.
        const auto annotation = fromJson<Annotation>(item);
        if (!annotation)
            return std::unexpected(annotation.error());
        document.annotations.push_back(*annotation);
    }
    const QJsonValue crop = object->value(QStringLiteral("crop"));
    if (!crop.isUndefined() && !crop.isNull()) {
        const auto rect = rectFromJson(crop);
        if (!rect)
            return std::unexpected(rect.error());
        // Stored as read, since the image size is not known here; visibleRect() clamps it at each
        // use.
        document.crop = *rect;
    }
    const auto style = json::required<BeautifyStyle>(*object, QStringLiteral("style"));
    if (!style)
        return std::unexpected(style.error());
    document.style = *style;
    return document;
}

} // namespace omrel
