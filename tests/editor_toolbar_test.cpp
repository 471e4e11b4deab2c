/*
 * Checks the toolbar from three sides: as a value computed from the model, as buttons that change
 * the model when clicked, and as widgets that follow changes made elsewhere. composeToolbar
 * reduces an EditorModel to a ToolbarComposition, which is compared whole without building a
 * widget. The other tests mostly build an EditorToolbar on a model from the fixture, act on one
 * side and read the other. Most expectations come straight after the call with no turn of the
 * event loop, so updates have to arrive synchronously.
 */
#include "app/editor/editor_toolbar.hpp"
#include "app/editor/toolbar_controls.hpp"
#include "app/widgets/color_well.hpp"
#include "app/widgets/popover.hpp"
#include "app/widgets/push_button.hpp"
#include "app/widgets/segmented_picker.hpp"

#include "editor_view_fixture.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace omrel;

namespace {

Annotation redaction()
{
    return Annotation{newIdentifier(), shape::Redact{Rect(10, 10, 60, 30), RedactStyle::pixelate},
                      RGBA::black, StrokeSize::medium};
}

Annotation textLabel()
{
    return Annotation{newIdentifier(), shape::Text{Point{20, 20}, QStringLiteral("Hi"), true},
                      AnnotationPalette::colors()[0], StrokeSize::medium};
}

Annotation arrow()
{
    return Annotation{newIdentifier(), shape::Arrow{Point{10, 10}, Point{90, 60}},
                      AnnotationPalette::colors()[0], StrokeSize::medium};
}

class EditorToolbarTest : public test::EditorViewFixture {
protected:
    // Selects a newly added annotation, keeping the tool.
    static void addSelected(EditorModel& model, const Annotation& annotation)
    {
        // The annotation goes in first, so the id selected is one the document holds. Adding is an
        // edit, which is why the rows that use this helper expect undo to be enabled.
        model.add(annotation);
        model.setSelection(annotation.id);
    }
};

TEST_F(EditorToolbarTest, CompositionFollowsToolSelectionCropAndHistory)
{
    using Setup = std::function<void(EditorModel&)>;
    const auto with = [](Tool tool, ContextControls context) {
        ToolbarComposition c;
        c.chosenTool = tool;
        c.context = context;
        return c;
    };
    const auto undoable = [](ToolbarComposition c) {
        c.undoEnabled = true;
        return c;
    };
    // The arguments are, in order, Reset shown, Apply enabled and undo enabled. The context keeps
    // its default, so no style picker is expected beside the crop controls.
    const auto cropping = [](bool reset, bool apply, bool undo) {
        ToolbarComposition c;
        c.chosenTool = Tool::crop;
        c.cropControls = true;
        c.resetCropShown = reset;
        c.applyEnabled = apply;
        c.undoEnabled = undo;
        return c;
    };
    const struct {
        const char* what;
        Setup setup;
        ToolbarComposition expected;
    } cases[] = {
        {"a fresh editor", [](EditorModel&) {}, with(Tool::arrow, ContextControls::none)},
        {"select, nothing selected", [](EditorModel& m) { m.setTool(Tool::select); },
         with(Tool::select, ContextControls::none)},
        {"select, a redaction selected",
         [](EditorModel& m) {
             m.setTool(Tool::select);
             addSelected(m, redaction());
         },
         undoable(with(Tool::select, ContextControls::redactStyle))},
        {"select, a text label selected",
         [](EditorModel& m) {
             m.setTool(Tool::select);
             addSelected(m, textLabel());
         },
         undoable(with(Tool::select, ContextControls::textStyle))},
        {"arrow, an arrow selected", [](EditorModel& m) { addSelected(m, arrow()); },
         undoable(with(Tool::arrow, ContextControls::none))},
        {"text", [](EditorModel& m) { m.setTool(Tool::text); },
         with(Tool::text, ContextControls::textStyle)},
        {"text, a redaction selected",
         [](EditorModel& m) {
             // The selection wins over the tool: the text tool alone asks for text styles, but
             // with a redaction selected the redaction styles are expected.
             m.setTool(Tool::text);
             addSelected(m, redaction());
         },
         undoable(with(Tool::text, ContextControls::redactStyle))},
        {"redact", [](EditorModel& m) { m.setTool(Tool::redact); },
         with(Tool::redact, ContextControls::redactStyle)},
        {"crop, uncropped", [](EditorModel& m) { m.setTool(Tool::crop); },
         cropping(false, false, false)},
        {"crop, a rectangle dragged",
         [](EditorModel& m) {
             m.setTool(Tool::crop);
             // A pending rectangle is not yet part of the document, so Apply becomes available
             // while undo stays off and Reset stays hidden.
             m.setPendingCrop(Rect(10, 10, 100, 80));
         },
         cropping(false, true, false)},
        {"crop, already cropped",
         [](EditorModel& m) {
             // Writing the crop through edit makes it undoable. Apply is expected to be enabled
             // too, although this setup sets no pending rectangle itself.
             m.edit([](OmrelDocument& d) { d.crop = Rect(10, 10, 100, 80); });
             m.setTool(Tool::crop);
         },
         cropping(true, true, true)},
        {"after an undo",
         [](EditorModel& m) {
             m.add(arrow());
             m.undo();
         },
         [] {
             // Sets nothing but redoEnabled, so the row also relies on the default chosenTool
             // being the arrow, the tool a fresh editor starts with.
             ToolbarComposition c;
             c.redoEnabled = true;
             return c;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each row keeps tool, selection and history from leaking into the next
        // one.
        const auto model = makeEditor();
        c.setup(*model);
        EXPECT_EQ(composeToolbar(*model), c.expected);
    }
}

TEST_F(EditorToolbarTest, TooltipsNameTheToolWithItsLetterInUpperCase)
{
    const auto dutch = makeApp(AppLanguage::nl);
    const struct {
        AppLanguage language;
        Tool tool;
        const char* expected;
    } cases[] = {
        {AppLanguage::en, Tool::select, "Select and move (V)"},
        {AppLanguage::en, Tool::arrow, "Arrow (A)"},
        {AppLanguage::en, Tool::step, "Step number (N)"},
        {AppLanguage::en, Tool::crop, "Crop (C)"},
        {AppLanguage::nl, Tool::step, "Stapnummer (N)"},
    };
    for (const auto& c : cases) {
        const Strings strings(c.language);
        EXPECT_EQ(toolHelp(strings, c.tool), QString::fromUtf8(c.expected));
    }
    const auto model = makeEditor();
    EditorToolbar toolbar(model);
    EXPECT_EQ(toolbar.toolButton(Tool::arrow)->toolTip(), QStringLiteral("Arrow (A)"));
    EXPECT_EQ(toolbar.toolButton(Tool::arrow)->accessibleName(), QStringLiteral("Arrow (A)"));
    EXPECT_EQ(toolbar.strokeSizeButton(StrokeSize::large)->toolTip(),
              QStringLiteral("Size: Large"));
    EXPECT_EQ(toolSymbol(Tool::step), QStringLiteral("1.circle"));
}

// Follows one editor through a chain of clicks, so the order matters: later expectations rest on
// the crop and the history that earlier clicks left behind.
TEST_F(EditorToolbarTest, ClicksReachTheModel)
{
    const auto model = makeEditor();
    EditorToolbar toolbar(model);
    toolbar.resize(900, EditorToolbar::barHeight);
    toolbar.show();

    for (Tool tool : allTools) {
        QTest::mouseClick(toolbar.toolButton(tool), Qt::LeftButton);
        EXPECT_EQ(model->tool(), tool);
        EXPECT_TRUE(toolbar.toolButton(tool)->isChecked());
    }
    // The rectangle is set by code in place of a drag. Applying it moves it into doc().crop and
    // switches to the select tool, which is why the crop tool is clicked again below.
    model->setPendingCrop(Rect(5, 5, 100, 100));
    QTest::mouseClick(toolbar.applyCropButton(), Qt::LeftButton);
    EXPECT_EQ(model->doc().crop, Rect(5, 5, 100, 100));
    EXPECT_EQ(model->tool(), Tool::select);

    QTest::mouseClick(toolbar.toolButton(Tool::crop), Qt::LeftButton);
    // Reset clears the crop, and Cancel then returns to the select tool. The single undo that
    // follows brings the crop back, so reset has to be one history step and cancel must not add
    // another on top of it.
    QTest::mouseClick(toolbar.resetCropButton(), Qt::LeftButton);
    EXPECT_FALSE(model->doc().crop);
    QTest::mouseClick(toolbar.cancelCropButton(), Qt::LeftButton);
    EXPECT_EQ(model->tool(), Tool::select);

    QTest::mouseClick(toolbar.undoButton(), Qt::LeftButton);
    EXPECT_EQ(model->doc().crop, Rect(5, 5, 100, 100));
    QTest::mouseClick(toolbar.redoButton(), Qt::LeftButton);
    EXPECT_FALSE(model->doc().crop);

    QTest::mouseClick(toolbar.toolButton(Tool::redact), Qt::LeftButton);
    // This test adds no annotation, so the chosen size is read back from the app's settings and
    // not from a mark.
    QTest::mouseClick(toolbar.strokeSizeButton(StrokeSize::small), Qt::LeftButton);
    EXPECT_EQ(app->settings().strokeSize, StrokeSize::small);
    SegmentedPicker* redact = toolbar.redactStylePicker();
    QTest::mouseClick(redact, Qt::LeftButton, {}, redact->segmentRect(1).center());
    EXPECT_EQ(model->redactStyle(), RedactStyle::blur);
    QTest::mouseClick(toolbar.toolButton(Tool::text), Qt::LeftButton);
    SegmentedPicker* text = toolbar.textStylePicker();
    // Segment 1 turns the fill off and segment 0 turns it on, so the second click is sure to
    // change the flag whatever it was at the start.
    QTest::mouseClick(text, Qt::LeftButton, {}, text->segmentRect(1).center());
    EXPECT_FALSE(model->textFilled());
    QTest::mouseClick(text, Qt::LeftButton, {}, text->segmentRect(0).center());
    EXPECT_TRUE(model->textFilled());
}

// Runs the other way from the click test: the model or the settings change by code and the widgets
// are read at once, so the toolbar has to refresh inside the call and not in a later event.
TEST_F(EditorToolbarTest, ModelChangesReachTheControls)
{
    const auto model = makeEditor();
    EditorToolbar toolbar(model);
    toolbar.resize(900, EditorToolbar::barHeight);
    // isVisible() is false for a child whose window is not shown, so the visibility checks below
    // need this call first.
    toolbar.show();
    EXPECT_FALSE(toolbar.undoButton()->isEnabled());
    EXPECT_FALSE(toolbar.redoButton()->isEnabled());

    model->setTool(Tool::crop);
    EXPECT_TRUE(toolbar.toolButton(Tool::crop)->isChecked());
    EXPECT_FALSE(toolbar.toolButton(Tool::arrow)->isChecked());
    EXPECT_FALSE(toolbar.colorButton()->isVisible());
    EXPECT_TRUE(toolbar.cancelCropButton()->isVisible());
    EXPECT_FALSE(toolbar.resetCropButton()->isVisible());
    EXPECT_FALSE(toolbar.applyCropButton()->isEnabled());
    model->setPendingCrop(Rect(0, 0, 50, 50));
    EXPECT_TRUE(toolbar.applyCropButton()->isEnabled());

    model->setTool(Tool::select);
    EXPECT_TRUE(toolbar.colorButton()->isVisible());
    EXPECT_FALSE(toolbar.cancelCropButton()->isVisible());
    EXPECT_FALSE(toolbar.redactStylePicker()->isVisible());
    const Annotation mark = redaction();
    model->add(mark);
    model->setSelection(mark.id);
    EXPECT_TRUE(toolbar.redactStylePicker()->isVisible());
    EXPECT_TRUE(toolbar.undoButton()->isEnabled());
    // Blur has to be segment 1 of the picker, so the order of the segments and the mapping from
    // RedactStyle must stay in step.
    model->setRedactStyle(RedactStyle::blur);
    EXPECT_EQ(toolbar.redactStylePicker()->current(), 1);
    model->setStrokeSize(StrokeSize::large);
    EXPECT_TRUE(toolbar.strokeSizeButton(StrokeSize::large)->isChecked());
    EXPECT_FALSE(toolbar.strokeSizeButton(StrokeSize::medium)->isChecked());
    model->undo();
    EXPECT_TRUE(toolbar.redoButton()->isEnabled());

    // A settings change made by another window reaches this toolbar too.
    model->setSelection(std::nullopt);
    // The change goes through the app model and not the editor. The selection was cleared just
    // before, so no selected mark's own size is in play.
    app->update([](AppSettings& s) { s.strokeSize = StrokeSize::small; });
    EXPECT_TRUE(toolbar.strokeSizeButton(StrokeSize::small)->isChecked());
}

// Rings depend on exact equality: a palette colour is expected to give one ring, and a colour that
// differs by a single step gives none.
TEST_F(EditorToolbarTest, PaletteRingsOnlyTheExactColourAndAPaletteClickCloses)
{
    const auto model = makeEditor();
    EditorToolbar toolbar(model);
    toolbar.resize(900, EditorToolbar::barHeight);
    toolbar.show();
    ColorButton* button = toolbar.colorButton();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isOpen());

    const auto& swatches = button->swatches();
    // Fatal, because the swatches are indexed below.
    ASSERT_EQ(swatches.size(), 9u);
    const auto ringed = [&] {
        int count = 0;
        for (const PaletteSwatch* s : swatches)
            count += s->hasRing() ? 1 : 0;
        return count;
    };
    EXPECT_EQ(ringed(), 1);
    EXPECT_TRUE(swatches[0]->hasRing());
    EXPECT_EQ(swatches[3]->accessibleName(), AnnotationPalette::colors()[3].hexString());

    // A well colour a hair away from a palette colour rings nothing; the popover stays open.
    QColor near = AnnotationPalette::colors()[4].toQColor();
    // One step of red is the smallest difference an 8-bit channel can hold. Palette colour 4 needs
    // a red below 255 for that step to exist.
    near.setRed(near.red() + 1);
    button->customWell()->openDialog();
    // The model has to take the colour as soon as the dialog's current colour changes, without the
    // dialog being accepted.
    button->customWell()->dialog()->setCurrentColor(near);
    EXPECT_EQ(model->color(), rgbaFromColor(near));
    EXPECT_TRUE(button->isOpen());
    EXPECT_EQ(ringed(), 0);
    button->customWell()->closeDialog();

    QTest::mouseClick(swatches[2], Qt::LeftButton);
    EXPECT_EQ(model->color(), AnnotationPalette::colors()[2]);
    EXPECT_FALSE(button->isOpen());
    // The swatches are read after the popover has closed, so closing must not delete them, and
    // their rings must go on following the model.
    EXPECT_TRUE(swatches[2]->hasRing());
    EXPECT_EQ(ringed(), 1);
}

// The button that opens the popover also receives the click that closes it. That click has to
// count as one close, not as a close from outside followed by a new open.
TEST_F(EditorToolbarTest, ClosingClickOnTheColourButtonDoesNotReopenThePalette)
{
    const auto model = makeEditor();
    EditorToolbar toolbar(model);
    toolbar.resize(900, EditorToolbar::barHeight);
    toolbar.show();
    ColorButton* button = toolbar.colorButton();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isOpen());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isOpen());
    // A click on the well's dialog is inside the popover.
    QTest::mouseClick(button, Qt::LeftButton);
    button->customWell()->openDialog();
    QTest::mouseClick(button->customWell()->dialog(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(button->isOpen());
    // Nothing has been edited, so there is nothing to undo; the click matters because it lands
    // outside the popover, which must close and take the well's dialog with it.
    QTest::mouseClick(toolbar.undoButton(), Qt::LeftButton);
    EXPECT_FALSE(button->isOpen());
    EXPECT_FALSE(button->customWell()->dialog()->isVisible());
}

// Colour changes made while the mouse is held down on the dialog belong to one gesture. Were each
// a step of its own, a single undo would go from green 240 back to 230 and not to the arrow's
// first colour.
TEST_F(EditorToolbarTest, ADragThroughTheColourDialogIsOneUndoStep)
{
    const auto model = makeEditor();
    EditorToolbar toolbar(model);
    toolbar.show();
    const Annotation mark = arrow();
    model->add(mark);
    model->setSelection(mark.id);
    // A copy taken after the arrow was added, so the undo at the end has to take back the colour
    // alone and leave the arrow in place.
    const OmrelDocument before = model->doc();

    ColorWell* well = toolbar.colorButton()->customWell();
    well->openDialog();
    QColorDialog* dialog = well->dialog();
    QTest::mousePress(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    // Green runs 0, 10 and so on up to 240, which makes 25 colours; the last one is expected in
    // both the mark and the settings.
    for (int green = 0; green < 250; green += 10)
        dialog->setCurrentColor(QColor(200, green, 40));
    QTest::mouseRelease(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    QCoreApplication::processEvents();

    EXPECT_EQ(model->selectedAnnotation()->color, rgbaFromColor(QColor(200, 240, 40)));
    EXPECT_EQ(app->settings().annotationColor, rgbaFromColor(QColor(200, 240, 40)));
    model->undo();
    EXPECT_EQ(model->doc(), before);
    well->closeDialog();
}

} // namespace
