#pragma once

#include "core/base/geometry.hpp"
#include "core/document/annotation.hpp"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

class QKeyEvent;

namespace omrel {

class EditorModel;

// The canvas's keyboard commands speak the key codes and modifier flags that the editor's key
// handling was defined in; Qt's keys are translated into them in one place (canvasKey).
namespace CanvasKeys {
inline constexpr int returnKey = 36;
inline constexpr int deleteKey = 51; // the Backspace key
inline constexpr int escape = 53;
inline constexpr int keypadEnter = 76;
inline constexpr int forwardDelete = 117;
inline constexpr int leftArrow = 123;
inline constexpr int rightArrow = 124;
inline constexpr int downArrow = 125;
inline constexpr int upArrow = 126;
inline constexpr int otherKey = -1;

inline constexpr unsigned shiftFlag = 0x20000;
inline constexpr unsigned controlFlag = 0x40000;
inline constexpr unsigned optionFlag = 0x80000;
inline constexpr unsigned commandFlag = 0x100000;
} // namespace CanvasKeys

struct CanvasKey {
    int code = CanvasKeys::otherKey;
    unsigned flags = 0;
    QString characters; // what the key types, whatever the modifiers
};

// Inside our windows Ctrl is the command key (Ctrl+Z, Ctrl+C), Alt the option key and Super the
// control key.
unsigned modifierFlags(Qt::KeyboardModifiers modifiers);
CanvasKey canvasKey(const QKeyEvent& event);

// The pointer gesture under way. Positions are document points.
namespace drag {
struct None {};
struct Create {
    Point start;
};
struct Move {
    Annotation original; // as it was when the move began
    Point start;
};
struct Crop {
    Point start;
};
} // namespace drag
using Drag = std::variant<drag::None, drag::Create, drag::Move, drag::Crop>;

// Turns pointer and key events on the canvas into editing operations of the editor model:
// selecting, moving, nudging and deleting annotations, drawing new ones with each tool, dragging
// out a crop, cancelling and confirming, and the tools' letter keys. Nothing reaches the document
// until a gesture ends, so that a whole drag is one undo step. The canvas translates its Qt
// events and draws what this holds (the annotation being drawn or moved, the annotations left out
// of its picture). Main thread only.
class CanvasInput {
public:
    // The inline text field the machine opens and closes through the canvas.
    class TextEditor {
    public:
        virtual ~TextEditor() = default;
        virtual void commitTextEditing() = 0;
        // A new label at the click.
        virtual void beginTextEditing(Point click) = 0;
        // An existing label, already left out of the canvas's picture.
        virtual void editLabel(const Annotation& label) = 0;
    };

    // The canvas at the moment of an event.
    struct View {
        double scale = 1; // view points per document point
        Rect imageRect;   // the part of the screenshot shown, in document points
    };

    // Within this many view points of a mark, a click hits it.
    static constexpr double hitTolerance = 5;
    // Highlighter points closer than this many view points to the last one are dropped.
    static constexpr double highlighterSpacing = 1.5;
    // A crop smaller than this many points on a side is not kept.
    static constexpr double minimumCrop = 8;

    // Both must outlive the machine.
    CanvasInput(EditorModel& model, TextEditor& textEditor);

    // The inline text field is committed first, as every click on the canvas commits it.
    void mouseDown(Point p, unsigned flags, int clickCount, const View& view);
    // Whether the canvas must be drawn again.
    bool mouseDragged(Point p, unsigned flags, const View& view);
    void mouseUp();
    // Whether the key was handled; keys with Command or Control never are.
    bool handleKey(const CanvasKey& key);

    const Drag& drag() const { return drag_; }
    bool isGestureOpen() const { return !std::holds_alternative<drag::None>(drag_); }
    // The annotation as it looks during a create or move gesture.
    const std::optional<Annotation>& live() const { return live_; }
    // Left out of the canvas's picture: the annotation being moved or whose label is edited.
    const QSet<QUuid>& hiddenIDs() const { return hidden_; }
    // Nothing left out any more: when the inline text edit ends.
    void clearHidden() { hidden_.clear(); }

private:
    void startMove(const Annotation& annotation, Point p);
    void editLabel(const Annotation& label);
    std::optional<Annotation> newAnnotation(Point p) const;
    // Mouse up: the gesture's result goes into the document, unless the document or the tool
    // was changed by someone else meanwhile (an undo from the menu, say): then the gesture is
    // dropped, since committing it would put back what that change took away.
    void endGesture();
    bool stillCurrent() const;
    void dropGesture();
    bool nudge(double dx, double dy);

    EditorModel& model_;
    TextEditor& textEditor_;
    Drag drag_ = drag::None{};
    std::optional<Annotation> live_;
    QSet<QUuid> hidden_;
    // What the gesture started from.
    OmrelDocument startDocument_;
    Tool startTool_ = Tool::select;
    double scale_ = 1;
};

} // namespace omrel
