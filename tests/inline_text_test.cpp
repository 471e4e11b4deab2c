/*
 * Drives the canvas's in-place text field with synthetic key, mouse and focus events and checks
 * the annotations that reach the model's document. Each test first calls `show()`, which puts the
 * canvas in an active window beside a line edit, then opens a field by a press with the text tool,
 * by Return on a selected label or by `startTextField`. Keys go to whichever field is open at that
 * moment. Return, a click elsewhere, a real loss of focus and `commitTextEditing` store the text,
 * while Escape and `cancelTextEditing` drop it.
 */
#include "canvas_fixture.hpp"
#include "core/document/text_metrics.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cassert>
#include <cmath>
#include <vector>

using namespace omrel;
using namespace omrel::test;

namespace {

class InlineTextTest : public CanvasViewTest {
protected:
    QWidget window;
    // Owned by `window` as its child; null until `show()` has run.
    QLineEdit* other = nullptr;

    // The canvas in a window under another control that can take the focus.
    void show(double w = 400, double h = 300)
    {
        open(w, h);
        other = new QLineEdit(&window);
        other->setGeometry(0, 0, 200, 30);
        canvas->setParent(&window);
        // The canvas starts at 40, clear of the 30-pixel line edit above it. With the default 400
        // × 300 it is 500 × 400, so the window needs 500 × 440.
        canvas->setGeometry(0, 40, int(w) + 100, int(h) + 100);
        canvas->show();
        window.resize(int(w) + 100, int(h) + 140);
        window.show();
        window.activateWindow();
        // Widgets gain keyboard focus only in an active window, so the `hasFocus` checks of the
        // tests depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // `window` is destroyed before the members of the base class, and a widget deletes its
    // children. Taking the canvas out first leaves it to its own smart pointer instead of having
    // it deleted twice.
    void TearDown() override
    {
        if (canvas)
            canvas->setParent(nullptr);
    }

    // Every caller has opened the field first.
    InlineTextField& field() const
    {
        // Looked up on each call, because a commit closes the field and the next press opens
        // another; a reference kept across a commit would no longer be the open field.
        InlineTextField* open = canvas->textField();
        assert(open);
        return *open;
    }

    // The clicks are sent to the field itself, one for each character, and not to whatever holds
    // the focus.
    void type(const QString& text) { QTest::keyClicks(&field(), text); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(&field(), key, modifiers);
    }
};

TEST_F(InlineTextTest, ANewLabelStartsAtTheClickAndKeepsWhatWasTypedAsItWasTyped)
{
    show();
    // These three settings come back in the stored label below: its size, its colour and the
    // `false` of its shape.
    app.update([](AppSettings& s) {
        s.strokeSize = StrokeSize::small;
        s.annotationColor = blue;
        s.textFilled = false;
    });
    model->setTool(Tool::text);
    mouse(QEvent::MouseButtonPress, {100, 100});
    mouse(QEvent::MouseButtonRelease, {100, 100});
    ASSERT_TRUE(canvas->isEditingText());
    EXPECT_EQ(field().parentWidget(), canvas.get());
    EXPECT_TRUE(field().hasFocus());

    // The label starts 8 to the left of the click and is centred on it vertically: its height is
    // that of the text plus 8, so the top lies half of that above y = 100. "Ag" stands in for any
    // single line.
    const double h = TextMetrics::layout(QStringLiteral("Ag"), 16, std::nullopt, 0.3).size.height();
    const QPointF at = canvas->viewPoint(Point(92, 100 - (8 + h) / 2));
    // Widgets sit on whole pixels, so the mapped point is rounded down, not to the nearest.
    EXPECT_EQ(field().pos(), QPoint(int(std::floor(at.x())), int(std::floor(at.y()))));
    EXPECT_EQ(field().width(), 140); // empty: the narrowest field
    EXPECT_GE(field().height(), 24);

    type(QStringLiteral("  Hello  "));
    press(Qt::Key_Return);
    EXPECT_FALSE(canvas->isEditingText());
    EXPECT_TRUE(canvas->hasFocus());
    ASSERT_EQ(model->doc().annotations.size(), 1u);
    const Annotation label = model->doc().annotations.front();
    EXPECT_EQ(label.shape, (Annotation::Shape{shape::Text{
                               {92, 100 - (8 + h) / 2}, QStringLiteral("  Hello  "), false}}));
    EXPECT_EQ(label.color, blue);
    EXPECT_EQ(label.size, StrokeSize::small);
    // The label just committed becomes the selection.
    EXPECT_EQ(model->selection(), label.id);

    // Only spaces and line breaks add nothing.
    mouse(QEvent::MouseButtonPress, {300, 250});
    // The text tool is still active, so the press opened a second field. Its content ends up as
    // three spaces and a line break, and the count stays at the one label from before.
    type(QStringLiteral("   "));
    press(Qt::Key_Return, Qt::AltModifier);
    press(Qt::Key_Return);
    EXPECT_EQ(model->doc().annotations.size(), 1u);
}

TEST_F(InlineTextTest, AltReturnBreaksTheLineAndTheFieldGrowsWithItsText)
{
    show();
    model->setTool(Tool::text);
    mouse(QEvent::MouseButtonPress, {40, 100});
    // A copy of the size, so that it still describes the empty field after typing has resized it.
    const QSize empty = field().size();
    type(QStringLiteral("A rather longer line of text"));
    EXPECT_GT(field().width(), empty.width());
    press(Qt::Key_Return, Qt::AltModifier);
    type(QStringLiteral("two"));
    EXPECT_GT(field().height(), empty.height());
    press(Qt::Key_Return);
    EXPECT_EQ(std::get<shape::Text>(model->doc().annotations.front().shape).string,
              QStringLiteral("A rather longer line of text\ntwo"));
}

TEST_F(InlineTextTest, AnExistingLabelIsReplacedDeletedOrLeftAloneAndHiddenWhileEdited)
{
    show();
    const Annotation label = added(shape::Text{{100, 100}, QStringLiteral("Hi"), true});
    model->setTool(Tool::text);
    // The press falls just inside the label that starts at (100, 100), so it opens that label
    // rather than a new one.
    mouse(QEvent::MouseButtonPress, {110, 110});
    mouse(QEvent::MouseButtonRelease, {110, 110});
    ASSERT_TRUE(canvas->isEditingText());
    EXPECT_EQ(field().rawText(), QStringLiteral("Hi"));
    paint();
    EXPECT_EQ(canvas->input().hiddenIDs(), QSet<QUuid>{label.id}); // not drawn under the field

    // Unchanged: no undo step (undo then takes back the label's adding).
    press(Qt::Key_Return);
    EXPECT_TRUE(canvas->input().hiddenIDs().isEmpty());
    EXPECT_EQ(model->doc().annotations, std::vector{label});
    // A single undo empties the document, which it could not do if the unchanged commit had added
    // a step of its own.
    model->undo();
    EXPECT_TRUE(model->doc().annotations.empty());
    model->redo();

    // Escape leaves the document as it was.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return on the canvas opens the selected label, so one has to be selected before the key is
    // handed over.
    model->setSelection(label.id);
    ASSERT_TRUE(canvas->handleKey(&enter));
    type(QStringLiteral(" there"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(canvas->isEditingText());
    EXPECT_EQ(model->doc().annotations, std::vector{label});
    EXPECT_TRUE(canvas->input().hiddenIDs().isEmpty());

    // Changed: replaced in place.
    ASSERT_TRUE(canvas->handleKey(&enter));
    type(QStringLiteral(" there"));
    press(Qt::Key_Return);
    Annotation changed = label;
    // Whole annotations are compared: apart from the string, the label keeps its id, colour, size
    // and position. The typed text lands after "Hi", at the end of the existing string.
    std::get<shape::Text>(changed.shape).string = QStringLiteral("Hi there");
    EXPECT_EQ(model->doc().annotations, std::vector{changed});

    // Emptied: deleted, and undo brings it back.
    ASSERT_TRUE(canvas->handleKey(&enter));
    field().selectAll();
    press(Qt::Key_Backspace);
    press(Qt::Key_Return);
    EXPECT_TRUE(model->doc().annotations.empty());
    model->undo();
    EXPECT_EQ(model->doc().annotations, std::vector{changed});
}

TEST_F(InlineTextTest, ALabelThatVanishedWhileEditedComesBackAsItLooked)
{
    show();
    const Annotation label =
        added(shape::Text{{100, 100}, QStringLiteral("Hi"), false}, blue, StrokeSize::large);
    model->setSelection(label.id);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    ASSERT_TRUE(canvas->handleKey(&enter));
    // Takes back the adding of the label while its field stays open, so the commit finds nothing
    // to replace and has to add a label under a new id.
    model->undo();
    ASSERT_TRUE(model->doc().annotations.empty());
    type(QStringLiteral("!"));
    press(Qt::Key_Return);
    ASSERT_EQ(model->doc().annotations.size(), 1u);
    const Annotation back = model->doc().annotations.front();
    EXPECT_NE(back.id, label.id);
    EXPECT_EQ(back.shape,
              (Annotation::Shape{shape::Text{{100, 100}, QStringLiteral("Hi!"), false}}));
    EXPECT_EQ(back.color, blue);
    EXPECT_EQ(back.size, StrokeSize::large);
}

TEST_F(InlineTextTest, LosingTheFocusCommitsUnlessOnlyTheWindowWasLeft)
{
    show();
    model->setTool(Tool::text);
    mouse(QEvent::MouseButtonPress, {100, 100});
    type(QStringLiteral("Kept"));
    // This is the reason Qt gives when the whole window loses activation. The event is sent by
    // hand, so the window in fact stays active and the field keeps the focus for the steps below.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&field(), &away);
    EXPECT_TRUE(canvas->isEditingText());
    EXPECT_TRUE(model->doc().annotations.empty());

    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(canvas->isEditingText());
    EXPECT_TRUE(other->hasFocus());
    ASSERT_EQ(model->doc().annotations.size(), 1u);

    // So does a click elsewhere on the canvas, and closing the window (commitTextEditing).
    mouse(QEvent::MouseButtonPress, {300, 50});
    type(QStringLiteral("Two"));
    // One press does two things: it commits "Two" and opens the field for "Three". With "Kept"
    // that makes three labels in the end.
    mouse(QEvent::MouseButtonPress, {300, 250});
    type(QStringLiteral("Three"));
    canvas->commitTextEditing();
    EXPECT_EQ(model->doc().annotations.size(), 3u);
}

TEST_F(InlineTextTest, TheFieldIsStyledAtTheCanvasScaleAndFollowsTheLabel)
{
    show(1600, 1200);
    // At scale 0.5 the 1600 × 1200 picture takes 800 × 600, and the other 56 pixels each way stay
    // free around it.
    canvas->resize(800 + 56, 600 + 56);
    ASSERT_DOUBLE_EQ(canvas->canvasGeometry().scale, 0.5);
    const auto pixelSize = [&] {
        // Points to pixels, 72 points to the inch: 12 points at 96 dpi are 16 pixels.
        return field().font().pointSizeF() * field().logicalDpiY() / 72.0;
    };
    canvas->startTextField({std::nullopt, {200, 200}, true, StrokeSize::large, red}, QString());
    EXPECT_NEAR(pixelSize(), 16, 1e-6);
    canvas->cancelTextEditing();
    canvas->startTextField({std::nullopt, {200, 200}, true, StrokeSize::small, red}, QString());
    // The first test lays out a small label at 16, which would come to 8 at this scale; the field
    // does not go below 11 here.
    EXPECT_NEAR(pixelSize(), 11, 1e-6);
    EXPECT_EQ(field().accessibleName(), QStringLiteral("Text"));

    // Typing while the field is open types, whatever the letter.
    type(QStringLiteral("r"));
    EXPECT_EQ(field().rawText(), QStringLiteral("r"));
    EXPECT_EQ(model->tool(), Tool::arrow);

    const QPoint before = field().pos();
    // The height still limits the scale, so it stays at 0.5 and the centred picture moves by half
    // of the added width: 200 more pixels shift the field by 100.
    canvas->resize(canvas->width() + 200, canvas->height());
    EXPECT_EQ(field().pos(), before + QPoint(100, 0));
}

} // namespace
