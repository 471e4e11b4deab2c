/*
 * Turns the canvas's mouse and key events into changes of the editor model. mouseDown() decides
 * what a press means and opens a gesture in drag_; mouseDragged() updates the preview in live_, or
 * the model's pending crop; endGesture() commits the result, so the document itself stays
 * unchanged during a drag. A gesture remembers the document and tool it began with and is dropped
 * if either has changed since. hidden_ holds the annotation that a preview or text field stands in
 * for.
 */
#include "app/editor/canvas_input.hpp"

#include "app/editor/editor_model.hpp"
#include "core/document/color.hpp"

#include <QKeyEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace omrel {

namespace {

using namespace CanvasKeys;

struct KeyName {
    int qtKey;
    int code;
};

constexpr std::array<KeyName, 9> namedKeys = {{
    {Qt::Key_Return, returnKey},
    {Qt::Key_Backspace, deleteKey},
    {Qt::Key_Escape, escape},
    {Qt::Key_Enter, keypadEnter},
    {Qt::Key_Delete, forwardDelete},
    {Qt::Key_Left, leftArrow},
    {Qt::Key_Right, rightArrow},
    {Qt::Key_Down, downArrow},
    {Qt::Key_Up, upArrow},
}};

// Named keys act by their code and their text is ignored, so that the control character of Return,
// for example, is not looked up as a tool shortcut.
bool isNamed(int code)
{
    return std::any_of(namedKeys.begin(), namedKeys.end(),
                       [code](const KeyName& k) { return k.code == code; });
}

// std::clamp is undefined when the upper limit is below the lower one; the inner max rules that
// out and gives the lower limit instead.
Point clamped(Point p, const Rect& r)
{
    return {std::clamp(p.x, r.minX(), std::max(r.minX(), r.maxX())),
            std::clamp(p.y, r.minY(), std::max(r.minY(), r.maxY()))};
}

// The corner of the square whose side is the drag's longer axis, on the side of the start the
// drag went to; `room` (per axis, towards that side) caps the side when given.
Point squareCorner(Point start, Point p, std::optional<Point> room = std::nullopt)
{
    // From (10, 10) to (40, 20) the longer axis is 30, so the corner is (40, 40). With a room of
    // (25, 50) the side shrinks to 25 and the corner is (35, 35).
    double side = std::max(std::abs(p.x - start.x), std::abs(p.y - start.y));
    if (room)
        side = std::min({side, room->x, room->y});
    const double sx = p.x >= start.x ? 1 : -1;
    const double sy = p.y >= start.y ? 1 : -1;
    return {start.x + sx * side, start.y + sy * side};
}

// Turns the drag to the nearest multiple of 45° and keeps its length. From the origin to (10, 2)
// is about 11°, which rounds to 0 and gives (10.2, 0). A drag of no length returns the start, as
// atan2(0, 0) is 0.
Point snappedTo45(Point start, Point p)
{
    const double length = start.distanceTo(p);
    const double angle = std::atan2(p.y - start.y, p.x - start.x);
    const double k = roundHalfAway(angle / (std::numbers::pi / 4));
    return {start.x + length * std::cos(k * std::numbers::pi / 4),
            start.y + length * std::sin(k * std::numbers::pi / 4)};
}

// Searches from the back, where the annotations on top are. Returns a copy, which stays valid when
// the model's document changes afterwards.
std::optional<Annotation> topmost(const std::vector<Annotation>& annotations, Point p,
                                  double tolerance)
{
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
        if (it->hitTest(p, tolerance))
            return *it;
    }
    return std::nullopt;
}

} // namespace

// Ctrl becomes the command flag and Meta the control flag; handleKey() leaves keys with either of
// them to the menus.
unsigned modifierFlags(Qt::KeyboardModifiers modifiers)
{
    unsigned flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= shiftFlag;
    if (modifiers & Qt::ControlModifier)
        flags |= commandFlag;
    if (modifiers & Qt::AltModifier)
        flags |= optionFlag;
    if (modifiers & Qt::MetaModifier)
        flags |= controlFlag;
    return flags;
}

CanvasKey canvasKey(const QKeyEvent& event)
{
    CanvasKey key;
    key.flags = modifierFlags(event.modifiers());
    const int qtKey = event.key();
    for (const KeyName& named : namedKeys) {
        if (named.qtKey == qtKey)
            key.code = named.code;
    }
    // A letter is the same letter with any modifier held, whatever the text says (Ctrl makes
    // a control character of it).
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        key.characters = QString(QChar(u'a' + (qtKey - Qt::Key_A)));
    else
        key.characters = event.text();
    return key;
}

CanvasInput::CanvasInput(EditorModel& model, TextEditor& textEditor)
    : model_(model), textEditor_(textEditor)
{
}

void CanvasInput::mouseDown(Point p, unsigned flags, int clickCount, const View& view)
{
    Q_UNUSED(flags);
    // Comes before the document is looked at, since committing the text can change what lies under
    // the pointer.
    textEditor_.commitTextEditing();
    if (isGestureOpen())
        endGesture(); // its mouse up never came
    // The tolerance is meant in view points: at scale 2 it is halved in document units and so
    // covers the same distance on screen. A scale of zero or less is replaced, as it divides here
    // and in mouseDragged().
    scale_ = view.scale > 0 ? view.scale : 1;
    const double tolerance = hitTolerance / scale_;
    const OmrelDocument& doc = model_.doc();
    const Tool tool = model_.tool();

    // With the text tool a press on a label edits it at once, a press on another mark moves that
    // mark, and a press elsewhere starts a new label.
    if (tool == Tool::text) {
        const auto hit = doc.annotationAt(p, tolerance);
        if (hit && hit->isText()) {
            model_.setSelection(hit->id);
            editLabel(*hit);
        } else if (const auto mark = topmost(doc.marks(), p, tolerance)) {
            startMove(*mark, p);
        } else {
            textEditor_.beginTextEditing(p);
        }
        return;
    }

    if (tool == Tool::crop) {
        startDocument_ = doc;
        startTool_ = tool;
        // The start is brought inside the image, so a crop can begin with a press beside it.
        // Clearing the pending crop means that a click without a drag removes the previous one.
        drag_ = drag::Crop{clamped(p, view.imageRect)};
        model_.setPendingCrop(std::nullopt);
        return;
    }

    // The tool decides what can be grabbed: the redact tool only redactions, the select tool
    // whatever is there, the drawing tools only marks. An arrow can therefore be started on top of
    // a redaction.
    std::optional<Annotation> candidate;
    if (tool == Tool::redact)
        candidate = topmost(doc.redactions(), p, tolerance);
    else if (tool == Tool::select)
        candidate = doc.annotationAt(p, tolerance);
    else
        candidate = topmost(doc.marks(), p, tolerance);

    if (candidate) {
        // The first press of a double click has already selected the label and opened a move,
        // which ended unchanged.
        if (clickCount == 2 && candidate->isText()) {
            model_.setSelection(candidate->id);
            editLabel(*candidate);
        } else {
            startMove(*candidate, p);
        }
        return;
    }
    // A press on nothing deselects; with the select tool that is all it does.
    model_.setSelection(std::nullopt);
    if (tool == Tool::select)
        return;
    startDocument_ = model_.doc();
    startTool_ = tool;
    // Select, text and crop have returned above, so an annotation does come back here.
    live_ = newAnnotation(p);
    drag_ = drag::Create{p};
}

void CanvasInput::startMove(const Annotation& annotation, Point p)
{
    model_.setSelection(annotation.id);
    startDocument_ = model_.doc();
    startTool_ = model_.tool();
    drag_ = drag::Move{annotation, p};
    // Starts out equal to the original; if no drag follows, endGesture() sees no difference and
    // leaves the document alone.
    live_ = annotation;
    // A redaction's effect stays where it was until the move ends; its box shows where it goes.
    if (!annotation.isRedaction())
        hidden_ = {annotation.id};
}

void CanvasInput::editLabel(const Annotation& label)
{
    // An open field is done with before another label hides under a new one.
    textEditor_.commitTextEditing();
    hidden_ = {label.id};
    textEditor_.editLabel(label);
}

std::optional<Annotation> CanvasInput::newAnnotation(Point p) const
{
    const AppSettings& settings = model_.app().settings();
    // Begins as an arrow of no length, which the switch below replaces for the other tools. Boxes
    // start empty as well and get their size from mouseDragged().
    Annotation annotation{newIdentifier(), shape::Arrow{p, p}, settings.annotationColor,
                          settings.strokeSize};
    switch (model_.tool()) {
    case Tool::select:
    case Tool::text:
    case Tool::crop: return std::nullopt;
    case Tool::arrow: break;
    case Tool::rectangle: annotation.shape = shape::Rectangle{Rect(p.x, p.y, 0, 0)}; break;
    case Tool::highlighter:
        annotation.shape = shape::Highlighter{{p}};
        // A dark highlighter would hide what it marks.
        if (annotation.color.luminance() < 0.35)
            annotation.color = AnnotationPalette::highlighter();
        break;
    case Tool::step: annotation.shape = shape::Step{p, model_.doc().nextStepNumber()}; break;
    case Tool::redact:
        annotation.shape = shape::Redact{Rect(p.x, p.y, 0, 0), model_.redactStyle()};
        break;
    }
    return annotation;
}

bool CanvasInput::mouseDragged(Point p, unsigned flags, const View& view)
{
    if (!isGestureOpen())
        return false;
    // The document or tool can change in mid-drag, through an undo for instance; the preview then
    // belongs to something that is gone.
    if (!stillCurrent()) {
        dropGesture();
        return true;
    }
    const bool shift = (flags & shiftFlag) != 0;

    if (const auto* move = std::get_if<drag::Move>(&drag_)) {
        double dx = p.x - move->start.x;
        double dy = p.y - move->start.y;
        // Shift keeps the larger movement: (12, 5) becomes (12, 0). Equal ones move vertically.
        if (shift) {
            if (std::abs(dx) > std::abs(dy))
                dy = 0;
            else
                dx = 0;
        }
        // Worked out from the original and the whole distance each time, so that rounding does not
        // add up and Shift can be pressed or released midway.
        live_ = move->original.translated(dx, dy);
        return true;
    }

    if (const auto* crop = std::get_if<drag::Crop>(&drag_)) {
        const Rect image = view.imageRect;
        Point q = clamped(p, image);
        if (shift) {
            // The square is kept inside the image: its side is capped by the room towards the
            // corner the drag went to.
            const Point room(
                q.x >= crop->start.x ? image.maxX() - crop->start.x : crop->start.x - image.minX(),
                q.y >= crop->start.y ? image.maxY() - crop->start.y : crop->start.y - image.minY());
            // In a 100×100 image, a drag from (80, 50) to (200, 90) is first clamped to (100, 90).
            // The longer axis is 40, but the room to the right is 20, so the corner is (100, 70).
            q = squareCorner(crop->start, q, room);
        }
        // The crop lives in the model, not in live_, and stays there after the mouse is released
        // until it is applied or cancelled.
        model_.setPendingCrop(Rect::fromCorners(crop->start, q));
        return true;
    }

    const auto& create = std::get<drag::Create>(drag_);
    if (!live_)
        return false;
    const Point start = create.start;
    std::visit(
        [&](auto& s) {
            using Kind = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<Kind, shape::Arrow>) {
                s.to = shift ? snappedTo45(start, p) : p;
            } else if constexpr (std::is_same_v<Kind, shape::Rectangle>) {
                s.rect = Rect::fromCorners(start, shift ? squareCorner(start, p) : p);
            } else if constexpr (std::is_same_v<Kind, shape::Highlighter>) {
                // Shift replaces the stroke so far with a level line from the start; once it is
                // released, freehand points go on from the end of that line.
                if (shift) {
                    s.points = {start, Point(p.x, start.y)};
                } else if (!s.points.empty() &&
                           s.points.back().distanceTo(p) >= highlighterSpacing / scale_) {
                    // Points closer than the spacing are left out, which keeps a slow stroke from
                    // piling up points. Dividing by the scale makes the spacing the same on screen
                    // at any zoom.
                    s.points.push_back(p);
                }
            } else if constexpr (std::is_same_v<Kind, shape::Step>) {
                s.center = p;
            } else if constexpr (std::is_same_v<Kind, shape::Redact>) {
                s.rect = Rect::fromCorners(start, p);
            }
        },
        live_->shape);
    return true;
}

void CanvasInput::mouseUp()
{
    // Takes no position of its own: the gesture ends where the last mouseDragged() left it.
    endGesture();
}

// Compares the whole document, not just the annotation being dragged, so any edit made meanwhile
// counts.
bool CanvasInput::stillCurrent() const
{
    return model_.tool() == startTool_ && model_.doc() == startDocument_;
}

void CanvasInput::dropGesture()
{
    // Hidden annotations are shown again for a move only, as hidden_ may otherwise belong to an
    // open text field. A pending crop is left as it is.
    if (std::holds_alternative<drag::Move>(drag_))
        hidden_.clear();
    drag_ = drag::None{};
    live_.reset();
    startDocument_ = {};
}

void CanvasInput::endGesture()
{
    if (!isGestureOpen())
        return;
    if (!stillCurrent()) {
        dropGesture();
        return;
    }
    // The gesture is closed before the model is touched, so that code run by the model's change
    // finds none open and cannot end it a second time.
    const Drag ended = std::exchange(drag_, drag::None{});
    std::optional<Annotation> live = std::exchange(live_, std::nullopt);
    startDocument_ = {};
    if (const auto* move = std::get_if<drag::Move>(&ended)) {
        // Only a move hid what it moved; a label being edited stays hidden under its field.
        hidden_.clear();
        // A press and release without movement has just selected the annotation; replacing it with
        // an equal one would be an edit that changes nothing.
        if (live && !(*live == move->original))
            model_.replace(*live);
    } else if (std::holds_alternative<drag::Crop>(ended)) {
        const auto& crop = model_.pendingCrop();
        // A crop too small on either side is taken as a slip of the mouse and removed.
        if (crop && (crop->width < minimumCrop || crop->height < minimumCrop))
            model_.setPendingCrop(std::nullopt);
    } else if (live && live->isMeaningful()) {
        // Added first, so that the selection names an annotation the document already has.
        model_.add(*live);
        model_.setSelection(live->id);
    }
}

bool CanvasInput::handleKey(const CanvasKey& key)
{
    // Those belong to the menus.
    if (key.flags & (commandFlag | controlFlag))
        return false;
    std::optional<Tool> letterTool;
    // Option with a letter is no tool shortcut.
    if (!isNamed(key.code) && !(key.flags & optionFlag) && !key.characters.isEmpty())
        letterTool = toolForShortcut(key.characters.front());
    // Keys without a meaning here leave before endGesture(), so pressing one does not cut a drag
    // short.
    if (!isNamed(key.code) && !letterTool)
        return false;
    // A key that edits ends the gesture first, so that the gesture's end does not undo the edit.
    endGesture();

    const double step = (key.flags & shiftFlag) ? 10 : 1;
    switch (key.code) {
    case deleteKey:
    case forwardDelete:
        // Returning false marks the key as unused, as in the other cases that find nothing to act
        // on.
        if (!model_.selection())
            return false;
        model_.deleteSelection();
        return true;
    case escape:
        // With the crop tool, Escape goes to the crop and leaves the selection alone.
        if (model_.tool() == Tool::crop) {
            model_.cancelCrop();
            return true;
        }
        if (!model_.selection())
            return false;
        model_.setSelection(std::nullopt);
        return true;
    case returnKey:
    case keypadEnter:
        // A pending crop comes first; otherwise the key opens the selected label for editing.
        if (model_.tool() == Tool::crop && model_.pendingCrop()) {
            model_.applyPendingCrop();
            return true;
        }
        if (const auto selected = model_.selectedAnnotation(); selected && selected->isText()) {
            editLabel(*selected);
            return true;
        }
        return false;
    case leftArrow: return nudge(-step, 0);
    case rightArrow: return nudge(step, 0);
    // Positive is down, as y grows downward in the document.
    case downArrow: return nudge(0, step);
    case upArrow: return nudge(0, -step);
    default: break;
    }
    // The switch handles all nine named codes and returns, so what gets here passed the check
    // above with a letter's tool.
    model_.setTool(*letterTool);
    return true;
}

bool CanvasInput::nudge(double dx, double dy)
{
    // A selection whose annotation has gone (undone, say) has nothing to move.
    const auto selected = model_.selectedAnnotation();
    if (!selected)
        return false;
    // Goes straight to the model, without a preview: each key press is a replacement of its own.
    model_.replace(selected->translated(dx, dy));
    return true;
}

} // namespace omrel
