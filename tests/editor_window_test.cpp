// An editor's window: its size from the image and the screen, its menu items following the
// editor, every key press reaching the canvas once whichever control has the focus, and closing
// it while a label is typed, a file is being saved or text is being read.
#include "app/editor/canvas_view.hpp"
#include "app/editor/editor_sidebar.hpp"
#include "app/editor/editor_toolbar.hpp"
#include "app/editor/editor_view.hpp"
#include "app/editor/editor_window.hpp"
#include "app/widgets/gesture_slider.hpp"
#include "app/widgets/theme.hpp"

#include "editor_view_fixture.hpp"
#include "pictures.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

namespace omrel::test {
namespace {

Annotation rectangleMark(Rect rect)
{
    return Annotation{newIdentifier(), shape::Rectangle{rect}, AnnotationPalette::colors()[0],
                      StrokeSize::medium};
}

class EditorWindowTest : public EditorViewFixture {
protected:
    // A plain screenshot of w × h points at one pixel a point.
    std::shared_ptr<EditorModel> editorOf(int w, int h, const EditorServices& with)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(90, 120, 160));
        return EditorModel::create(SourceImage(std::move(image), 1), *app, opened, with);
    }

    std::unique_ptr<EditorWindowController> open(EditorServices with)
    {
        return std::make_unique<EditorWindowController>(makeEditorWith(std::move(with)));
    }
    std::unique_ptr<EditorWindowController> open() { return open(services()); }

    std::shared_ptr<EditorModel> makeEditorWith(EditorServices with)
    {
        return EditorModel::create(SourceImage(syntheticScreenshot(800, 500), 2), *app, opened,
                                   std::move(with));
    }

    // Shown and active, keys routed, the canvas focused: as the program opens an editor.
    static void showAndRoute(EditorWindowController& editor)
    {
        editor.window().show();
        editor.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor.window()));
        editor.canvas().setFocus();
        editor.installKeyMonitor();
    }

    static QAction* item(EditorWindowController& editor, const QString& text)
    {
        for (QAction* top : editor.window().menuBar()->actions())
            for (QAction* action : top->menu()->actions())
                if (action->text() == text)
                    return action;
        ADD_FAILURE() << "no item " << text.toStdString();
        return nullptr;
    }
};

TEST_F(EditorWindowTest, InitialSizeFollowsTheFramedImageAndTheScreen)
{
    struct Case {
        QSize image; // points
        double padding;
        std::optional<Rect> crop;
        std::optional<QSizeF> screen;
        QSize expected;
    };
    const QSizeF large(1920, 1080);
    const std::vector<Case> cases{
        // Small: the smallest window.
        {{400, 300}, 0, {}, large, {960, 620}},
        // Large: 90 % of the screen, 787.5 rounded away from zero.
        {{3000, 2000}, 0, {}, QSizeF(1440, 875), {1296, 788}},
        // Medium: the whole image with its margins, the sidebar and the toolbar; raised to 620.
        {{800, 500}, 0, {}, large, {1133, 620}},
        // Padding of 0.2 × √(800 · 500) × 0.5 = 63 points a side.
        {{800, 500}, 0.5, {}, large, {1259, 735}},
        // The crop is what is framed.
        {{2000, 1500}, 0, Rect(100, 100, 900, 700), large, {1233, 809}},
        // No screen at all.
        {{3000, 2000}, 0, {}, std::nullopt, {1296, 810}},
    };
    for (const Case& c : cases) {
        app->rememberStyle(
            BeautifyStyle(BeautifyStyle().background, c.padding, 0, 0, 0, false, SizePreset::free));
        const auto model = editorOf(c.image.width(), c.image.height(), services());
        if (c.crop)
            model->edit([&](OmrelDocument& doc) { doc.crop = c.crop; });
        EXPECT_EQ(EditorWindowController::initialSize(*model, c.screen), c.expected)
            << c.image.width() << "×" << c.image.height() << " padding " << c.padding;
    }
}

TEST_F(EditorWindowTest, TheWindowHoldsTheMenuBarAboveTheViewTreeAtItsInitialSize)
{
    const auto editor = open();
    EditorWindow& window = editor->window();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Omrel"));
    EXPECT_EQ(window.editor.data(), editor.get());
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.menuBar()->actions().size(), 4);

    // The offscreen screen is too small for the initial size's width: the minimum holds.
    const QSize content = EditorWindowController::initialSize(editor->model())
                              .expandedTo(EditorWindowController::minimumContentSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(editor->view().size(), content);
    EXPECT_EQ(editor->view().mapTo(&window, QPoint(0, 0)).y(), window.menuBar()->height());
    EXPECT_EQ(QApplication::focusWidget(), &editor->canvas());

    window.resize(200, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->view().size(), EditorWindowController::minimumContentSize);
    omrel::testing::writePicture(QStringLiteral("editor-window-smallest"), window.grab().toImage());
}

// The canvas's picture is made before the window shows, with the window's own pixels: showing
// it then only copies. The window looks as one shown straight away, and the canvas paints the
// page around the picture itself, in the page's colour.
TEST_F(EditorWindowTest, AFirstFrameMadeBeforeShowingIsOnlyCopiedWhenShown)
{
    const auto prepared = open();
    const auto plain = open();
    prepared->prepareFirstFrame();
    CanvasView& canvas = prepared->canvas();
    EXPECT_EQ(canvas.baseRenderCount(), 1);
    EXPECT_FALSE(canvas.baseImage().isNull());
    const QRect place = canvas.geometry();
    ASSERT_NE(prepared->window().backingStore(), nullptr);
    EXPECT_EQ(prepared->window().backingStore()->size(), prepared->window().size());

    for (EditorWindowController* editor : {prepared.get(), plain.get()}) {
        editor->window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor->window()));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(canvas.geometry(), place);
    EXPECT_EQ(canvas.baseRenderCount(), 1);
    EXPECT_EQ(canvas.baseImage(), plain->canvas().baseImage());
    const QImage shown = prepared->window().grab().toImage();
    EXPECT_EQ(shown, plain->window().grab().toImage());
    const QPoint page = canvas.mapTo(&prepared->window(), QPoint(2, 2));
    EXPECT_EQ(shown.pixel(page * shown.devicePixelRatio()), Theme::underPage(canvas).rgb());
}

// The editor the program builds while it waits leaves nothing behind: no window, and nothing
// of itself in the application model.
TEST_F(EditorWindowTest, AWarmUpLeavesNoWindowBehind)
{
    const QWidgetList before = QApplication::topLevelWidgets();
    const auto settings = app->settings();
    EditorWindowController::warmUp(*app);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::topLevelWidgets(), before);
    EXPECT_EQ(app->settings(), settings);
}

TEST_F(EditorWindowTest, MenuItemsFollowTheEditorAndReachIt)
{
    const auto editor = open();
    EditorModel& model = editor->model();
    const auto enabled = [&](const char* text) {
        return item(*editor, QString::fromUtf8(text))->isEnabled();
    };
    for (const char* always : {"Copy", "Save…", "Copy Text from Image"})
        EXPECT_TRUE(enabled(always)) << always;
    EXPECT_FALSE(enabled("Undo"));
    EXPECT_FALSE(enabled("Redo"));
    EXPECT_FALSE(enabled("Delete"));

    const Annotation box = rectangleMark(Rect(40, 40, 100, 60));
    model.add(box);
    EXPECT_TRUE(enabled("Undo"));
    model.setSelection(box.id);
    EXPECT_TRUE(enabled("Delete"));
    model.setSelection(std::nullopt);
    EXPECT_FALSE(enabled("Delete"));

    model.setSelection(box.id);
    item(*editor, "Delete")->trigger();
    EXPECT_TRUE(model.doc().annotations.empty());
    EXPECT_FALSE(enabled("Delete"));
    item(*editor, "Undo")->trigger();
    EXPECT_EQ(model.doc().annotations.size(), 1u);
    EXPECT_TRUE(enabled("Redo"));
    item(*editor, "Redo")->trigger();
    EXPECT_TRUE(model.doc().annotations.empty());

    item(*editor, "Copy")->trigger();
    EXPECT_EQ(clipboard->sets, 1);
    item(*editor, "Save…")->trigger();
    EXPECT_EQ(saveDialog->windows, std::vector<QWidget*>{&editor->window()});
    item(*editor, "Copy Text from Image")->trigger();
    ASSERT_EQ(recognitions.size(), 1u);
    // Answered, so that the model no longer holds itself.
    recognitions.front()(QStringLiteral("Quarterly report"));
    EXPECT_EQ(clipboard->held->text(), QStringLiteral("Quarterly report"));
}

TEST_F(EditorWindowTest, AKeyReachesTheCanvasOnceWhicheverControlHasTheFocus)
{
    const auto editor = open();
    showAndRoute(*editor);
    editor->installKeyMonitor();
    EXPECT_TRUE(editor->hasKeyMonitor());
    EditorModel& model = editor->model();
    const Annotation box = rectangleMark(Rect(40, 40, 100, 60));
    model.add(box);
    model.setSelection(box.id);

    GestureSlider* slider = editor->view().sidebar()->styleSection()->slider(StyleAmount::padding);
    QAbstractButton* button = editor->view().toolbar()->findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    const int sliderValue = slider->value();
    // An arrow moves the selection one point: a press seen twice would move it two.
    double x = 40;
    for (QWidget* focus : std::vector<QWidget*>{&editor->canvas(), slider, button}) {
        focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focus);
        QTest::keyClick(focus, Qt::Key_Right);
        x += 1;
        EXPECT_EQ(std::get<shape::Rectangle>(model.selectedAnnotation()->shape).rect.x, x)
            << focus->metaObject()->className();
    }
    EXPECT_EQ(slider->value(), sliderValue);

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_R);
    EXPECT_EQ(model.tool(), Tool::rectangle);

    // Ctrl presses are the menus': Ctrl+Z undoes through the Undo item, from any control.
    const std::size_t before = model.doc().annotations.size();
    model.add(rectangleMark(Rect(200, 100, 50, 50)));
    QTest::keyClick(slider, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model.doc().annotations.size(), before);
    EXPECT_EQ(model.tool(), Tool::rectangle);
}

TEST_F(EditorWindowTest, TypingInTheLabelFieldTypesAndClosingKeepsTheLabel)
{
    const auto editor = open();
    showAndRoute(*editor);
    std::vector<EditorWindowController*> closed;
    std::size_t labelsAtClose = 0;
    editor->onClose = [&](EditorWindowController* which) {
        closed.push_back(which);
        labelsAtClose = which->model().doc().annotations.size();
    };
    EditorModel& model = editor->model();
    model.setTool(Tool::text);
    editor->canvas().beginTextEditing(Point{100, 80});
    InlineTextField* field = editor->canvas().textField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("rr"));
    EXPECT_EQ(field->rawText(), QStringLiteral("rr"));
    EXPECT_EQ(model.tool(), Tool::text);

    editor->window().close();
    ASSERT_EQ(closed, std::vector<EditorWindowController*>{editor.get()});
    EXPECT_EQ(labelsAtClose, 1u);
    const auto* label = std::get_if<shape::Text>(&model.doc().annotations.at(0).shape);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->string, QStringLiteral("rr"));
    EXPECT_FALSE(editor->hasKeyMonitor());
    EXPECT_FALSE(editor->window().isVisible());

    // Closed once: a second close tells no one.
    editor->window().close();
    EXPECT_EQ(closed.size(), 1u);
}

TEST_F(EditorWindowTest, KeysGoToTheSaveDialogAndClosingTheWindowCancelsIt)
{
    EditorServices with = services();
    with.saveDialog = std::make_shared<FileSaveDialog>();
    const auto editor = open(with);
    showAndRoute(*editor);
    const QString path = temp.filePath(QStringLiteral("closed.png"));

    editor->save();
    auto* dialog = editor->window().findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    // As a window manager would when the dialog comes up.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
    QWidget* name = QApplication::focusWidget();
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(name->window(), dialog);
    QTest::keyClick(name, Qt::Key_R);
    EXPECT_EQ(editor->model().tool(), Tool::arrow);
    EXPECT_EQ(dialog->selectedFiles().value(0).section(u'/', -1), QStringLiteral("r.png"));

    dialog->selectFile(path);
    const QPointer<QDialog> left(dialog);
    editor->window().close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A dialog still there could be answered after its window has gone.
    if (left) {
        ADD_FAILURE() << "the dialog outlived its window";
        left->accept();
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(editor->model().status(), std::nullopt);
}

TEST_F(EditorWindowTest, AcceptedSaveDialogWritesTheFile)
{
    EditorServices with = services();
    with.saveDialog = std::make_shared<FileSaveDialog>();
    const auto editor = open(with);
    showAndRoute(*editor);
    const QString path = temp.filePath(QStringLiteral("kept.png"));
    editor->save();
    auto* dialog = editor->window().findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(EditorWindowTest, TextBeingReadStillReachesTheClipboardAfterTheEditorWent)
{
    auto editor = open();
    std::weak_ptr<EditorModel> model = editor->sharedModel();
    editor->copyText();
    ASSERT_EQ(recognitions.size(), 1u);
    editor->window().close();
    editor.reset();
    ASSERT_FALSE(model.expired());

    recognitions.front()(QStringLiteral("Quarterly report"));
    ASSERT_NE(clipboard->held, nullptr);
    EXPECT_EQ(clipboard->held->text(), QStringLiteral("Quarterly report"));
    recognitions.clear();
    EXPECT_TRUE(model.expired());
}

} // namespace
} // namespace omrel::test
