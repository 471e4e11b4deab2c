// An editor window on a real X server: keys typed on the keyboard choose tools on the canvas
// whichever control has the focus, and Ctrl+Z undoes through the window's own menu bar.
#include "app/editor/canvas_view.hpp"
#include "app/editor/editor_sidebar.hpp"
#include "app/editor/editor_view.hpp"
#include "app/editor/editor_window.hpp"
#include "app/widgets/gesture_slider.hpp"

#include "editor_view_fixture.hpp"
#include "pictures.hpp"

#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace omrel::test {
namespace {

// Returns once xdotool has ended, which does not mean the window has handled the key, so callers
// poll the model afterwards. No window is named, so the key goes to whichever one has the keyboard
// focus.
void press(const QString& keys)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    ASSERT_TRUE(process.waitForFinished(10000)) << keys.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Gives each annotation a fresh identifier. `color` is an index into the palette and is not
// checked against its size here.
Annotation mark(Annotation::Shape shape, int color)
{
    return Annotation{newIdentifier(), std::move(shape), AnnotationPalette::colors()[color],
                      StrokeSize::medium};
}

class EditorWindowX11Test : public EditorViewFixture,
                            public ::testing::WithParamInterface<AppLanguage> {};

// Presses one key with the canvas focused, one with a slider focused, then Ctrl+Z, and checks the
// model after each. Runs once per language, since the menu bar and sidebar are built for that
// language.
TEST_P(EditorWindowX11Test, TypedKeysReachTheCanvasAndCtrlZTheMenu)
{
    const auto owner = makeApp(GetParam());
    EditorWindowController editor(makeEditor(owner.get(), syntheticScreenshot(1600, 1000)));
    EditorModel& model = editor.model();
    model.add(mark(shape::Arrow{Point{520, 330}, Point{380, 230}}, 0));
    const Annotation box = mark(shape::Rectangle{Rect(270, 190, 300, 110)}, 4);
    model.add(box);

    EditorWindow& window = editor.window();
    window.show();
    window.activateWindow();
    // The typed keys follow the focus, so none may be sent before the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The content below the menu bar has the initial size, the whole framed image at full size.
    EXPECT_EQ(editor.view().size(), EditorWindowController::initialSize(model));
    EXPECT_EQ(editor.canvas().canvasGeometry().scale, 1);
    editor.canvas().setFocus();
    editor.installKeyMonitor();

    press(QStringLiteral("r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.tool() == Tool::rectangle; }, 5000));

    GestureSlider* slider = editor.view().sidebar()->styleSection()->slider(StyleAmount::padding);
    slider->setFocus();
    // Kept to show that the slider did not take the V as input of its own.
    const int sliderValue = slider->value();
    press(QStringLiteral("v"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.tool() == Tool::select; }, 5000));
    EXPECT_EQ(slider->value(), sliderValue);

    press(QStringLiteral("ctrl+z"));
    // Two annotations were added, so one undo leaves one, and the tool changes in between must not
    // count as steps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.doc().annotations.size() == 1; }, 5000));
    EXPECT_TRUE(model.canRedo());

    // Brings the box back, so that its identifier can be selected for the picture.
    model.redo();
    model.setSelection(box.id);
    editor.canvas().setFocus();
    // Gives the window time to repaint, as the grab below takes what is on the screen at that
    // moment.
    QTest::qWait(200);
    const QString name = GetParam() == AppLanguage::en ? QStringLiteral("editor-window-x11-en")
                                                       : QStringLiteral("editor-window-x11-nl");
    // Window 0 stands for the whole screen, cut to the window's rectangle. The name differs by
    // language, so the second run does not overwrite the first picture.
    omrel::testing::writePicture(
        name, window.screen()
                  ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
                  .toImage());
    window.close();
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorWindowX11Test,
                         ::testing::Values(AppLanguage::en, AppLanguage::nl));

} // namespace
} // namespace omrel::test
