#pragma once

#include "core/base/geometry.hpp"
#include "core/base/json.hpp"
#include "core/document/color.hpp"
#include "core/document/style.hpp"

#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace omrel {

// A new random identifier, and the upper-case standard text form used wherever one is shown
// or stored ("4F1C…-…").
QUuid newIdentifier();
QString identifierText(const QUuid& id);

// The editor's tools, in toolbar order.
enum class Tool { select, arrow, rectangle, highlighter, text, step, redact, crop };

inline constexpr std::array<Tool, 8> allTools = {Tool::select,      Tool::arrow, Tool::rectangle,
                                                 Tool::highlighter, Tool::text,  Tool::step,
                                                 Tool::redact,      Tool::crop};

QString toString(Tool tool);
// The one lower-case letter that picks the tool.
QChar shortcut(Tool tool);
// The first tool whose shortcut is the lower-cased character.
std::optional<Tool> toolForShortcut(QChar character);

enum class StrokeSize { small, medium, large };

inline constexpr std::array<StrokeSize, 3> allStrokeSizes = {StrokeSize::small, StrokeSize::medium,
                                                             StrokeSize::large};

QString toString(StrokeSize size);
template <> std::optional<StrokeSize> fromString<StrokeSize>(QStringView text);
QJsonValue toJson(StrokeSize size);
template <> Decoded<StrokeSize> fromJson<StrokeSize>(const QJsonValue& value);

// Measures in points.
double lineWidth(StrokeSize size);        // arrow and rectangle strokes: 3, 5, 8
double highlighterWidth(StrokeSize size); // 14, 20, 30
double fontSize(StrokeSize size);         // text labels: 16, 22, 32
double stepRadius(StrokeSize size);       // step badges: 11, 14, 19

enum class RedactStyle { pixelate, blur };

inline constexpr std::array<RedactStyle, 2> allRedactStyles = {RedactStyle::pixelate,
                                                               RedactStyle::blur};

QString toString(RedactStyle style);
template <> std::optional<RedactStyle> fromString<RedactStyle>(QStringView text);
QJsonValue toJson(RedactStyle style);
template <> Decoded<RedactStyle> fromJson<RedactStyle>(const QJsonValue& value);

// The cases of Annotation::Shape. Geometry is in source points.
namespace shape {
struct Arrow {
    Point from; // tail
    Point to;   // tip
    bool operator==(const Arrow&) const = default;
};
struct Rectangle {
    Rect rect;
    bool operator==(const Rectangle&) const = default;
};
struct Highlighter {
    std::vector<Point> points; // in drawing order
    bool operator==(const Highlighter&) const = default;
};
struct Text {
    Point origin; // top-left corner of the label box
    QString string;
    bool filled = false;
    bool operator==(const Text&) const = default;
};
struct Step {
    Point center;
    std::int64_t number = 1;
    bool operator==(const Step&) const = default;
};
struct Redact {
    Rect rect;
    RedactStyle style = RedactStyle::pixelate;
    bool operator==(const Redact&) const = default;
};
} // namespace shape

struct Annotation {
    using Shape = std::variant<shape::Arrow, shape::Rectangle, shape::Highlighter, shape::Text,
                               shape::Step, shape::Redact>;

    QUuid id;
    Shape shape;
    RGBA color;
    StrokeSize size = StrokeSize::medium;

    static double arrowHeadLength(double lineWidth) { return 3 * lineWidth + 8; }

    // The area the mark covers: for hit testing of text and redactions and for the
    // selection outline; rendering does not use it.
    Rect bounds() const;
    bool hitTest(Point p, double tolerance) const;
    // A copy moved by (dx, dy), keeping id, colour and size.
    Annotation translated(double dx, double dy) const;
    // Whether a mark that has just been drawn is worth keeping.
    bool isMeaningful() const;
    bool isRedaction() const { return std::holds_alternative<shape::Redact>(shape); }
    bool isText() const { return std::holds_alternative<shape::Text>(shape); }

    bool operator==(const Annotation&) const = default;
};

QJsonValue toJson(const Annotation& annotation);
template <> Decoded<Annotation> fromJson<Annotation>(const QJsonValue& value);

// The edited state of one image.
struct OmrelDocument {
    std::vector<Annotation> annotations; // bottom to top
    std::optional<Rect> crop;            // none: uncropped
    BeautifyStyle style;

    // One more than the largest step number (saturating), 1 without steps.
    std::int64_t nextStepNumber() const;
    // Redactions are baked into the image; marks are drawn over it. Both in array order.
    std::vector<Annotation> redactions() const;
    std::vector<Annotation> marks() const;
    // The topmost mark at p, else the topmost redaction.
    std::optional<Annotation> annotationAt(Point p, double tolerance) const;
    std::optional<size_t> indexOf(const QUuid& id) const;

    void add(Annotation annotation);
    // Removes every annotation with that id.
    void remove(const QUuid& id);
    // Overwrites the first annotation with the same id; never appends.
    void replace(const Annotation& annotation);
    // Numbers the steps 1, 2, 3 … in array order.
    void renumberSteps();

    // The clamped crop, or the whole image.
    Rect visibleRect(QSizeF imageSize) const;
    // A crop snapped to whole points inside the image; none when it is too small (under 8
    // points) or covers the whole image.
    static std::optional<Rect> clampCrop(const Rect& crop, QSizeF imageSize);

    bool operator==(const OmrelDocument&) const = default;
};

QJsonValue toJson(const OmrelDocument& document);
template <> Decoded<OmrelDocument> fromJson<OmrelDocument>(const QJsonValue& value);

} // namespace omrel
