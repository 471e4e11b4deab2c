/*
 * Checks the editor's state apart from its exports: document, undo history, gestures, selection,
 * tools, crop and drawing options, and how they exchange values with the application's settings.
 * Each test makes an editor over an application model with its own data folder, calls it as a view
 * would, and compares the document, the signals counted by spies and the settings read back from
 * the file. Spies are created after the set-up steps, so they count only the calls under test. The
 * larger tests run tables of cases, each with a new editor but the same application model, which
 * they reset where a case depends on it.
 */
#include "app/editor/editor_model.hpp"
#include "store_fixture.hpp"

#include "app_fixture.hpp"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace omrel;
using omrel::test::customSettings;

namespace {

// Has to be the default annotation colour in the settings: the case that assigns a colour both
// sides already have expects no change from it.
const RGBA red = AnnotationPalette::colors()[0];
// Has to differ from the default colour, or assigning it would change nothing.
const RGBA blue = AnnotationPalette::colors()[4];

// Each call makes a new identifier, so two annotations made from the same arguments are not equal.
// Tests keep the object they added in order to compare or select it later.
Annotation make(Annotation::Shape shape, RGBA color = red, StrokeSize size = StrokeSize::medium)
{
    return Annotation{newIdentifier(), std::move(shape), color, size};
}

Annotation arrow()
{
    return make(shape::Arrow{{10, 10}, {60, 40}});
}

Annotation step(std::int64_t number)
{
    // The position follows the number, which keeps badges with different numbers apart: number 3
    // sits at x = 60.
    return make(shape::Step{{20.0 * number, 20}, number});
}

// Lists the numbers in document order and skips other shapes, so a wrong order shows as well as a
// wrong number.
std::vector<std::int64_t> stepNumbers(const OmrelDocument& doc)
{
    std::vector<std::int64_t> numbers;
    for (const auto& a : doc.annotations) {
        if (const auto* s = std::get_if<shape::Step>(&a.shape))
            numbers.push_back(s->number);
    }
    return numbers;
}

QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// A real application model over a data folder of its own.
class EditorModelTest : public AppFixture {
protected:
    // 800 × 600 pixels at two pixels a point: 400 × 300 points.
    std::shared_ptr<EditorModel> makeEditor()
    {
        // No services are passed, unlike in the export tests, as nothing here copies, saves or
        // reads text.
        return EditorModel::create(SourceImage(blankImage(800, 600), 2), app, opened);
    }

    // What the settings file holds now, read afresh.
    AppSettings savedSettings() const { return store.loadSettings(); }
};

TEST_F(EditorModelTest, StartsWithTheRememberedStyleAndNothingElse)
{
    // Has to come before the editor is made, because the style is taken over at creation.
    app.update([](AppSettings& s) { s = customSettings(); });
    const auto editor = makeEditor();

    EXPECT_EQ(editor->doc().style, customSettings().style);
    EXPECT_TRUE(editor->doc().annotations.empty());
    EXPECT_FALSE(editor->doc().crop);
    EXPECT_EQ(editor->tool(), Tool::arrow);
    EXPECT_FALSE(editor->selection());
    EXPECT_FALSE(editor->pendingCrop());
    EXPECT_FALSE(editor->canUndo());
    EXPECT_FALSE(editor->canRedo());
    EXPECT_FALSE(editor->status());
    EXPECT_FALSE(editor->statusIsError());
    EXPECT_FALSE(editor->isRecognizing());
    EXPECT_EQ(editor->createdAt(), opened);
    EXPECT_EQ(editor->source().pointSize(), QSizeF(400, 300));
    // Compares addresses: the editor has to refer to the shared application model and not to a
    // copy of it.
    EXPECT_EQ(&editor->app(), &app);
}

TEST_F(EditorModelTest, AnEditThatChangesNothingKeepsTheRedoStackAndPublishesNothing)
{
    const auto editor = makeEditor();
    editor->add(arrow());
    // Leaves one step to redo. Recording an edit discards it, so a call below that wrongly
    // recorded something would show as a lost redo.
    editor->undo();
    ASSERT_TRUE(editor->canRedo());

    QSignalSpy docChanged(editor.get(), &EditorModel::docChanged);
    QSignalSpy undoStateChanged(editor.get(), &EditorModel::undoStateChanged);
    QSignalSpy changed(editor.get(), &EditorModel::changed);
    QSignalSpy settingsChanged(&app, &AppModel::settingsChanged);

    editor->edit([](OmrelDocument&) {});
    editor->editLive([](OmrelDocument& doc) { doc.crop.reset(); });
    editor->setBackground(editor->doc().style.background);
    editor->setSizePreset(editor->doc().style.sizePreset);
    editor->resetCrop();

    EXPECT_TRUE(editor->canRedo());
    EXPECT_FALSE(editor->canUndo());
    EXPECT_EQ(docChanged.count(), 0);
    EXPECT_EQ(undoStateChanged.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(settingsChanged.count(), 0);
}

TEST_F(EditorModelTest, ASliderDragIsOneUndoStepAndOneSettingsWrite)
{
    const auto editor = makeEditor();
    const OmrelDocument original = editor->doc();
    // A recorded edit before the drag, so that undoing the drag has a value of its own to return
    // to, different from the original document.
    editor->edit([](OmrelDocument& doc) { doc.style.padding = 0.2; });
    ASSERT_EQ(savedSettings().style.padding, 0.2);

    QSignalSpy settingsChanged(&app, &AppModel::settingsChanged);
    QSignalSpy docChanged(editor.get(), &EditorModel::docChanged);
    editor->beginContinuous();
    for (int i = 1; i <= 30; ++i) {
        // Runs from 0.21 up to 0.5 with a new value each time, so each of the 30 edits has to
        // publish a document change.
        editor->editLive([&](OmrelDocument& doc) { doc.style.padding = 0.2 + 0.3 * i / 30; });
        ASSERT_EQ(settingsChanged.count(), 0) << "during the drag, at step " << i;
    }
    EXPECT_EQ(docChanged.count(), 30);
    EXPECT_EQ(savedSettings().style.padding, 0.2);

    editor->endContinuous();
    // The settings receive the final style once, when the gesture ends, and not once for each move
    // of the slider.
    EXPECT_EQ(settingsChanged.count(), 1);
    EXPECT_EQ(app.settings().style, editor->doc().style);
    EXPECT_EQ(savedSettings().style, editor->doc().style);

    // One undo undoes the whole drag and hands the older style back to the settings.
    editor->undo();
    EXPECT_EQ(editor->doc().style.padding, 0.2);
    // The second write comes from the undo, which passes the restored style on as well.
    EXPECT_EQ(settingsChanged.count(), 2);
    EXPECT_EQ(savedSettings().style.padding, 0.2);
    editor->undo();
    EXPECT_EQ(editor->doc(), original);
    EXPECT_FALSE(editor->canUndo());
}

TEST_F(EditorModelTest, UndoDuringADragBooksTheDragAndUndoesItInOneStep)
{
    const auto editor = makeEditor();
    const OmrelDocument original = editor->doc();
    QSignalSpy settingsChanged(&app, &AppModel::settingsChanged);

    editor->beginContinuous();
    editor->editLive([](OmrelDocument& doc) { doc.style.shadow = 0.9; });
    editor->editLive([](OmrelDocument& doc) { doc.style.shadow = 0.8; });
    EXPECT_FALSE(editor->canUndo()) << "nothing is booked before the drag ends";

    // Undo during a gesture first closes the open changes into one step and then takes that step
    // back. This is why a redo is available afterwards although nothing could be undone before.
    editor->undo();
    EXPECT_EQ(editor->doc(), original);
    EXPECT_FALSE(editor->canUndo());
    EXPECT_TRUE(editor->canRedo());
    // The settings never heard of the drag, so taking it back writes nothing.
    EXPECT_EQ(settingsChanged.count(), 0);

    // The slider is still held: the rest of the drag is one step again, booked when it ends,
    // and the settings hear of it once, then.
    for (int i = 1; i <= 10; ++i) {
        editor->editLive([&](OmrelDocument& doc) { doc.style.shadow = 0.7 - 0.05 * i; });
        ASSERT_EQ(settingsChanged.count(), 0) << "during the drag, at step " << i;
        ASSERT_FALSE(editor->canUndo()) << "nothing is booked before the drag ends";
    }
    EXPECT_EQ(savedSettings().style, original.style);
    editor->endContinuous();
    const BeautifyStyle dragged = editor->doc().style;
    // Repeats the expression of the loop's last round. In floating point 0.7 - 0.5 is not exactly
    // 0.2, so comparing with that literal would fail.
    EXPECT_EQ(dragged.shadow, 0.7 - 0.05 * 10);
    EXPECT_EQ(settingsChanged.count(), 1);
    EXPECT_EQ(savedSettings().style, dragged);
    EXPECT_FALSE(editor->canRedo()) << "the new drag replaces what the undo took";

    int steps = 0;
    // Counts the steps by undoing them all: the ten live edits have to form one step, and the part
    // undone earlier must not come back as another.
    while (editor->canUndo()) {
        editor->undo();
        ++steps;
    }
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(editor->doc(), original);
    EXPECT_EQ(savedSettings().style, original.style);
    editor->redo();
    EXPECT_EQ(editor->doc().style, dragged);
}

// One row of the table below. setUp brings the editor into a state, act is the one call that is
// measured, and written says whether that call has to reach the settings.
struct StyleHandOff {
    const char* name;
    std::function<void(EditorModel&, AppModel&)> setUp;
    std::function<void(EditorModel&)> act;
    bool written;
};

TEST_F(EditorModelTest, TheStyleReachesTheSettingsOnlyOutsideAGesture)
{
    const auto balance = [](EditorModel& e, AppModel&) { e.setBalance(true); };
    const auto none = [](EditorModel&, AppModel&) {};
    // A changed style goes to the settings at once outside a gesture, whether by a recorded edit,
    // a live edit, undo or redo. Inside a gesture it waits for the end, and an undo in the middle
    // does not end the gesture.
    const std::vector<StyleHandOff> cases = {
        {"recorded edit", none, [](EditorModel& e) { e.setSizePreset(SizePreset::square); }, true},
        {"live edit, no gesture", none,
         [](EditorModel& e) { e.editLive([](OmrelDocument& d) { d.style.inset = 0.4; }); }, true},
        {"live edit in a gesture", [](EditorModel& e, AppModel&) { e.beginContinuous(); },
         [](EditorModel& e) { e.editLive([](OmrelDocument& d) { d.style.inset = 0.4; }); }, false},
        {"recorded edit in a gesture", [](EditorModel& e, AppModel&) { e.beginContinuous(); },
         [](EditorModel& e) { e.setBalance(true); }, false},
        {"live edit in a gesture an undo interrupted",
         [](EditorModel& e, AppModel&) {
             e.beginContinuous();
             e.editLive([](OmrelDocument& d) { d.style.inset = 0.2; });
             e.undo();
         },
         [](EditorModel& e) { e.editLive([](OmrelDocument& d) { d.style.inset = 0.4; }); }, false},
        {"live edit after a gesture an undo interrupted",
         [](EditorModel& e, AppModel&) {
             e.beginContinuous();
             e.editLive([](OmrelDocument& d) { d.style.inset = 0.2; });
             e.undo();
             e.endContinuous();
         },
         [](EditorModel& e) { e.editLive([](OmrelDocument& d) { d.style.inset = 0.4; }); }, true},
        {"edit to the same style", none, [](EditorModel& e) { e.setBalance(false); }, false},
        {"end of a gesture that changed nothing, settings elsewhere",
         [](EditorModel& e, AppModel& a) {
             // The end of a gesture compares the editor's style with the settings and not with the
             // style at the start. The padding changed from outside is therefore overwritten,
             // although the gesture itself edited nothing.
             e.beginContinuous();
             a.update([](AppSettings& s) { s.style.padding = 0.9; });
         },
         [](EditorModel& e) { e.endContinuous(); }, true},
        {"undo to another style", balance, [](EditorModel& e) { e.undo(); }, true},
        {"redo to another style",
         [](EditorModel& e, AppModel&) {
             e.setBalance(true);
             e.undo();
         },
         [](EditorModel& e) { e.redo(); }, true},
        {"redo in a gesture",
         [](EditorModel& e, AppModel&) {
             e.setBalance(true);
             e.undo();
             e.beginContinuous();
         },
         [](EditorModel& e) { e.redo(); }, false},
        {"undo to the same style", [](EditorModel& e, AppModel&) { e.add(arrow()); },
         [](EditorModel& e) { e.undo(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one application model, so the style is put back to the default before
        // the editor takes it over.
        app.rememberStyle(BeautifyStyle());
        const auto editor = makeEditor();
        c.setUp(*editor, app);
        // Taken after the set-up, which may itself have written a style; only the effect of act is
        // measured.
        const BeautifyStyle before = app.settings().style;
        QSignalSpy settingsChanged(&app, &AppModel::settingsChanged);

        c.act(*editor);

        EXPECT_EQ(settingsChanged.count(), c.written ? 1 : 0);
        // A write is checked in the file, its absence in memory, where it would show first.
        if (c.written)
            EXPECT_EQ(savedSettings().style, editor->doc().style);
        else
            EXPECT_EQ(app.settings().style, before);
    }
}

TEST_F(EditorModelTest, UndoKeepsTheSelectionOnlyWhileItsAnnotationExists)
{
    const auto editor = makeEditor();
    const Annotation a = arrow();
    editor->add(a);
    // The moved copy keeps its identifier, so it replaces the original in place and the selection
    // holds for both versions.
    editor->replace(a.translated(5, 5));
    editor->setSelection(a.id);

    editor->undo(); // the move
    EXPECT_EQ(editor->selection(), a.id);
    EXPECT_EQ(editor->selectedAnnotation(), a);

    QSignalSpy selectionChanged(editor.get(), &EditorModel::selectionChanged);
    editor->undo(); // the creation
    EXPECT_FALSE(editor->selection());
    EXPECT_EQ(selectionChanged.count(), 1);

    // Nothing left to undo: nothing changes, not even a selection of a missing annotation.
    const QUuid stale = newIdentifier();
    // The selection is accepted without a check that the annotation exists, which makes this state
    // possible.
    editor->setSelection(stale);
    QSignalSpy changed(editor.get(), &EditorModel::changed);
    // With an empty history undo returns before it looks at the selection, so even a missing one
    // stays.
    editor->undo();
    EXPECT_EQ(editor->selection(), stale);
    EXPECT_EQ(changed.count(), 0);

    // Redo gives the annotation back but not the selection.
    editor->setSelection(std::nullopt);
    editor->redo();
    // One redo repeats the creation only, so the annotation is back at its first position, before
    // the move.
    EXPECT_EQ(editor->doc().annotations, std::vector<Annotation>{a});
    EXPECT_FALSE(editor->selection());
}

TEST_F(EditorModelTest, DeletingAStepRenumbersTheOthersAndNothingElseDoes)
{
    struct Case {
        const char* name;
        std::vector<Annotation> annotations;
        // Index into annotations of the one to delete.
        size_t deleted;
        std::vector<std::int64_t> numbersAfter;
    };
    // Renumbering closes gaps too: when 3 is deleted from 1, 3, 4, the 4 becomes 2 and not 3.
    // Deleting an arrow leaves the gap between 1 and 3 alone.
    const std::vector<Case> cases = {
        {"second of three badges", {step(1), step(2), step(3)}, 1, {1, 2}},
        {"an arrow between badges 1 and 3", {step(1), arrow(), step(3)}, 1, {1, 3}},
        {"a badge after a gap", {step(1), step(3), step(4)}, 1, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto editor = makeEditor();
        // Puts the whole list in with one edit, so that the undo at the end takes back the
        // deletion alone.
        editor->edit([&](OmrelDocument& doc) { doc.annotations = c.annotations; });
        const OmrelDocument before = editor->doc();
        editor->setSelection(c.annotations[c.deleted].id);

        editor->deleteSelection();

        EXPECT_EQ(stepNumbers(editor->doc()), c.numbersAfter);
        EXPECT_FALSE(editor->doc().indexOf(c.annotations[c.deleted].id));
        EXPECT_FALSE(editor->selection());
        editor->undo();
        EXPECT_EQ(editor->doc(), before) << "one undo step";
    }
}

TEST_F(EditorModelTest, DeletingWithoutASelectedAnnotationLeavesTheDocument)
{
    const auto editor = makeEditor();
    QSignalSpy changed(editor.get(), &EditorModel::changed);
    editor->deleteSelection();
    EXPECT_EQ(changed.count(), 0);

    editor->add(step(1));
    // Leaves a redo step as a witness: a recorded edit would discard it, while merely clearing the
    // selection does not.
    editor->undo();
    editor->setSelection(newIdentifier());
    editor->deleteSelection();
    EXPECT_FALSE(editor->selection());
    EXPECT_TRUE(editor->canRedo()) << "no edit was recorded";
}

TEST_F(EditorModelTest, ToolChangesFollowTheCropAndSelectionRules)
{
    const auto editor = makeEditor();
    const Rect crop(10, 20, 100, 80);
    const Annotation a = arrow();
    editor->add(a);
    editor->edit([&](OmrelDocument& doc) { doc.crop = crop; });
    editor->setSelection(a.id);

    // The same tool again keeps the selection.
    editor->setTool(Tool::arrow);
    // Changing the tool clears the selection, but choosing the current one again does not count as
    // a change.
    EXPECT_EQ(editor->selection(), a.id);

    QSignalSpy pendingCropChanged(editor.get(), &EditorModel::pendingCropChanged);
    editor->setTool(Tool::crop);
    EXPECT_EQ(editor->pendingCrop(), crop) << "cropping starts from the current crop";
    EXPECT_FALSE(editor->selection());
    EXPECT_EQ(pendingCropChanged.count(), 1);

    const Rect drawn(30, 30, 50, 50);
    // Differs from the document's crop, so the next check can tell a kept pending crop from one
    // read from the document again.
    editor->setPendingCrop(drawn);
    editor->setTool(Tool::crop);
    EXPECT_EQ(editor->pendingCrop(), drawn) << "the crop tool again keeps the drawn crop";

    editor->setTool(Tool::arrow);
    // Leaving the tool throws the drawn crop away without applying it.
    EXPECT_FALSE(editor->pendingCrop());
    editor->setPendingCrop(drawn);
    EXPECT_FALSE(editor->pendingCrop()) << "only the crop tool has a pending crop";

    editor->resetCrop();
    editor->setTool(Tool::crop);
    EXPECT_FALSE(editor->pendingCrop()) << "an uncropped document starts with none";
}

TEST_F(EditorModelTest, ApplyingTheCropClampsItToTheImageInPoints)
{
    struct Case {
        const char* name;
        std::optional<Rect> docCrop;
        Rect pending;
        std::optional<Rect> cropAfter;
        // Whether applying has to add an undo step. A crop that ends up as the document already
        // had it adds none.
        bool recorded;
    };
    const Rect earlier(50, 50, 100, 100);
    // The image is 400 by 300 points. From (300, 200) only 100 by 100 points are left; taking the
    // pixel size of 800 by 600 as the limit would leave 500 by 400. A crop that is too narrow, or
    // that covers the whole image, is stored as no crop.
    const std::vector<Case> cases = {
        {"too narrow, was cropped", earlier, Rect(20, 20, 5, 40), std::nullopt, true},
        {"too narrow, was uncropped", std::nullopt, Rect(20, 20, 5, 40), std::nullopt, false},
        {"snapped to whole points", std::nullopt, Rect(10.4, 20.6, 100, 50), Rect(10, 21, 100, 50),
         true},
        {"cut at the image's edge in points", std::nullopt, Rect(300, 200, 500, 500),
         Rect(300, 200, 100, 100), true},
        {"drawn backwards", std::nullopt, Rect(110, 120, -100, -100), Rect(10, 20, 100, 100), true},
        {"the whole image", earlier, Rect(-5, -5, 410, 310), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto editor = makeEditor();
        if (c.docCrop)
            editor->edit([&](OmrelDocument& doc) { doc.crop = c.docCrop; });
        const OmrelDocument before = editor->doc();
        // Compared again at the end: after the recorded step is undone, or when none was recorded,
        // the history has to be as it was here.
        const bool couldUndo = editor->canUndo();
        editor->setTool(Tool::crop);
        editor->setPendingCrop(c.pending);

        editor->applyPendingCrop();

        EXPECT_EQ(editor->doc().crop, c.cropAfter);
        EXPECT_FALSE(editor->pendingCrop());
        EXPECT_EQ(editor->tool(), Tool::select);
        if (c.recorded) {
            editor->undo();
            EXPECT_EQ(editor->doc(), before);
        }
        EXPECT_EQ(editor->canUndo(), couldUndo);
    }
}

TEST_F(EditorModelTest, CropControlsLeaveTheToolAsTheirRulesSay)
{
    const auto editor = makeEditor();
    editor->setTool(Tool::crop);

    // Without a drawn crop there is nothing to apply, so the tool stays active and waits for one.
    editor->applyPendingCrop(); // nothing drawn
    EXPECT_EQ(editor->tool(), Tool::crop);
    EXPECT_FALSE(editor->canUndo());

    editor->setPendingCrop(Rect(10, 10, 100, 100));
    editor->applyPendingCrop();
    editor->setTool(Tool::crop);
    ASSERT_EQ(editor->pendingCrop(), Rect(10, 10, 100, 100));

    // Clears the document's crop and the pending one but stays in the tool. Cancelling is the
    // opposite: it leaves the tool and does not touch the document.
    editor->resetCrop();
    EXPECT_EQ(editor->tool(), Tool::crop);
    EXPECT_FALSE(editor->pendingCrop());
    EXPECT_FALSE(editor->doc().crop);

    editor->setPendingCrop(Rect(20, 20, 50, 50));
    editor->cancelCrop();
    EXPECT_EQ(editor->tool(), Tool::select);
    EXPECT_FALSE(editor->pendingCrop());
    EXPECT_FALSE(editor->doc().crop);

    editor->setTool(Tool::arrow);
    editor->cancelCrop();
    EXPECT_EQ(editor->tool(), Tool::arrow) << "only the crop tool is left";
}

TEST_F(EditorModelTest, AnOperationPublishesOnlyWhenItIsComplete)
{
    const auto editor = makeEditor();
    editor->setTool(Tool::crop);
    editor->setPendingCrop(Rect(10, 10, 100, 100));

    std::optional<Tool> toolSeen;
    // Starts with a value on purpose, so that finding it empty later proves that the handler ran
    // and saw no pending crop.
    std::optional<Rect> pendingSeen = Rect();
    int changes = 0;
    // Reads the editor from inside the signal, as a view would. Were the signal sent before the
    // tool and the pending crop were updated, the handler would catch the old values.
    QObject::connect(editor.get(), &EditorModel::docChanged, editor.get(), [&] {
        toolSeen = editor->tool();
        pendingSeen = editor->pendingCrop();
    });
    QObject::connect(editor.get(), &EditorModel::changed, editor.get(), [&] { ++changes; });

    editor->applyPendingCrop();
    EXPECT_EQ(toolSeen, Tool::select);
    EXPECT_FALSE(pendingSeen);
    EXPECT_EQ(changes, 1) << "one operation, one general change";
}

TEST_F(EditorModelTest, TheHistoryKeepsTwoHundredSteps)
{
    const auto editor = makeEditor();
    // Each round sets another padding, so each one is recorded. Five edits beyond the limit push
    // the five oldest steps out.
    for (int i = 1; i <= EditorModel::historyLimit + 5; ++i)
        editor->edit([&](OmrelDocument& doc) { doc.style.padding = i / 1000.0; });
    int steps = 0;
    while (editor->canUndo()) {
        editor->undo();
        ++steps;
    }
    EXPECT_EQ(steps, EditorModel::historyLimit);
    // The state after the fifth edit is the oldest one still reachable; the original document is
    // not.
    EXPECT_EQ(editor->doc().style.padding, 5 / 1000.0);
}

// One row of the table below. assign and expectRead act on the editor, while settingsChange and
// annotationChange are applied to copies to build the expected values.
struct DrawingOptionCase {
    const char* name;
    std::optional<Annotation> selected;
    std::function<void(EditorModel&)> assign;
    std::function<void(EditorModel&)> expectRead;
    std::function<void(AppSettings&)> settingsChange;
    std::function<void(Annotation&)> annotationChange;
};

TEST_F(EditorModelTest, DrawingOptionsSetTheDefaultAndTheSelectedAnnotation)
{
    const Annotation redaction = make(shape::Redact{{10, 10, 40, 40}, RedactStyle::pixelate});
    const Annotation unfilledText = make(shape::Text{{5, 5}, QStringLiteral("Hi"), false});
    const Annotation highlighter = make(shape::Highlighter{{{0, 0}, {30, 5}}});
    const auto noSettings = [](AppSettings&) {};
    const auto noAnnotation = [](Annotation&) {};
    // Assigning an option sets the default for new annotations, and changes the selected one only
    // if its shape has that option. The two are independent: with the fill already on in the
    // settings, only the text without it changes.
    const std::vector<DrawingOptionCase> cases = {
        {"colour with a redaction selected", redaction, [](EditorModel& e) { e.setColor(blue); },
         [](EditorModel& e) { EXPECT_EQ(e.color(), blue); },
         [](AppSettings& s) { s.annotationColor = blue; }, [](Annotation& a) { a.color = blue; }},
        {"blur with an arrow selected", arrow(),
         [](EditorModel& e) { e.setRedactStyle(RedactStyle::blur); },
         [](EditorModel& e) { EXPECT_EQ(e.redactStyle(), RedactStyle::blur); },
         [](AppSettings& s) { s.redactStyle = RedactStyle::blur; }, noAnnotation},
        {"blur with a redaction selected", redaction,
         [](EditorModel& e) { e.setRedactStyle(RedactStyle::blur); },
         [](EditorModel& e) { EXPECT_EQ(e.redactStyle(), RedactStyle::blur); },
         [](AppSettings& s) { s.redactStyle = RedactStyle::blur; },
         [](Annotation& a) { std::get<shape::Redact>(a.shape).style = RedactStyle::blur; }},
        {"fill as the settings have it, on a text without", unfilledText,
         [](EditorModel& e) { e.setTextFilled(true); },
         [](EditorModel& e) { EXPECT_TRUE(e.textFilled()); }, noSettings,
         [](Annotation& a) { std::get<shape::Text>(a.shape).filled = true; }},
        {"no fill with a redaction selected", redaction,
         [](EditorModel& e) { e.setTextFilled(false); },
         [](EditorModel& e) { EXPECT_FALSE(e.textFilled()); },
         [](AppSettings& s) { s.textFilled = false; }, noAnnotation},
        {"size with nothing selected", std::nullopt,
         [](EditorModel& e) { e.setStrokeSize(StrokeSize::large); },
         [](EditorModel& e) { EXPECT_EQ(e.strokeSize(), StrokeSize::large); },
         [](AppSettings& s) { s.strokeSize = StrokeSize::large; }, noAnnotation},
        {"size with a highlighter selected", highlighter,
         [](EditorModel& e) { e.setStrokeSize(StrokeSize::small); },
         [](EditorModel& e) { EXPECT_EQ(e.strokeSize(), StrokeSize::small); },
         [](AppSettings& s) { s.strokeSize = StrokeSize::small; },
         [](Annotation& a) { a.size = StrokeSize::small; }},
        {"the colour both already have", arrow(), [](EditorModel& e) { e.setColor(red); },
         [](EditorModel& e) { EXPECT_EQ(e.color(), red); }, noSettings, noAnnotation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the default settings, which is what the signal count further down
        // compares with.
        app.update([](AppSettings& s) { s = AppSettings(); });
        const auto editor = makeEditor();
        if (c.selected) {
            editor->add(*c.selected);
            editor->setSelection(c.selected->id);
        }
        const bool couldUndo = editor->canUndo();
        AppSettings expectedSettings = app.settings();
        c.settingsChange(expectedSettings);
        std::optional<Annotation> expectedAnnotation = c.selected;
        if (expectedAnnotation)
            c.annotationChange(*expectedAnnotation);
        // Works out from the expected values whether an undo step is due, so the table needs no
        // column for it.
        const bool annotationChanges = expectedAnnotation != c.selected;
        QSignalSpy settingsChanged(&app, &AppModel::settingsChanged);
        QSignalSpy changed(editor.get(), &EditorModel::changed);

        c.assign(*editor);

        c.expectRead(*editor);
        EXPECT_EQ(app.settings(), expectedSettings);
        EXPECT_EQ(savedSettings(), expectedSettings);
        EXPECT_EQ(settingsChanged.count(), expectedSettings == AppSettings() ? 0 : 1);
        EXPECT_EQ(editor->selectedAnnotation(), expectedAnnotation);
        // Holds even for the case that alters neither settings nor annotation. The count is a
        // lower bound because a settings change and a document change may each send the signal.
        EXPECT_GE(changed.count(), 1) << "views are told to read the options again";
        if (annotationChanges) {
            editor->undo();
            // Only the annotation is part of the history, so one undo restores it.
            EXPECT_EQ(editor->selectedAnnotation(), c.selected) << "one undo step";
        }
        EXPECT_EQ(editor->canUndo(), couldUndo);
    }
}

TEST_F(EditorModelTest, OptionsTheSelectionLacksAreReadFromTheSettings)
{
    app.update([](AppSettings& s) { s = customSettings(); });
    const auto editor = makeEditor();
    // Colour and size differ from the custom settings, so the checks below can tell which source
    // was read. An arrow has neither a redaction style nor a fill, so those two come from the
    // settings.
    const Annotation a = make(shape::Arrow{{0, 0}, {50, 50}}, red, StrokeSize::small);
    editor->add(a);
    editor->setSelection(a.id);

    EXPECT_EQ(editor->color(), red);
    EXPECT_EQ(editor->strokeSize(), StrokeSize::small);
    EXPECT_EQ(editor->redactStyle(), customSettings().redactStyle);
    EXPECT_EQ(editor->textFilled(), customSettings().textFilled);

    // An identifier without an annotation counts as no selection, so the settings answer again.
    editor->setSelection(newIdentifier());
    EXPECT_EQ(editor->color(), customSettings().annotationColor);
    EXPECT_EQ(editor->strokeSize(), customSettings().strokeSize);
}

TEST_F(EditorModelTest, EveryApplicationModelChangeIsTheEditorsToo)
{
    auto first = makeEditor();
    const auto second = makeEditor();
    QSignalSpy firstChanged(first.get(), &EditorModel::changed);
    QSignalSpy secondChanged(second.get(), &EditorModel::changed);

    app.update([](AppSettings& s) { s.playSound = false; });
    app.update([](AppSettings& s) { s.playSound = false; }); // no change, nothing relayed
    EXPECT_EQ(firstChanged.count(), 1);
    EXPECT_EQ(secondChanged.count(), 1);

    // A default chosen in one editor shows in the other.
    first->setStrokeSize(StrokeSize::large);
    EXPECT_EQ(secondChanged.count(), 2);
    EXPECT_EQ(second->strokeSize(), StrokeSize::large);

    // A closed editor hears nothing more.
    first.reset();
    // Not a setting, but still a change of the application model, so it is relayed as well. A
    // connection left over from the closed editor would call into a destroyed object here.
    app.setRecordingShortcut(true);
    EXPECT_EQ(secondChanged.count(), 3);
}

} // namespace
