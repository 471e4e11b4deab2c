/*
 * Gives each kind of mark its geometry and the document its list operations. Annotation's geometry
 * methods visit the shape variant with one lambda per kind, so a new kind does not compile until
 * each visit handles it. Sizes are kept as small, medium or large and become points only when
 * something is measured. hitTest relies on bounds for text and redactions, and annotationAt relies
 * on hitTest. The document's methods scan the annotations vector, whose order is also the stacking
 * order.
 */
#include "core/document/annotation.hpp"

#include "core/base/overloaded.hpp"
#include "core/document/text_metrics.hpp"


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
    // QUuid writes its hex digits in lower case, hence the conversion.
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
    // Reached only by a value outside the enumeration. The switch has no default, which lets the
    // compiler warn about a tool without a name.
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
    // 'V' and 'v' both pick select. The letters must stay distinct, since the earlier tool in
    // allTools would hide a later one with the same letter.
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
    // The match is exact and case-sensitive. toJson writes the same names, so renaming one stops
    // values already saved from being read.
    return enumFromString(text, allStrokeSizes);
}

QJsonValue toJson(StrokeSize size)
{
    return toString(size);
}

template <> Decoded<StrokeSize> fromJson<StrokeSize>(const QJsonValue& value)
{
    // The type name goes only into the error text. A value that is not a string fails earlier, as
    // typeMismatch.
    return json::enumeration<StrokeSize>(value, "StrokeSize");
}

double lineWidth(StrokeSize size)
{
    switch (size) {
    case StrokeSize::small: return 3;
    case StrokeSize::medium: return 5;
    case StrokeSize::large: return 8;
    }
    // Falls back to the medium width, as the other measures do.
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
    return std::visit(
        Overloaded{
            [&](const shape::Arrow& s) {
                const Point ends[] = {s.from, s.to};
                // The margin leaves room for the head whichever way the arrow points, and keeps a
                // level arrow from having a box of height 0. At medium it is 3 * 5 + 8 = 23
                // points.
                return Rect::fromPoints(ends).outsetBy(arrowHeadLength(lw));
            },
            [&](const shape::Rectangle& s) { return s.rect.standardized().outsetBy(lw / 2); },
            [&](const shape::Highlighter& s) {
                // Without points this is the null rectangle, which stays null when outset.
                return Rect::fromPoints(s.points).outsetBy(highlighterWidth(size) / 2);
            },
            [&](const shape::Text& s) {
                // Measured anew on each call, so the box follows changes to the string and the
                // size.
                return Rect(TextMetrics::boxRect(s.origin.toQPointF(), s.string, fontSize(size)));
            },
            [&](const shape::Step& s) {
                // Two points beyond the radius: a medium badge of radius 14 gets a box of 32 by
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
                // A medium arrow at tolerance 4 is hit up to 4 + 2.5 + 2 = 8.5 points from its
                // line. The head is not tested separately.
                return p.distanceToSegment(s.from, s.to) <= tolerance + lw / 2 + 2;
            },
            [&](const shape::Rectangle& s) {
                // Only the outline counts, unless the rectangle is too small to have an inside.
                const double grow = tolerance + lw / 2;
                // For a medium 100 by 60 rectangle at tolerance 4, grow is 6.5: the hit band
                // reaches 6.5 points to either side of the outline, and the 87 by 47 area within
                // is a miss.
                const Rect outer = s.rect.standardized().outsetBy(grow);
                if (!outer.contains(p))
                    return false;
                // insetBy gives null once a side would go negative, and isEmpty covers that too. A
                // rectangle no more than 2 * grow wide or high is therefore hit over its whole
                // area.
                const Rect inner = s.rect.standardized().insetBy(grow);
                return inner.isEmpty() || !inner.contains(p);
            },
            [&](const shape::Highlighter& s) {
                const double reach = tolerance + highlighterWidth(size) / 2;
                if (s.points.empty())
                    return false;
                // A single point forms no segment, so the loop below would never run and the dot
                // could not be hit.
                if (s.points.size() == 1)
                    return p.distanceTo(s.points[0]) <= reach;
                // Measuring to the segments and not just to their ends leaves no gaps where the
                // points lie far apart.
                for (size_t i = 1; i < s.points.size(); ++i) {
                    if (p.distanceToSegment(s.points[i - 1], s.points[i]) <= reach)
                        return true;
                }
                return false;
            },
            [&](const shape::Text&) { return bounds().outsetBy(tolerance).contains(p); },
            [&](const shape::Step& s) {
                // Tested as a circle, not through bounds(), whose corners lie outside the badge.
                return p.distanceTo(s.center) <= tolerance + stepRadius(size);
            },
            [&](const shape::Redact&) { return bounds().outsetBy(tolerance).contains(p); },
        },
        shape);
}

Annotation Annotation::translated(double dx, double dy) const
{
    const Point delta(dx, dy);
    // The lambdas edit this copy's shape in place. The document sees the move only once the result
    // is passed to replace(), which finds the original by the id kept here.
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
    // Both sides must reach 4 points, so a long thin sliver fails. Standardising first makes a
    // rectangle with negative sizes count like any other.
    const auto bigEnough = [](const Rect& r) {
        const Rect s = r.standardized();
        return s.width >= 4 && s.height >= 4;
    };
    // A step has no extent of its own that could fall short, so it passes, while text of nothing
    // but white space fails.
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
    // Starts empty and not at 0, so that negative numbers count: steps -5 and -3 give -2. Gaps are
    // not filled: 1, 2 and 7 give 8.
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
    std::vector<Annotation> result;
    std::copy_if(annotations.begin(), annotations.end(), std::back_inserter(result),
                 [](const Annotation& a) { return a.isRedaction(); });
    return result;
}

std::vector<Annotation> OmrelDocument::marks() const
{
    // The exact complement of redactions(): each annotation is in one of the two lists. Both hold
    // copies, so changing them leaves the document alone.
    std::vector<Annotation> result;
    std::copy_if(annotations.begin(), annotations.end(), std::back_inserter(result),
                 [](const Annotation& a) { return !a.isRedaction(); });
    return result;
}

// Goes through the array twice, from the top down, first for marks and then for redactions. The
// result is a copy, so an edit has to go back through replace().
std::optional<Annotation> OmrelDocument::annotationAt(Point p, double tolerance) const
{
    // Marks win over redactions wherever they lie in the array; within each, the later wins.
    for (const bool redaction : {false, true}) {
        for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
            if (it->isRedaction() == redaction && it->hitTest(p, tolerance))
                return *it;
        }
    }
    return std::nullopt;
}

// Finds the first match only, whereas remove() erases every one. The index goes stale when an
// earlier annotation is removed.
std::optional<size_t> OmrelDocument::indexOf(const QUuid& id) const
{
    const auto it = std::find_if(annotations.begin(), annotations.end(),
                                 [&](const Annotation& a) { return a.id == id; });
    if (it == annotations.end())
        return std::nullopt;
    return static_cast<size_t>(it - annotations.begin());
}

void OmrelDocument::add(Annotation annotation)
{
    // The end of the array is the top of the stack. The id is not checked against those already
    // there.
    annotations.push_back(std::move(annotation));
}

void OmrelDocument::remove(const QUuid& id)
{
    std::erase_if(annotations, [&](const Annotation& a) { return a.id == id; });
}

void OmrelDocument::replace(const Annotation& annotation)
{
    // The annotation keeps its place in the stacking order. An unknown id is ignored, so a late
    // replacement cannot bring back one that was removed.
    if (const auto index = indexOf(annotation.id))
        annotations[*index] = annotation;
}

void OmrelDocument::renumberSteps()
{
    // Old numbers are discarded: 4, 9, 2 become 1, 2, 3. Other annotations in between use up no
    // number.
    std::int64_t number = 1;
    for (Annotation& a : annotations) {
        if (auto* step = std::get_if<shape::Step>(&a.shape))
            step->number = number++;
    }
}

Rect OmrelDocument::visibleRect(QSizeF imageSize) const
{
    // The stored crop is clamped on each call and left unchanged. One that clampCrop turns down
    // shows the whole image.
    if (crop) {
        if (const auto clamped = clampCrop(*crop, imageSize))
            return *clamped;
    }
    return {0, 0, imageSize.width(), imageSize.height()};
}

std::optional<Rect> OmrelDocument::clampCrop(const Rect& crop, QSizeF imageSize)
{
    const double w = imageSize.width();
    const double h = imageSize.height();
    // A crop wholly outside the image ends as null here; one that only touches its edge comes out
    // empty and fails the size test below.
    const Rect inside = crop.standardized().intersection(Rect(0, 0, w, h));
    if (inside.isNull())
        return std::nullopt;
    // Edges are rounded, not origin and size, so each stays within half a point of where it was.
    // Edges at 10.4 and 30.6 become 10 and 31, a width of 21, where rounding the width of 20.2
    // would give 20.
    const double left = std::round(inside.minX());
    const double top = std::round(inside.minY());
    // Rounding can overshoot an image of fractional size: at 100.6 wide, a right edge of 100.6
    // would become 101.
    const double right = std::min(std::round(inside.maxX()), w);
    const double bottom = std::min(std::round(inside.maxY()), h);
    const Rect result(left, top, right - left, bottom - top);
    // Judged after rounding, so a crop from 0.4 to 8, only 7.6 wide, becomes 0 to 8 and passes.
    if (result.width < 8 || result.height < 8)
        return std::nullopt;
    // The half point allows for fractional image sizes: in an image 100.4 wide, a full-width crop
    // rounds to 100 and still counts as the whole width.
    if (result.width >= w - 0.5 && result.height >= h - 0.5 && left == 0 && top == 0)
        return std::nullopt;
    return result;
}

} // namespace omrel
