/*
 * Drives the editor's sidebar with simulated clicks, drags and key presses, then checks what
 * reached the document, the undo history and the saved settings. Most tests share one editor model
 * and a sidebar built on it, so a widget's edit goes into the model and a model change must show
 * up again in the widgets. Undo steps are counted by undoing everything, which puts the document
 * back to its start, so such counts come after checks on the edited document. The picture tests
 * also wait on the event loop for an answer from a background check. The last three tests paint
 * swatches into small images, or compute gradient lines, and need no sidebar.
 */
#include "app/editor/background_section.hpp"
#include "app/editor/editor_sidebar.hpp"
#include "app/editor/sidebar_parts.hpp"
#include "app/widgets/color_well.hpp"
#include "app/widgets/gesture_slider.hpp"
#include "app/widgets/painting.hpp"
#include "app/widgets/pull_down.hpp"
#include "app/widgets/push_button.hpp"
#include "app/widgets/toggle_switch.hpp"

#include "editor_view_fixture.hpp"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace omrel;

namespace {

// Gives each test its own model and visible sidebar. Members are initialised in declaration order,
// so the model must stay above the sidebar that is constructed from it.
class EditorSidebarTest : public test::EditorViewFixture {
protected:
    std::shared_ptr<EditorModel> model = makeEditor();
    Sidebar sidebar{model};

    void SetUp() override
    {
        // The sidebar has to be shown, because isVisible() is false for a child whose parent
        // window is hidden, and the swatch counts rely on it. The size is set first so that slider
        // positions and swatch rows are measured against a known width.
        sidebar.resize(Sidebar::panelWidth, 1000);
        sidebar.show();
    }

    BackgroundSection& backgrounds() { return *sidebar.backgroundSection(); }

    // Adds the picture swatch to the count separately because it is not part of the swatches()
    // list: 20 without a picture, 21 with one.
    int visibleSwatches()
    {
        int count = backgrounds().pictureSwatch()->isVisible() ? 1 : 0;
        for (const SwatchButton* swatch : backgrounds().swatches())
            count += swatch->isVisible() ? 1 : 0;
        return count;
    }

    // Looks at the picture swatch last and accepts it only while visible, so a selected state left
    // on a hidden swatch does not count. Callers check that the result is not empty before they
    // index it.
    std::vector<const SwatchButton*> selectedSwatches()
    {
        std::vector<const SwatchButton*> selected;
        for (const SwatchButton* swatch : backgrounds().swatches())
            if (swatch->isSelected())
                selected.push_back(swatch);
        if (backgrounds().pictureSwatch()->isVisible() &&
            backgrounds().pictureSwatch()->isSelected())
            selected.push_back(backgrounds().pictureSwatch());
        return selected;
    }

    // Undoes until nothing is left and says how many steps there were.
    int undoSteps()
    {
        // This empties the undo history, so the document is back at its starting state on return.
        // A second call without edits in between gives 0.
        int steps = 0;
        while (model->canUndo()) {
            model->undo();
            ++steps;
        }
        return steps;
    }

    // The handle's centre for a value, in the slider's coordinates.
    static QPoint handleAt(const GestureSlider& slider, double value)
    {
        // The handle's centre travels from 7 pixels inside the left edge to 7 pixels inside the
        // right one. For a slider 214 wide, usable is 200 and the value 0.5 lands on x = 107.
        // Rounding to whole pixels is why tests compare dragged values with a tolerance.
        const double usable = slider.width() - 14;
        return {static_cast<int>(std::lround(7 + usable * value)), slider.height() / 2};
    }
};

TEST_F(EditorSidebarTest, SwatchesShowThePresetsTransparencyAndThePictureInUse)
{
    // The document starts on a preset, so the picture swatch is hidden and just the 20 listed
    // swatches show.
    EXPECT_EQ(visibleSwatches(), 20);
    ASSERT_EQ(selectedSwatches().size(), 1u);
    EXPECT_EQ(selectedSwatches()[0]->background(), Background(background::Preset{"dusk"}));
    EXPECT_EQ(backgrounds().swatches()[19]->toolTip(), QStringLiteral("Transparent"));
    EXPECT_EQ(backgrounds().swatches()[1]->accessibleName(), QStringLiteral("Sea"));
    // Four rows of six, six, six and two.
    EXPECT_EQ(backgrounds().swatches()[6]->y(), backgrounds().swatches()[0]->y() + 40);
    // Index 19 lies in the fourth row (19 / 6 = 3), three rows of 40 pixels below the first.
    EXPECT_EQ(backgrounds().swatches()[19]->y(), backgrounds().swatches()[0]->y() + 120);

    QTest::mouseClick(backgrounds().swatches()[19], Qt::LeftButton);
    EXPECT_EQ(model->doc().style.background, Background(background::Transparent{}));
    EXPECT_EQ(selectedSwatches().back(), backgrounds().swatches()[19]);
    // The background it already has: no step.
    QTest::mouseClick(backgrounds().swatches()[19], Qt::LeftButton);
    // Two clicks but one step. The count also undoes the change to transparent, so the picture
    // below is set on the starting background.
    EXPECT_EQ(undoSteps(), 1);

    model->setBackground(background::Image{QStringLiteral("kept.png")});
    EXPECT_EQ(visibleSwatches(), 21);
    ASSERT_EQ(selectedSwatches().size(), 1u);
    EXPECT_EQ(selectedSwatches()[0], backgrounds().pictureSwatch());
    EXPECT_EQ(backgrounds().pictureSwatch()->background(),
              Background(background::Image{QStringLiteral("kept.png")}));
}

TEST_F(EditorSidebarTest, SectionTitlesAreHeadings)
{
    QStringList titles;
    for (SectionTitle* title : sidebar.findChildren<SectionTitle*>()) {
        // Asks through the accessibility interface, as a screen reader would, so both the role and
        // the spoken name are covered.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(title);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Heading);
        titles << accessible->text(QAccessible::Name);
    }
    EXPECT_EQ(titles, QStringList({"Background", "Size", "Text"}));
}

TEST_F(EditorSidebarTest, ASliderDragIsOneStepAndReachesTheSettingsWhenItEnds)
{
    GestureSlider& slider = *sidebar.styleSection()->slider(StyleAmount::padding);
    ASSERT_EQ(model->doc().style.padding, 0.5);
    ASSERT_EQ(slider.fraction(), 0.5);

    // The press lands on the handle's present position, so the moves that follow are what change
    // the value.
    QTest::mousePress(&slider, Qt::LeftButton, {}, handleAt(slider, 0.5));
    QTest::mouseMove(&slider, handleAt(slider, 0.65));
    QTest::mouseMove(&slider, handleAt(slider, 0.8));
    EXPECT_NEAR(model->doc().style.padding, 0.8, 0.01);
    // During the drag the document already follows the pointer, while the settings keep the old
    // value until the button is released.
    EXPECT_EQ(app->settings().style.padding, 0.5); // not while dragging
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, handleAt(slider, 0.8));
    EXPECT_EQ(app->settings().style, model->doc().style);
    EXPECT_EQ(store.loadSettings().style, model->doc().style);

    // There and back again in one drag: nothing to undo for it.
    const double reached = model->doc().style.padding;
    // Uses the value really reached instead of 0.8, so the press and the last move hit the same
    // pixel and the value can be compared exactly afterwards.
    QTest::mousePress(&slider, Qt::LeftButton, {}, handleAt(slider, reached));
    QTest::mouseMove(&slider, handleAt(slider, 0.2));
    QTest::mouseMove(&slider, handleAt(slider, reached));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, handleAt(slider, reached));
    EXPECT_EQ(model->doc().style.padding, reached);

    // Keys make single steps.
    QTest::keyClick(&slider, Qt::Key_Right);
    QTest::keyClick(&slider, Qt::Key_Right);
    // Each key press moves the value by 0.01, and the settings follow without a mouse release.
    EXPECT_NEAR(model->doc().style.padding, reached + 0.02, 1e-9);
    EXPECT_EQ(app->settings().style.padding, model->doc().style.padding);

    // One step for the first drag and one for each of the two key presses; the drag that returned
    // to its start adds none.
    EXPECT_EQ(undoSteps(), 3);
    EXPECT_EQ(model->doc().style.padding, 0.5);
    EXPECT_EQ(slider.fraction(), 0.5); // the slider follows undo
}

TEST_F(EditorSidebarTest, EverySliderEditsItsOwnAmount)
{
    for (StyleAmount which :
         {StyleAmount::padding, StyleAmount::corners, StyleAmount::shadow, StyleAmount::inset}) {
        GestureSlider& slider = *sidebar.styleSection()->slider(which);
        QTest::mouseClick(&slider, Qt::LeftButton, {}, handleAt(slider, 0.9));
        EXPECT_NEAR(amount(model->doc().style, which), 0.9, 0.01);
        // Changes the amount from the model's side, to a value unlike the clicked 0.9, so the
        // slider must follow edits it did not make itself.
        model->editLive([&](OmrelDocument& d) { amount(d.style, which) = 0.25; });
        EXPECT_EQ(slider.fraction(), 0.25);
    }
    EXPECT_EQ(sidebar.styleSection()->slider(StyleAmount::inset)->parentWidget()->toolTip(),
              QStringLiteral("Adds a border in the screenshot’s own edge colour."));
}

TEST_F(EditorSidebarTest, BalanceSwitchFlippedTwiceGivesTwoSteps)
{
    ToggleSwitch& toggle = *sidebar.styleSection()->balanceSwitch();
    // Unlike a slider drag that ends where it began, two flips are separate gestures: the value is
    // false again, yet both can be undone one at a time.
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(model->doc().style.balance);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(model->doc().style.balance);
    model->undo();
    EXPECT_TRUE(toggle.isChecked());
    model->undo();
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_FALSE(model->canUndo());
}

TEST_F(EditorSidebarTest, SizeMenuChecksTheCurrentPresetAndChoosesAnother)
{
    // This counts as the first of the two undo steps expected at the end; choosing the widescreen
    // entry is the second.
    model->setSizePreset(SizePreset::square);
    PullDown& menu = *sidebar.sizeSection()->menuButton();
    // The closed button shows the short name, while the menu entries add the pixel size.
    EXPECT_EQ(menu.text(), QStringLiteral("Instagram square"));
    QTest::mouseClick(&menu, Qt::LeftButton);
    const auto actions = menu.menu()->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Fit to screenshot"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("16:9 slide  1920 × 1080"));
    EXPECT_EQ(actions[4]->text(), QStringLiteral("Instagram square  1080 × 1080"));
    for (int i = 0; i < actions.size(); ++i)
        EXPECT_EQ(!actions[i]->icon().isNull(), i == 4) << i;
    actions[4]->trigger(); // the current one: no step
    actions[1]->trigger();
    // Triggering an action from code does not close an open menu, so it is hidden by hand.
    menu.menu()->hide();
    EXPECT_EQ(model->doc().style.sizePreset, SizePreset::widescreen);
    EXPECT_EQ(menu.text(), QStringLiteral("16:9 slide"));
    EXPECT_EQ(undoSteps(), 2);
}

TEST_F(EditorSidebarTest, CopyTextIsDisabledWhileTextIsBeingRead)
{
    PushButton& button = *sidebar.textSection()->copyTextButton();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(model->isRecognizing());
    EXPECT_FALSE(button.isEnabled());
    // The fixture collects the pending recognition callbacks. The reading stays unfinished until
    // the test calls one, which keeps the disabled state observable without timing.
    ASSERT_EQ(recognitions.size(), 1u);
    recognitions[0](QStringLiteral("Quarterly report"));
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(clipboard->held->text(), QStringLiteral("Quarterly report"));
}

TEST_F(EditorSidebarTest, SolidWellShowsTheSolidColourAndPicksOne)
{
    ColorWell& well = *backgrounds().solidWell();
    // The well falls back to white whenever the background is not a solid colour, as with the
    // preset here and the transparent background further down.
    EXPECT_EQ(well.color(), RGBA::white);
    well.openDialog();
    // The document changes as soon as the dialog's current colour does, with no need to accept the
    // dialog.
    well.dialog()->setCurrentColor(QColor(10, 200, 30));
    const RGBA picked = rgbaFromColor(QColor(10, 200, 30));
    EXPECT_EQ(model->doc().style.background, Background(background::Solid{picked}));
    EXPECT_EQ(selectedSwatches().size(), 0u);
    well.closeDialog();
    model->setBackground(background::Transparent{});
    EXPECT_EQ(well.color(), RGBA::white);
    model->undo();
    EXPECT_EQ(well.color(), picked);
}

TEST_F(EditorSidebarTest, ADragThroughTheColourDialogIsOneStep)
{
    ColorWell& well = *backgrounds().solidWell();
    well.openDialog();
    QColorDialog* dialog = well.dialog();
    // The press goes to the dialog itself and the colours are set from code, so it is the held
    // button that joins the 52 changes (red 0 to 255 in fives) into one step.
    QTest::mousePress(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    for (int red = 0; red < 256; red += 5)
        dialog->setCurrentColor(QColor(red, 80, 120));
    EXPECT_EQ(app->settings().style.background, defaultBackground()); // not during the drag
    QTest::mouseRelease(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    // Lets queued events run, so that work the release left for the event loop is done before the
    // settings are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(app->settings().style, model->doc().style);
    // Each colour typed in afterwards is a step of its own.
    dialog->setCurrentColor(QColor(1, 2, 3));
    dialog->setCurrentColor(QColor(4, 5, 6));
    well.closeDialog();
    // One step for the whole drag plus two for the colours set with no button held.
    EXPECT_EQ(undoSteps(), 3);
    EXPECT_EQ(model->doc().style.background, defaultBackground());
}

TEST_F(EditorSidebarTest, GradientWellsStartFromTheDocumentAndAlwaysGive135Degrees)
{
    const RGBA from(1, 0, 0, 1), to(0, 0, 1, 1);
    // Must come before makeEditor(), because the new editor takes its starting style from the
    // settings. The angle of 45 is deliberately different from the 135 that an edit produces.
    app->update([&](AppSettings& s) { s.style.background = background::Gradient{from, to, 45}; });
    const auto editor = makeEditor();
    BackgroundSection section(editor);
    EXPECT_EQ(section.gradientWellA()->color(), from);
    EXPECT_EQ(section.gradientWellB()->color(), to);

    section.gradientWellB()->openDialog();
    section.gradientWellB()->dialog()->setCurrentColor(QColor(0, 255, 0));
    section.gradientWellB()->closeDialog();
    const RGBA green = rgbaFromColor(QColor(0, 255, 0));
    // Editing the second well keeps the first colour but replaces the angle of 45 with 135.
    EXPECT_EQ(editor->doc().style.background, Background(background::Gradient{from, green, 135}));

    // A fresh section on another background starts from its own two colours.
    BackgroundSection other(model);
    EXPECT_EQ(other.gradientWellA()->color(), BackgroundSection::startGradientA);
    EXPECT_EQ(other.gradientWellB()->color(), BackgroundSection::startGradientB);
}

TEST_F(EditorSidebarTest, APictureIsCheckedOffTheMainThreadThenImported)
{
    const QString picture = temp.filePath(QStringLiteral("beach.png"));
    ASSERT_TRUE(test::syntheticScreenshot(64, 40).save(picture));
    // Carries a picture's suffix but holds plain text, so it can be refused only by its content,
    // not by its name.
    const QString notPicture = temp.filePath(QStringLiteral("notes.png"));
    {
        // The inner scope closes the file, so the words are on disk before the section reads it.
        QFile file(notPicture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("these are words, not pixels");
    }
    // The picker captures this by reference, so assigning it changes what the next click receives.
    // Empty stands for a cancelled dialog.
    std::optional<QString> answer;
    int asked = 0;
    backgrounds().setPicturePicker([&](QWidget* parent) {
        ++asked;
        EXPECT_EQ(parent, sidebar.window());
        return answer;
    });

    // Cancelled: nothing at all.
    QTest::mouseClick(backgrounds().pictureButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(backgrounds().isImporting());
    EXPECT_FALSE(model->status());

    answer = notPicture;
    QTest::mouseClick(backgrounds().pictureButton(), Qt::LeftButton);
    // Keeps running the event loop until the check has reported back; a plain check would fail
    // because the answer arrives through that loop.
    QTRY_VERIFY(!backgrounds().isImporting());
    EXPECT_EQ(model->status(), QStringLiteral("This picture could not be used as a background."));
    EXPECT_TRUE(model->statusIsError());
    EXPECT_FALSE(model->canUndo());
    // The directory may be missing or empty; either way no rejected file was copied.
    EXPECT_FALSE(QDir(store.backgroundsDirectory()).exists() &&
                 !QDir(store.backgroundsDirectory()).isEmpty());

    answer = picture;
    QTest::mouseClick(backgrounds().pictureButton(), Qt::LeftButton);
    EXPECT_FALSE(backgrounds().pictureButton()->isEnabled()); // while it is checked
    QTRY_VERIFY(!backgrounds().isImporting());
    const auto* image = std::get_if<background::Image>(&model->doc().style.background);
    ASSERT_NE(image, nullptr);
    // The document stores a name that is resolved inside the backgrounds directory, not the path
    // the user picked.
    EXPECT_TRUE(QFile::exists(QDir(store.backgroundsDirectory()).filePath(image->name)));
    EXPECT_TRUE(backgrounds().pictureSwatch()->isVisible());
    EXPECT_TRUE(backgrounds().pictureSwatch()->isSelected());
    EXPECT_EQ(undoSteps(), 1);
}

TEST_F(EditorSidebarTest, ABackgroundChosenWhileAPictureIsCheckedIsTheOneThatStays)
{
    const QString picture = temp.filePath(QStringLiteral("beach.png"));
    ASSERT_TRUE(test::syntheticScreenshot(64, 40).save(picture));
    backgrounds().setPicturePicker([&](QWidget*) { return std::optional<QString>(picture); });
    const RGBA red = rgbaFromColor(QColor(255, 0, 0));
    // The cases share one model and run in order. The last one depends on the preset case before
    // it having already selected the same swatch.
    const struct {
        const char* name;
        std::function<void()> choose;
        Background expected;
    } cases[] = {
        {"transparency", [&] { backgrounds().swatches().back()->click(); },
         background::Transparent{}},
        {"a colour",
         [&] {
             backgrounds().solidWell()->openDialog();
             backgrounds().solidWell()->dialog()->setCurrentColor(QColor(255, 0, 0));
             backgrounds().solidWell()->closeDialog();
         },
         background::Solid{red}},
        {"a preset", [&] { backgrounds().swatches()[4]->click(); },
         backgrounds().swatches()[4]->background()},
        // The background already in use, chosen again: the document does not change, but the
        // user chose it after the picture.
        {"the same preset again", [&] { backgrounds().swatches()[4]->click(); },
         backgrounds().swatches()[4]->background()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Checked on a worker whose answer reaches this thread's event loop only.
        backgrounds().pickPicture();
        ASSERT_TRUE(backgrounds().isImporting());
        // Runs before the event loop gets a turn, so the check's answer cannot have been delivered
        // yet and the choice is surely made while the import is pending.
        c.choose();
        QTRY_VERIFY(!backgrounds().isImporting());
        EXPECT_EQ(model->doc().style.background, c.expected);
        EXPECT_FALSE(model->status());
        EXPECT_TRUE(backgrounds().pictureButton()->isEnabled());
        // Nothing was copied into the data folder.
        EXPECT_FALSE(QDir(store.backgroundsDirectory()).exists() &&
                     !QDir(store.backgroundsDirectory()).isEmpty());
    }
}

TEST_F(EditorSidebarTest, ThePictureButtonsDialogNamesItsFileTypeInTheInterfaceLanguage)
{
    // Declared before the sidebar so that it is destroyed after it, since the sidebar's editor was
    // made from this app.
    const auto dutch = makeApp(AppLanguage::nl);
    Sidebar dutchSidebar(makeEditor(dutch.get()));
    dutchSidebar.show();
    QString filter;
    // Has to be scheduled before the click, which does not return while the modal dialog is open.
    // The timer fires inside the dialog's own event loop, reads the filter and rejects the dialog,
    // so the click can finish.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        filter = dialog->nameFilters().value(0);
        dialog->reject();
    });
    dutchSidebar.backgroundSection()->pictureButton()->click();
    EXPECT_TRUE(filter.startsWith(QStringLiteral("Afbeeldingen (*."))) << filter.toStdString();
    EXPECT_FALSE(dutchSidebar.backgroundSection()->isImporting());
}

TEST(BackgroundSwatchTest, CheckerboardIsWhiteWithGreySquaresCutAtTheEdges)
{
    // With squares of 5, neither side divides evenly: the third column and the second row are both
    // just 2 pixels, which tests the cut at the edges.
    QImage image(12, 7, QImage::Format_ARGB32);
    // Starting transparent means the white squares must really be painted, as an untouched pixel
    // would not equal opaque white.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintCheckerboard(painter, QRectF(0, 0, 12, 7), 5);
    }
    const QRgb grey = QColor::fromRgbF(0.85f, 0.85f, 0.85f).rgb();
    const auto expectedAt = [](int x, int y) {
        const int k = x / 5, r = y / 5;
        // Squares whose row and column add up to an even number are grey. Pixel (11, 6) is in
        // column 2, row 1, sum 3, so it is white.
        return (r + k) % 2 == 0;
    };
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(image.pixel(x, y), expectedAt(x, y) ? grey : qRgb(255, 255, 255))
                << x << "," << y;
}

TEST(BackgroundSwatchTest, GradientsRunThroughTheCentreAtTheirAngle)
{
    // Placed away from the origin, with its centre at (30, 40), so a line that ignored the
    // rectangle's position would not match.
    const QRectF square(10, 20, 40, 40);
    const struct {
        double angle;
        QPointF from, to;
    } cases[] = {{0, {10, 40}, {50, 40}},
                 {90, {30, 20}, {30, 60}},
                 {135,
                  {30 + 20 * std::sqrt(0.5), 40 - 20 * std::sqrt(0.5)},
                  {30 - 20 * std::sqrt(0.5), 40 + 20 * std::sqrt(0.5)}}};
    for (const auto& c : cases) {
        const QLineF line = gradientLine(c.angle, square);
        EXPECT_NEAR(line.p1().x(), c.from.x(), 1e-9) << c.angle;
        EXPECT_NEAR(line.p1().y(), c.from.y(), 1e-9) << c.angle;
        EXPECT_NEAR(line.p2().x(), c.to.x(), 1e-9) << c.angle;
        EXPECT_NEAR(line.p2().y(), c.to.y(), 1e-9) << c.angle;
    }
}

TEST(BackgroundSwatchTest, UnknownPresetsShowOnlyTheBorderAndMissingPicturesShowGrey)
{
    // Paints one swatch on a transparent image and returns its middle pixel, well away from the
    // black border, so the result shows the fill alone.
    const auto centre = [](const Background& background) {
        QImage image(34, 34, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintBackgroundSwatch(painter, QRectF(0, 0, 34, 34), background, std::nullopt, Qt::black);
        painter.end();
        return QColor::fromRgba(image.pixel(17, 17));
    };
    EXPECT_EQ(centre(background::Preset{QStringLiteral("no-such-preset")}).alpha(), 0);
    const QColor grey = centre(background::Image{QStringLiteral("gone.png")});
    // The grey is translucent, and the tolerance absorbs the rounding of 0.3 to an 8-bit alpha.
    EXPECT_NEAR(grey.alphaF(), 0.3, 0.01);
    EXPECT_EQ(centre(background::Solid{RGBA(1, 0, 0, 1)}), QColor(255, 0, 0));
}

} // namespace
