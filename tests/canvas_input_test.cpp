/*
 * Drives the canvas's mouse and key handling without a widget, and checks what reaches a real
 * editor model. A gesture is a mouseDown, some mouseDragged calls and a mouseUp; in between, its
 * state shows only in live and hiddenIDs, and the document gets the result at the end. Calls meant
 * for the inline text field go to a fake that records them. Tests use document points, with the
 * view's scale passed along on each press and move. A separate test checks how Qt key events are
 * turned into the key codes used here.
 */
#include "app/editor/canvas_input.hpp"
#include "app/editor/editor_model.hpp"

#include "app_fixture.hpp"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace omrel;
using namespace omrel::CanvasKeys;

namespace {

const RGBA red = AnnotationPalette::colors()[0];

// Gives each annotation a new identifier, so two of the same shape still differ when compared.
Annotation make(Annotation::Shape shape, RGBA color = red, StrokeSize size = StrokeSize::medium)
{
    return Annotation{newIdentifier(), std::move(shape), color, size};
}

QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// What the machine asked of the inline text field.
struct FakeTextEditor : CanvasInput::TextEditor {
    int commits = 0;
    std::vector<Point> newLabels;
    std::vector<QUuid> editedLabels;

    void commitTextEditing() override { ++commits; }
    void beginTextEditing(Point click) override { newLabels.push_back(click); }
    void editLabel(const Annotation& label) override { editedLabels.push_back(label.id); }
};

// The machine against a real editor model of a 400 × 300-point screenshot, shown at scale 1.
class CanvasInputTest : public AppFixture {
protected:
    std::shared_ptr<EditorModel> model =
        EditorModel::create(SourceImage(blankImage(800, 600), 2), app, opened);
    FakeTextEditor editor;
    // Built from the model and the editor, so it must be declared after both; it is also destroyed
    // before them.
    CanvasInput input{*model, editor};
    CanvasInput::View view{1, Rect(0, 0, 400, 300)};

    // Moves through the midpoint, so a drag from (100, 100) to (160, 140) also passes (130, 120),
    // which shows up as a point of a highlighter. mouseUp takes no position: the last move decides
    // where the gesture ends.
    void drag(Point from, Point to, unsigned flags = 0)
    {
        input.mouseDown(from, flags, 1, view);
        input.mouseDragged(Point((from.x + to.x) / 2, (from.y + to.y) / 2), flags, view);
        input.mouseDragged(to, flags, view);
        input.mouseUp();
    }

    Annotation added(const Annotation& annotation)
    {
        model->add(annotation);
        return annotation;
    }

    // The result tells whether the key was handled.
    bool key(int code, unsigned flags = 0, const QString& characters = {})
    {
        return input.handleKey({code, flags, characters});
    }

    // Needs at least one annotation. The reference points into the document, so copy it if the
    // document is edited before its last use.
    const Annotation& last() const { return model->doc().annotations.back(); }
};

TEST_F(CanvasInputTest, EachDrawingToolAddsOneSelectedAnnotationAsOneUndoStep)
{
    // Each row is the same drag with another tool. The check fetches the expected kind of shape,
    // and std::get throws if the tool made another kind. A badge lands where the button is
    // released, not where it was pressed.
    struct Case {
        Tool tool;
        std::function<void(const Annotation::Shape&)> check;
    };
    const std::vector<Case> cases = {
        {Tool::arrow,
         [](const auto& s) {
             EXPECT_EQ(std::get<shape::Arrow>(s), (shape::Arrow{{100, 100}, {160, 140}}));
         }},
        {Tool::rectangle,
         [](const auto& s) {
             EXPECT_EQ(std::get<shape::Rectangle>(s).rect, Rect(100, 100, 60, 40));
         }},
        {Tool::highlighter,
         [](const auto& s) {
             EXPECT_EQ(std::get<shape::Highlighter>(s).points,
                       (std::vector<Point>{{100, 100}, {130, 120}, {160, 140}}));
         }},
        {Tool::step,
         [](const auto& s) {
             EXPECT_EQ(std::get<shape::Step>(s), (shape::Step{{160, 140}, 1}));
         }},
        {Tool::redact,
         [](const auto& s) {
             EXPECT_EQ(std::get<shape::Redact>(s),
                       (shape::Redact{Rect(100, 100, 60, 40), RedactStyle::pixelate}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.tool).toStdString());
        model->edit([](OmrelDocument& doc) { doc.annotations.clear(); });
        model->setTool(c.tool);
        // Read after the clearing edit, so that the comparison at the end of the loop is about the
        // drawing alone.
        const bool couldUndo = model->canUndo();
        drag({100, 100}, {160, 140});
        ASSERT_EQ(model->doc().annotations.size(), 1u);
        c.check(last().shape);
        EXPECT_EQ(model->selection(), last().id);
        if (c.tool != Tool::highlighter) { // it has a colour rule of its own
            EXPECT_EQ(last().color, app.settings().annotationColor);
        }
        EXPECT_EQ(last().size, app.settings().strokeSize);
        EXPECT_TRUE(model->canUndo());
        EXPECT_FALSE(input.isGestureOpen());
        EXPECT_FALSE(input.live());
        model->undo();
        EXPECT_TRUE(model->doc().annotations.empty());
        EXPECT_EQ(model->canUndo(), couldUndo);
    }
}

TEST_F(CanvasInputTest, TinyDrawingsAreDroppedButClearTheSelection)
{
    // Each drawing starts at (100, 100). A rectangle of 3 × 20 goes because one short side is
    // enough, and an arrow of length 5 goes while one of 6 stays.
    struct Case {
        Tool tool;
        Point to;
        bool kept;
    };
    const std::vector<Case> cases = {
        {Tool::rectangle, {100, 100}, false}, // a plain click
        {Tool::rectangle, {103, 120}, false}, // under 4 points wide
        {Tool::arrow, {104, 103}, false},     // 5 points long
        {Tool::arrow, {106, 100}, true},
        {Tool::highlighter, {101, 100}, false}, // one point: the move was too short to keep
        {Tool::redact, {103, 103}, false},
        {Tool::step, {100, 100}, true}, // a badge is always worth keeping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.tool).toStdString() + " to " + std::to_string(c.to.x));
        model->edit([](OmrelDocument& doc) { doc.annotations.clear(); });
        model->setTool(c.tool);
        // Placed well away from the start, so that the press begins a drawing instead of grabbing
        // this arrow.
        const Annotation elsewhere = added(make(shape::Arrow{{300, 250}, {350, 280}}));
        model->setSelection(elsewhere.id);
        input.mouseDown({100, 100}, 0, 1, view);
        // Cleared by the press itself, before it is known whether the drawing will be large enough
        // to keep.
        EXPECT_FALSE(model->selection());
        input.mouseDragged(c.to, 0, view);
        input.mouseUp();
        EXPECT_EQ(model->doc().annotations.size(), c.kept ? 2u : 1u);
    }
}

TEST_F(CanvasInputTest, ShiftConstrainsArrowsRectanglesHighlightersAndMoves)
{
    const double d = 100;
    // A point 100 away from (100, 100) in the given direction, so that the snapped ends can be
    // worked out from the angle alone.
    const auto at = [&](double degrees) {
        const double t = degrees * std::numbers::pi / 180;
        return Point(100 + d * std::cos(t), 100 + d * std::sin(t));
    };
    model->setTool(Tool::arrow);
    // 30° is nearer to 45° than to 0°, so the arrow turns to 45° and keeps its length of 100.
    drag({100, 100}, at(30), shiftFlag);
    const auto arrow = std::get<shape::Arrow>(last().shape);
    EXPECT_NEAR(arrow.to.x, 100 + d * std::cos(std::numbers::pi / 4), 1e-9);
    EXPECT_NEAR(arrow.to.y, 100 + d * std::sin(std::numbers::pi / 4), 1e-9);
    model->edit([](OmrelDocument& doc) { doc.annotations.clear(); });
    // 20° lies under the halfway mark of 22.5° and snaps to 0°, which puts the end at (200, 100).
    drag({100, 100}, at(20), shiftFlag);
    EXPECT_NEAR(std::get<shape::Arrow>(last().shape).to.x, 200, 1e-9);
    EXPECT_NEAR(std::get<shape::Arrow>(last().shape).to.y, 100, 1e-9);

    // Each drawn apart from the others, so that none starts on an earlier one.
    model->setTool(Tool::rectangle);
    // 40 wide and 30 high: the longer side sets the square, which grows from the start in the
    // drag's direction, left to 60 and down to 240.
    drag({100, 200}, {60, 230}, shiftFlag);
    EXPECT_EQ(std::get<shape::Rectangle>(last().shape).rect, Rect(60, 200, 40, 40));

    model->setTool(Tool::highlighter);
    // 190 across against 30 down gives a level line. It keeps only its two ends, so the midpoint
    // of the drag does not appear.
    drag({10, 50}, {200, 80}, shiftFlag);
    EXPECT_EQ(std::get<shape::Highlighter>(last().shape).points,
              (std::vector<Point>{{10, 50}, {200, 50}}));

    // Moves lock to the longer axis; a tie moves vertically.
    struct Move {
        Point by;
        Point expected;
    };
    for (const Move& m : {Move{{12, -12}, {0, -12}}, Move{{13, -12}, {13, 0}}}) {
        model->setTool(Tool::select);
        // Added anew for each row. The first box, moved up by 12, still has its left edge under
        // the press at (300, 220), so the newer box must be the one that is picked.
        const Annotation box = added(make(shape::Rectangle{{300, 200, 40, 40}}));
        drag({300, 220}, {300 + m.by.x, 220 + m.by.y}, shiftFlag);
        const auto moved = model->doc().annotations[*model->doc().indexOf(box.id)];
        EXPECT_EQ(std::get<shape::Rectangle>(moved.shape).rect,
                  Rect(300 + m.expected.x, 200 + m.expected.y, 40, 40));
    }
}

TEST_F(CanvasInputTest, HighlighterKeepsPointsOneAndAHalfViewPointsApartInItsOwnColour)
{
    // The distance is measured in the view: 1.5 divided by a scale of 0.5 makes 3 document points.
    view.scale = 0.5; // 3 document points
    model->setTool(Tool::highlighter);
    app.update([](AppSettings& s) { s.annotationColor = RGBA::black; });
    input.mouseDown({10, 10}, 0, 1, view);
    // The distance counts from the last point kept. 11 and 12.9 are too near to 10, 13 is exactly
    // 3 away and stays, 15 is only 2 from 13, and 16 is 3 from it.
    for (const double x : {11.0, 12.9, 13.0, 15.0, 16.0})
        input.mouseDragged({x, 10}, 0, view);
    input.mouseUp();
    EXPECT_EQ(std::get<shape::Highlighter>(last().shape).points,
              (std::vector<Point>{{10, 10}, {13, 10}, {16, 10}}));
    // Black would hide what it marks; white stays white.
    EXPECT_EQ(last().color, AnnotationPalette::highlighter());
    app.update([](AppSettings& s) { s.annotationColor = RGBA::white; });
    drag({10, 40}, {60, 40});
    EXPECT_EQ(last().color, RGBA::white);
}

TEST_F(CanvasInputTest, CropDragsStayInsideTheImageAndSmallOnesAreDropped)
{
    model->setTool(Tool::crop);
    struct Case {
        Point from;
        Point to;
        unsigned flags;
        std::optional<Rect> pending;
    };
    // A side of exactly 8 is enough, as the second row shows. In the fifth the drag is 130 wide,
    // but only 100 is left below y = 200, so the square is 100. In the last, 20 is left to the
    // right of x = 380, which limits a drag of 180 upwards.
    const std::vector<Case> cases = {
        {{10, 10}, {17.9, 310}, 0, std::nullopt}, // 7.9 × 290 (clamped at the bottom)
        {{10, 10}, {18, 18}, 0, Rect(10, 10, 8, 8)},
        {{-50, -20}, {500, 400}, 0, Rect(0, 0, 400, 300)},
        {{10, 10}, {40, 20}, shiftFlag, Rect(10, 10, 30, 30)},
        // A square towards a near edge is as large as the room there, not beyond the image.
        {{380, 200}, {250, 240}, shiftFlag, Rect(280, 200, 100, 100)},
        {{380, 280}, {390, 100}, shiftFlag, Rect(380, 260, 20, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.to.x) + "," + std::to_string(c.to.y));
        drag(c.from, c.to, c.flags);
        // Each drag replaces what the row before left pending, even when it starts inside it, as
        // the fourth row does after a crop of the whole image.
        EXPECT_EQ(model->pendingCrop(), c.pending);
        EXPECT_TRUE(model->doc().annotations.empty());
    }
}

TEST_F(CanvasInputTest, DragsStartingOnAMarkMoveItWithItLeftOutOfThePicture)
{
    const Annotation box = added(make(shape::Rectangle{{100, 100, 80, 60}}));
    model->setTool(Tool::arrow);
    // On the left edge of the box. Though the arrow tool is active, a press on a mark grabs it
    // instead of drawing.
    input.mouseDown({100, 120}, 0, 1, view);
    EXPECT_EQ(model->selection(), box.id);
    // The document still holds the box at its old place, so it is hidden while the live copy is
    // drawn; otherwise both would show.
    EXPECT_EQ(input.hiddenIDs(), QSet<QUuid>{box.id});
    input.mouseDragged({130, 150}, 0, view);
    EXPECT_EQ(input.live(), box.translated(30, 30));
    EXPECT_EQ(model->doc().annotations.front(), box); // nothing reaches the document yet
    input.mouseUp();
    EXPECT_EQ(model->doc().annotations, std::vector{box.translated(30, 30)});
    EXPECT_TRUE(input.hiddenIDs().isEmpty());

    // Back where it began: no undo step.
    model->undo();
    // There is something to redo after the undo. A new step would throw that away, so an unchanged
    // answer shows that a drag without movement records nothing.
    const bool redoable = model->canRedo();
    drag({100, 120}, {100, 120});
    EXPECT_EQ(model->canRedo(), redoable);

    // The redaction tool draws over marks; it grabs only redactions, which stay visible.
    model->setTool(Tool::redact);
    // Starts on the edge of the box, where the arrow tool grabbed it above, and still draws.
    drag({100, 120}, {160, 170});
    ASSERT_EQ(model->doc().annotations.size(), 2u);
    EXPECT_TRUE(last().isRedaction());
    const Annotation redaction = last();
    input.mouseDown({120, 130}, 0, 1, view);
    EXPECT_EQ(model->selection(), redaction.id);
    EXPECT_TRUE(input.hiddenIDs().isEmpty());
    input.mouseUp();
}

TEST_F(CanvasInputTest, TextLabelsOpenForEditingAndStayHiddenUntilTheEditEnds)
{
    const Annotation label = added(make(shape::Text{{200, 200}, QStringLiteral("Hi"), true}));
    const Annotation arrow = added(make(shape::Arrow{{20, 20}, {120, 20}}));
    const Annotation redaction = added(make(shape::Redact{{250, 20, 60, 60}}));

    model->setTool(Tool::text);
    input.mouseDown({210, 210}, 0, 1, view);
    EXPECT_EQ(editor.editedLabels, std::vector{label.id});
    EXPECT_EQ(model->selection(), label.id);
    input.mouseUp();
    // Under its field the label is not drawn until the field closes.
    EXPECT_EQ(input.hiddenIDs(), QSet<QUuid>{label.id});
    // Neither the release nor the machine itself shows the label again; whoever closes the field
    // has to make this call, and here the test does.
    input.clearHidden();

    input.mouseDown({60, 21}, 0, 1, view); // on the arrow: moves it
    EXPECT_TRUE(std::holds_alternative<drag::Move>(input.drag()));
    input.mouseUp();
    input.mouseDown({270, 40}, 0, 1, view); // on a redaction: a new label
    // Read after the press on the redaction, so that the difference below comes from one press
    // only.
    const int commits = editor.commits;
    input.mouseDown({50, 250}, 0, 1, view); // on nothing: a new label
    EXPECT_EQ(editor.newLabels, (std::vector<Point>{{270, 40}, {50, 250}}));
    EXPECT_EQ(editor.commits, commits + 1); // a click commits an open field first

    // With another tool a double click opens a label, a single one selects and moves it.
    model->setTool(Tool::select);
    editor.editedLabels.clear();
    input.mouseDown({210, 210}, 0, 1, view);
    input.mouseUp();
    EXPECT_TRUE(editor.editedLabels.empty());
    EXPECT_EQ(model->selection(), label.id);
    // The third argument is the click count. The single click before it follows the order of a
    // real double click, whose first press already selects the label.
    input.mouseDown({210, 210}, 0, 2, view);
    input.mouseUp();
    EXPECT_EQ(editor.editedLabels, std::vector{label.id});
    Q_UNUSED(arrow);
    Q_UNUSED(redaction);
}

TEST_F(CanvasInputTest, SelectToolClickOnNothingClearsTheSelectionAndStartsNothing)
{
    const Annotation arrow = added(make(shape::Arrow{{20, 20}, {120, 20}}));
    model->setTool(Tool::select);
    model->setSelection(arrow.id);
    input.mouseDown({300, 250}, 0, 1, view);
    EXPECT_FALSE(model->selection());
    EXPECT_FALSE(input.isGestureOpen());
    // The result tells the caller whether to redraw. No gesture was started, so the move is
    // ignored.
    EXPECT_FALSE(input.mouseDragged({310, 260}, 0, view)); // nothing to redraw
}

TEST_F(CanvasInputTest, KeysActOnTheSelectionTheCropAndTheTools)
{
    const Annotation box = added(make(shape::Rectangle{{100, 100, 40, 40}}));
    const Annotation label = added(make(shape::Text{{200, 200}, QStringLiteral("Hi"), true}));
    // Looks the box up by position: it was added first, and this holds only until it is deleted.
    const auto boxNow = [&] {
        return std::get<shape::Rectangle>(model->doc().annotations.front().shape).rect;
    };
    model->setTool(Tool::select);

    // Arrows: one point, ten with Shift, one with Option; only with a selection.
    EXPECT_FALSE(key(leftArrow));
    model->setSelection(box.id);
    EXPECT_TRUE(key(leftArrow));
    EXPECT_TRUE(key(downArrow, shiftFlag));
    EXPECT_TRUE(key(upArrow, optionFlag));
    EXPECT_TRUE(key(rightArrow, shiftFlag | optionFlag));
    // Across, 100 − 1 + 10 makes 109, and down, 100 + 10 − 1 makes 109. The last press shows that
    // Shift wins over Option when both are held.
    EXPECT_EQ(boxNow(), Rect(109, 109, 40, 40));
    model->undo();
    EXPECT_EQ(boxNow(), Rect(99, 109, 40, 40)); // each press is one step

    // Command and Control belong to the menus.
    for (const unsigned flags : {commandFlag, controlFlag})
        for (const int code : {deleteKey, escape, leftArrow, returnKey})
            EXPECT_FALSE(key(code, flags));
    EXPECT_FALSE(key(otherKey, commandFlag, QStringLiteral("r")));

    // Escape clears the selection, and is not handled without one.
    EXPECT_TRUE(key(escape));
    EXPECT_FALSE(model->selection());
    EXPECT_FALSE(key(escape));

    // Return opens a selected label and keeps it selected.
    model->setSelection(label.id);
    EXPECT_TRUE(key(returnKey));
    EXPECT_EQ(editor.editedLabels, std::vector{label.id});
    EXPECT_EQ(model->selection(), label.id);
    EXPECT_EQ(input.hiddenIDs(), QSet<QUuid>{label.id});
    input.clearHidden();
    model->setSelection(box.id);
    // Return opens labels only; with a rectangle selected the key is left to others.
    EXPECT_FALSE(key(keypadEnter));

    // Delete and Forward Delete.
    EXPECT_TRUE(key(forwardDelete));
    EXPECT_FALSE(model->doc().indexOf(box.id));
    // The selection went together with the deleted box, so there is nothing left to delete.
    EXPECT_FALSE(key(deleteKey));

    // Letters pick tools, with Shift too, never with Option.
    EXPECT_TRUE(key(otherKey, shiftFlag, QStringLiteral("T")));
    EXPECT_EQ(model->tool(), Tool::text);
    EXPECT_FALSE(key(otherKey, optionFlag, QStringLiteral("r")));
    EXPECT_FALSE(key(otherKey, 0, QStringLiteral("z")));
    EXPECT_FALSE(key(otherKey, shiftFlag, QString()));
    EXPECT_EQ(model->tool(), Tool::text);

    // In the crop tool Escape always cancels; Return applies only what is pending.
    EXPECT_TRUE(key(otherKey, 0, QStringLiteral("c")));
    // Nothing has been dragged yet, so Return is not handled and the crop tool stays active.
    EXPECT_FALSE(key(returnKey));
    // Handled although nothing is selected or pending, unlike Escape in the select tool.
    EXPECT_TRUE(key(escape));
    EXPECT_EQ(model->tool(), Tool::select);
    model->setTool(Tool::crop);
    drag({10, 10}, {110, 60});
    EXPECT_TRUE(key(keypadEnter));
    EXPECT_EQ(model->doc().crop, Rect(10, 10, 100, 50));
    EXPECT_EQ(model->tool(), Tool::select);
}

TEST_F(CanvasInputTest, ArrowsLeaveASelectionWhoseAnnotationIsGone)
{
    const Annotation box = added(make(shape::Rectangle{{100, 100, 40, 40}}));
    model->setSelection(box.id);
    // Edits the document directly, which leaves the selection pointing at an annotation that no
    // longer exists. The arrow key must cope with that and report the key as not handled.
    model->edit([&](OmrelDocument& doc) { doc.remove(box.id); });
    ASSERT_TRUE(model->selection());
    const bool couldRedo = model->canRedo();
    EXPECT_FALSE(key(rightArrow));
    EXPECT_TRUE(model->doc().annotations.empty());
    EXPECT_EQ(model->canRedo(), couldRedo);
}

TEST_F(CanvasInputTest, EditsDuringAGestureAreNotUndoneByItsEnd)
{
    model->setTool(Tool::select);
    const Annotation box = added(make(shape::Rectangle{{100, 100, 40, 40}}));
    model->setSelection(box.id);
    // Recolours the selected box as an undo step of its own, which the undo in the middle of the
    // move takes back.
    model->setColor(AnnotationPalette::colors()[3]);
    const OmrelDocument recoloured = model->doc();

    // Undo from the menu in the middle of a move: the move's end must not bring the undone
    // colour back.
    input.mouseDown({100, 120}, 0, 1, view);
    input.mouseDragged({120, 130}, 0, view);
    model->undo();
    const OmrelDocument undone = model->doc();
    // Asks for a redraw because the moved copy has to disappear: the document changed under the
    // gesture, which is given up rather than applied.
    EXPECT_TRUE(input.mouseDragged({130, 140}, 0, view));
    EXPECT_FALSE(input.live());
    input.mouseUp();
    EXPECT_EQ(model->doc(), undone);
    EXPECT_TRUE(input.hiddenIDs().isEmpty());
    // Works only if the abandoned gesture recorded no step, since a new step would have discarded
    // the redo.
    model->redo();
    EXPECT_EQ(model->doc(), recoloured);

    // A badge being placed while an undo takes another away would come out with a stale number.
    model->setTool(Tool::step);
    model->add(make(shape::Step{{300, 50}, 1}));
    // Badge 1 exists at this moment. The undo removes it before the release, so the badge being
    // placed is dropped and the document is back to the box alone.
    input.mouseDown({300, 200}, 0, 1, view);
    model->undo();
    input.mouseUp();
    EXPECT_EQ(model->doc(), recoloured);

    // The canvas's own keys end the gesture first, then act on what it left.
    model->setTool(Tool::select);
    input.mouseDown({100, 120}, 0, 1, view);
    input.mouseDragged({110, 120}, 0, view);
    // The open move is finished first and then the box is deleted, as two steps. The undo below
    // therefore brings the box back at x = 110, where the move left it, not at 100.
    EXPECT_TRUE(key(deleteKey));
    EXPECT_FALSE(input.isGestureOpen());
    EXPECT_TRUE(model->doc().annotations.empty());
    // The late release finds no gesture and must not add the box again.
    input.mouseUp();
    EXPECT_TRUE(model->doc().annotations.empty());
    model->undo();
    EXPECT_EQ(std::get<shape::Rectangle>(model->doc().annotations.front().shape).rect,
              Rect(110, 100, 40, 40));

    model->setTool(Tool::arrow);
    input.mouseDown({10, 250}, 0, 1, view);
    input.mouseDragged({90, 250}, 0, view);
    // Finishes the arrow, 80 long and so worth keeping, before the tool changes. The move and
    // release that follow have no press of their own and draw no rectangle, which leaves the box
    // and the arrow.
    EXPECT_TRUE(key(otherKey, 0, QStringLiteral("r")));
    EXPECT_EQ(model->tool(), Tool::rectangle);
    EXPECT_TRUE(std::holds_alternative<shape::Arrow>(last().shape));
    input.mouseDragged({100, 280}, 0, view);
    input.mouseUp();
    EXPECT_EQ(model->doc().annotations.size(), 2u);
}

TEST(CanvasKey, QtKeysBecomeTheCanvasKeyCodesWithCtrlAsCommand)
{
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        QString text;
        CanvasKey expected;
    };
    // Alt becomes Option and Meta becomes Control, while the keypad modifier sets no flag. Ctrl+Z
    // arrives with a control character as its text, yet must give "z", and Shift+V gives a small
    // "v" with the Shift kept in the flags.
    const std::vector<Case> cases = {
        {Qt::Key_Backspace, {}, {}, {deleteKey, 0, {}}},
        {Qt::Key_Delete, {}, {}, {forwardDelete, 0, {}}},
        {Qt::Key_Escape, {}, {}, {escape, 0, {}}},
        {Qt::Key_Return, Qt::AltModifier, {}, {returnKey, optionFlag, {}}},
        {Qt::Key_Enter, Qt::KeypadModifier, {}, {keypadEnter, 0, {}}},
        {Qt::Key_Left, Qt::ShiftModifier, {}, {leftArrow, shiftFlag, {}}},
        {Qt::Key_Right, {}, {}, {rightArrow, 0, {}}},
        {Qt::Key_Down, {}, {}, {downArrow, 0, {}}},
        {Qt::Key_Up, Qt::MetaModifier, {}, {upArrow, controlFlag, {}}},
        {Qt::Key_V, Qt::ShiftModifier, QStringLiteral("V"), {otherKey, shiftFlag, "v"}},
        {Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"), {otherKey, commandFlag, "z"}},
        {Qt::Key_7, {}, QStringLiteral("7"), {otherKey, 0, "7"}},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, c.text);
        const CanvasKey key = canvasKey(event);
        EXPECT_EQ(key.code, c.expected.code) << c.qtKey;
        EXPECT_EQ(key.flags, c.expected.flags) << c.qtKey;
        EXPECT_EQ(key.characters, c.expected.characters) << c.qtKey;
    }
}

} // namespace
