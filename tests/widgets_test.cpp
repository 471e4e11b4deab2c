/*
 * Drives the custom widgets with synthetic mouse, key and wheel events, then checks either the
 * pixels they painted or the signals they gave. Small loggers turn signals into one list of
 * strings, so a test compares a whole sequence, with its begin and end, and clears the list before
 * the next step. Several tests hold the widgets to one rule: a value set from code through a show
 * call is displayed silently, while the same change made by the user is reported. The popover
 * tests share a scene whose anchor button toggles the popover, and count which clicks get through
 * to the buttons.
 */
#include "app/widgets/color_well.hpp"
#include "app/widgets/gesture_slider.hpp"
#include "app/widgets/icons.hpp"
#include "app/widgets/popover.hpp"
#include "app/widgets/pull_down.hpp"
#include "app/widgets/segmented_picker.hpp"
#include "app/widgets/status_pill.hpp"
#include "app/widgets/toggle_switch.hpp"

#include "editor_view_fixture.hpp"

#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace omrel;

namespace {

class WidgetsTest : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite, so the style is in place
    // before a widget is built.
    static void SetUpTestSuite() { test::useFusionLight(); }
};

// Pixels with any ink, and whether any lies outside `box`.
struct Ink {
    int pixels = 0;
    bool outside = false;
};

// Any alpha above zero counts, so the faint pixels of a smoothed edge are ink too. A single one of
// them beyond `box` is enough to set `outside`.
Ink inkOf(const QImage& image, const QRect& box)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                ++ink.pixels;
                // Once set, the flag stays set whatever later pixels show.
                ink.outside = ink.outside || !box.contains(x, y);
            }
    return ink;
}

// Draws a symbol `side` units wide at the given device ratio, with 4 device pixels of empty margin
// all round, so that ink spilling over the box lands where it can be seen instead of being cut off
// by the image. A side of 16 at ratio 2 gives a 40 by 40 image with the symbol in pixels 4 to 35.
QImage drawn(const QString& name, int side, double ratio)
{
    QImage image(static_cast<int>(side * ratio) + 8, static_cast<int>(side * ratio) + 8,
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would be counted as ink and would make equal
    // drawings compare unequal.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(ratio, ratio);
    // The painter is scaled, so the margin is divided by the ratio first: at ratio 2 an offset of
    // 2 units comes out as 4 pixels again.
    Icons::paint(painter, name, QRectF(4 / ratio, 4 / ratio, side, side), Qt::black);
    return image;
}

TEST_F(WidgetsTest, EverySymbolTheInterfaceNamesIsDrawnInsideItsBox)
{
    // Toolbar, sidebar, export section, drag-out tile, menus and settings window.
    const QStringList used = {"cursorarrow",
                              "arrow.up.right",
                              "rectangle",
                              "highlighter",
                              "textformat",
                              "1.circle",
                              "eye.slash",
                              "crop",
                              "questionmark",
                              "arrow.uturn.backward",
                              "arrow.uturn.forward",
                              "checkmark",
                              "text.viewfinder",
                              "doc.on.doc",
                              "square.and.arrow.down",
                              "hand.draw",
                              "rectangle.dashed",
                              "macwindow",
                              "display",
                              "photo",
                              "doc.on.clipboard",
                              "gearshape",
                              "keyboard",
                              "info.circle",
                              "checkmark.circle.fill",
                              "exclamationmark.circle",
                              "xmark.circle.fill"};
    // Earlier drawings, all at ratio 2, so each new symbol is compared with the ones before it and
    // in the end every pair has been compared.
    std::vector<QImage> seen;
    for (const QString& name : used) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(Icons::has(name));
        for (double ratio : {1.0, 2.0}) {
            const QImage image = drawn(name, 16, ratio);
            // This box must match the margin used in drawn(): if one changes, so must the other.
            const Ink ink = inkOf(
                image, QRect(4, 4, static_cast<int>(16 * ratio), static_cast<int>(16 * ratio)));
            // The least amount of ink grows with the area: more than 12 pixels at ratio 1, more
            // than 48 at ratio 2.
            EXPECT_GT(ink.pixels, 12 * ratio * ratio);
            EXPECT_FALSE(ink.outside);
        }
        // Each symbol looks like itself, not like another one.
        const QImage image = drawn(name, 16, 2);
        for (const QImage& other : seen)
            EXPECT_NE(image, other);
        seen.push_back(image);
    }
    // An unknown name still draws something, the question mark, rather than leaving a blank space.
    EXPECT_EQ(drawn("no.such.symbol", 16, 1), drawn("questionmark", 16, 1));
}

TEST_F(WidgetsTest, IconsAreDrawnAtTheDevicePixelsAndTintedByState)
{
    // Three colours that differ clearly, so that a mode taking the tint of another one fails the
    // comparison.
    const Icons::Tint tint{QColor(10, 20, 30), QColor(200, 0, 0), QColor(0, 0, 250)};
    const QIcon icon = Icons::icon(QStringLiteral("checkmark"), tint);
    const struct {
        QIcon::Mode mode;
        QColor color;
    } cases[] = {{QIcon::Normal, tint.normal},
                 {QIcon::Disabled, tint.disabled},
                 {QIcon::Selected, tint.selected},
                 // A menu's highlighted row.
                 {QIcon::Active, tint.selected}};
    for (const auto& c : cases) {
        // The size asked for is in logical units and the pixmap's own size in device pixels, so 16
        // at ratio 2 must give 32. A 16-pixel drawing merely stretched or passed on fails one of
        // the two checks below.
        const QPixmap pixmap = icon.pixmap(QSize(16, 16), 2.0, c.mode);
        EXPECT_EQ(pixmap.size(), QSize(32, 32));
        EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
        // The darkest, most opaque pixel carries the tint itself.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // Starts fully transparent, so the first inked pixel replaces it. Smoothed edge pixels are
        // passed over because their colour may have been rounded when it was multiplied by a low
        // alpha.
        QRgb strongest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > qAlpha(strongest))
                    strongest = image.pixel(x, y);
        // Checked apart from the colour, because building a QColor from a QRgb drops the alpha and
        // the next comparison could not notice a translucent icon.
        EXPECT_EQ(qAlpha(strongest), 255);
        EXPECT_EQ(QColor(strongest).rgb(), c.color.rgb());
    }
}

TEST_F(WidgetsTest, PlatformColoursBecomeClampedSrgbComponents)
{
    // An invalid QColor becomes black, other colour models are converted to RGB first, and
    // components out of range are clamped one by one: 1.5 becomes 1 and -0.25 becomes 0 while 0.5
    // stays. In the 8-bit case, 51 / 255 is 0.2.
    const struct {
        const char* what;
        QColor color;
        RGBA expected;
    } cases[] = {
        {"no colour", QColor(), RGBA::black},
        {"8-bit sRGB", QColor(255, 0, 51, 255), RGBA(1, 0, 0.2, 1)},
        {"alpha kept", QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f), RGBA(0.25, 0.5, 0.75, 0.5)},
        {"hsv", QColor::fromHsvF(0, 1, 1), RGBA(1, 0, 0, 1)},
        {"cmyk", QColor::fromCmykF(0, 0, 0, 1), RGBA(0, 0, 0, 1)},
        {"extended beyond sRGB", QColor::fromRgbF(1.5f, -0.25f, 0.5f, 1), RGBA(1, 0, 0.5, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RGBA got = rgbaFromColor(c.color);
        // QColor keeps ordinary components in 16 bits, so 0.25 comes back as 16384 / 65535, about
        // 0.250004. The tolerance leaves room for that but not for an error of one 8-bit step,
        // about 0.004.
        EXPECT_NEAR(got.r, c.expected.r, 1e-4);
        EXPECT_NEAR(got.g, c.expected.g, 1e-4);
        EXPECT_NEAR(got.b, c.expected.b, 1e-4);
        EXPECT_NEAR(got.a, c.expected.a, 1e-4);
    }
}

// Which signals a slider gave, in order.
struct SliderLog {
    // The lambdas hold `this` and the connections last as long as the slider, so a log must stay
    // where it was built and the slider must give no signal once the log is gone.
    // QString::number() prints six significant digits, which hides the tiny errors of
    // floating-point division in the expected strings.
    explicit SliderLog(GestureSlider& slider)
    {
        QObject::connect(&slider, &GestureSlider::gestureBegan, [this] { log.push_back("begin"); });
        QObject::connect(&slider, &GestureSlider::gestureValue,
                         [this](double v) { log.push_back("live " + QString::number(v)); });
        QObject::connect(&slider, &GestureSlider::gestureEnded, [this] { log.push_back("end"); });
        QObject::connect(&slider, &GestureSlider::valueStepped,
                         [this](double v) { log.push_back("step " + QString::number(v)); });
    }
    QStringList log;
};

TEST_F(WidgetsTest, SliderTellsAGestureFromSingleSteps)
{
    GestureSlider slider;
    slider.resize(214, 20); // 200 of travel for a 14-wide handle
    slider.show();
    slider.showFraction(0.5);
    SliderLog log(slider);

    // Press on the handle, drag, let go.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(107, 10));
    // The handle's centre sits at 7 + 200 * fraction, so 0.5 is x = 107, where the press landed.
    // Moving to 147 gives (147 - 7) / 200 = 0.7, and 167 gives 0.8. The press itself changes
    // nothing and so reports no live value.
    QTest::mouseMove(&slider, QPoint(147, 10));
    QTest::mouseMove(&slider, QPoint(167, 10));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(167, 10));
    EXPECT_EQ(log.log, QStringList({"begin", "live 0.7", "live 0.8", "end"}));
    log.log.clear();

    // A press beside the handle takes it there, in the gesture.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(27, 10));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(27, 10));
    // The jump to (27 - 7) / 200 = 0.1 is reported between begin and end, so a listener can treat
    // it just like a drag.
    EXPECT_EQ(log.log, QStringList({"begin", "live 0.1", "end"}));
    log.log.clear();

    // A key press has no begin or end. It moves the slider from the 0.1 left by the last gesture
    // to 0.11.
    QTest::keyClick(&slider, Qt::Key_Right);
    // An angle delta of 120 is one notch of an ordinary wheel. How far a notch moves the slider is
    // left open below; only its being reported as a step is fixed.
    QWheelEvent wheel(QPointF(50, 10), slider.mapToGlobal(QPointF(50, 10)), {}, QPoint(0, 120),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &wheel);
    // An assertion that stops the test, since the lines below index into the list.
    ASSERT_EQ(log.log.size(), 2);
    EXPECT_EQ(log.log[0], "step 0.11");
    EXPECT_TRUE(log.log[1].startsWith("step "));
    log.log.clear();

    slider.showFraction(0.25);
    EXPECT_TRUE(log.log.isEmpty());
    EXPECT_EQ(slider.fraction(), 0.25);
}

TEST_F(WidgetsTest, SliderKeepsItsHandleDuringAGestureAndEndsTheGestureWhenHidden)
{
    GestureSlider slider;
    slider.resize(214, 20);
    slider.show();
    slider.showFraction(0.5);
    SliderLog log(slider);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(107, 10));
    QTest::mouseMove(&slider, QPoint(127, 10));
    slider.showFraction(0.2); // a model publishing during the drag
    // The drag had reached (127 - 7) / 200 = 0.6, and that value wins over the 0.2 shown from
    // outside. Otherwise the handle would jump away from under the pointer.
    EXPECT_EQ(slider.fraction(), 0.6);
    // No release is sent here. Hiding has to end the gesture by itself, or a listener that saw the
    // begin would wait for an end that does not come.
    slider.hide();
    EXPECT_EQ(log.log, QStringList({"begin", "live 0.6", "end"}));
    EXPECT_FALSE(slider.inGesture());
}

TEST_F(WidgetsTest, SegmentedPickerReportsChoicesButNotWhatItIsShown)
{
    SegmentedPicker picker;
    picker.setSegments({"PNG", "JPEG"});
    // The segments need their real size before segmentRect() is asked where to click.
    picker.resize(picker.sizeHint());
    picker.show();
    QSignalSpy picked(&picker, &SegmentedPicker::picked);
    picker.showCurrent(0);
    // Showing a choice is silent, so a model can update the picker without hearing its own change
    // back as a new pick.
    EXPECT_EQ(picked.count(), 0);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(1).center());
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toInt(), 1);
    EXPECT_EQ(picker.current(), 1);
    // The arrow key moves on from the segment just clicked, from 1 back to 0, and counts as a
    // choice by the user like the click.
    QTest::keyClick(&picker, Qt::Key_Left);
    ASSERT_EQ(picked.count(), 2);
    EXPECT_EQ(picked.at(1).at(0).toInt(), 0);
}

TEST_F(WidgetsTest, SwitchReportsClicksButNotWhatItIsShown)
{
    ToggleSwitch toggle;
    toggle.resize(toggle.sizeHint());
    toggle.show();
    QSignalSpy clicked(&toggle, &QAbstractButton::clicked);
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    toggle.showOn(true);
    EXPECT_TRUE(toggle.isChecked());
    // The state has changed, yet even the inherited toggled signal must stay silent, which a plain
    // setChecked() would not manage.
    EXPECT_EQ(toggled.count(), 0);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    // The signal carries the state after the click: the switch was shown as on, so the click
    // reports off.
    EXPECT_FALSE(clicked.at(0).at(0).toBool());
}

TEST_F(WidgetsTest, PullDownMarksOnlyTheCurrentItem)
{
    PullDown pullDown;
    pullDown.setItems({"One", "Two", "Three"});
    pullDown.showCurrent(1);
    pullDown.resize(200, 24);
    pullDown.show();
    QSignalSpy chosen(&pullDown, &PullDown::chosen);
    // The click returns with the menu still open, so the test can look at its items.
    QTest::mouseClick(&pullDown, Qt::LeftButton);
    ASSERT_TRUE(pullDown.menu()->isVisible());
    const auto actions = pullDown.menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    // The mark is the action's icon. The items without a mark must have a null icon, not merely a
    // blank one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(!actions[i]->icon().isNull(), i == 1) << i;
    // Triggers the action directly instead of aiming a click at the menu; the index reported
    // counts from zero.
    actions[2]->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);
    // QAction::trigger() does not close the menu it belongs to.
    pullDown.menu()->hide();
}

// A window with the anchor button, another button, and a popover holding a button and a
// dialog of its own.
struct PopoverScene {
    // The order of the members matters: the buttons take `window` as parent and the popover takes
    // `anchor`, so each has to exist before the next is built. The window owns both buttons and
    // deletes them.
    QWidget window;
    QPushButton* anchor = new QPushButton("anchor", &window);
    QPushButton* elsewhere = new QPushButton("elsewhere", &window);
    Popover* popover = new Popover(anchor);
    QPushButton* inside = new QPushButton("inside");
    QWidget* dialog = nullptr;
    int anchorClicks = 0;

    PopoverScene()
    {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(anchor);
        layout->addWidget(elsewhere);
        popover->setContent(inside);
        // The dialog flag makes this a top-level window of its own, although it is still a child
        // of the popover's content. It stays hidden until a test shows it.
        dialog = new QWidget(inside, Qt::Dialog);
        dialog->resize(100, 100);
        // The handler toggles. If the click that closes the popover also reached the button, the
        // handler would find it already closed and open it again. The counter shows which clicks
        // arrived.
        QObject::connect(anchor, &QPushButton::clicked, [this] {
            ++anchorClicks;
            if (popover->isOpen())
                popover->dismiss();
            else
                popover->open();
        });
        window.show();
    }
};

TEST_F(WidgetsTest, PopoverClosesOnAClickElsewhereButNotInItsOwnWindows)
{
    PopoverScene scene;
    QTest::mouseClick(scene.anchor, Qt::LeftButton);
    ASSERT_TRUE(scene.popover->isOpen());
    QSignalSpy dismissed(scene.popover, &Popover::dismissed);

    QTest::mouseClick(scene.inside, Qt::LeftButton);
    EXPECT_TRUE(scene.popover->isOpen());
    scene.dialog->show();
    // This click lands in another top-level window, so the popover cannot judge by its own window
    // alone: it has to recognise that the dialog descends from its content.
    QTest::mouseClick(scene.dialog, Qt::LeftButton);
    EXPECT_TRUE(scene.popover->isOpen());

    QSignalSpy elsewhereClicked(scene.elsewhere, &QPushButton::clicked);
    QTest::mouseClick(scene.elsewhere, Qt::LeftButton);
    EXPECT_FALSE(scene.popover->isOpen());
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(elsewhereClicked.count(), 1); // the click itself still counts there
}

TEST_F(WidgetsTest, TheClickOnTheAnchorThatClosesThePopoverDoesNotOpenItAgain)
{
    PopoverScene scene;
    QTest::mouseClick(scene.anchor, Qt::LeftButton);
    ASSERT_TRUE(scene.popover->isOpen());
    QTest::mouseClick(scene.anchor, Qt::LeftButton);
    EXPECT_FALSE(scene.popover->isOpen());
    // Still 1: the second click closed the popover without reaching the button's handler.
    EXPECT_EQ(scene.anchorClicks, 1);
    // Only the closing click is swallowed. This one must reach the button and open the popover
    // again.
    QTest::mouseClick(scene.anchor, Qt::LeftButton);
    EXPECT_TRUE(scene.popover->isOpen());
    QTest::keyClick(scene.popover, Qt::Key_Escape);
    EXPECT_FALSE(scene.popover->isOpen());
}

struct WellLog {
    // Writes picked colours as hex strings between the begin and end marks. As in the slider's
    // log, the lambdas hold `this`, so the log must not move while the well can still give
    // signals.
    explicit WellLog(ColorWell& well)
    {
        QObject::connect(&well, &ColorWell::pickBegan, [this] { log.push_back("begin"); });
        QObject::connect(&well, &ColorWell::colorPicked,
                         [this](const RGBA& c) { log.push_back(c.hexString()); });
        QObject::connect(&well, &ColorWell::pickEnded, [this] { log.push_back("end"); });
    }
    QStringList log;
};

TEST_F(WidgetsTest, ColourWellOpensALiveDialogAndShowsColoursWithoutReportingThem)
{
    ColorWell well;
    well.resize(well.sizeHint());
    well.show();
    WellLog log(well);
    // A colour that no 8- or 16-bit QColor holds exactly stays exact in the well.
    const RGBA exact(0.1234567, 0.5, 0.75, 1);
    well.showColor(exact);
    EXPECT_EQ(well.color(), exact);

    QTest::mouseClick(&well, Qt::LeftButton);
    QColorDialog* dialog = well.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The dialog must not block its window, as colours are applied live while it stays open.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->testOption(QColorDialog::DontUseNativeDialog));
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    // Neither showing a colour nor opening the dialog on it counts as a pick.
    EXPECT_TRUE(log.log.isEmpty());

    // While the dialog is open, a colour from outside moves it silently.
    well.showColor(RGBA(1, 0, 0, 1));
    EXPECT_EQ(dialog->currentColor(), QColor(255, 0, 0));
    EXPECT_TRUE(log.log.isEmpty());

    // A press-drag-release in the dialog is one pick, however many colours it reports.
    QTest::mousePress(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    // Setting the dialog's colour from code makes it report a change just as a user's choice
    // would, so it stands in for dragging across the colour field.
    dialog->setCurrentColor(QColor(0, 255, 0));
    dialog->setCurrentColor(QColor(0, 0, 255));
    QTest::mouseRelease(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    // Lets events posted by the release be handled before the log is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.log, QStringList({"begin", "#00FF00", "#0000FF", "end"}));
    EXPECT_EQ(well.color(), RGBA(0, 0, 1, 1));
    log.log.clear();

    // A colour typed in is reported on its own.
    dialog->setCurrentColor(QColor(255, 255, 0));
    // No mouse button is down and the pointer is not held, so the colour comes without begin and
    // end.
    EXPECT_EQ(log.log, QStringList({"#FFFF00"}));
    log.log.clear();

    // Picking from the screen holds the pointer and reports colours without a press; a key
    // ends it.
    dialog->grabMouse();
    dialog->setCurrentColor(QColor(1, 1, 1));
    dialog->setCurrentColor(QColor(2, 2, 2));
    dialog->releaseMouse();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCoreApplication::processEvents();
    // The begin has to come with the first colour, as no press announced it, and the second colour
    // must not start another pick.
    EXPECT_EQ(log.log, QStringList({"begin", "#010101", "#020202", "end"}));
    well.hide();
    // A dialog left open would have no visible well to report to.
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(WidgetsTest, OnlyOneColourWellHasItsDialogOpen)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* first = new ColorWell;
    auto* second = new ColorWell;
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    QTest::mouseClick(first, Qt::LeftButton);
    QTest::mouseClick(second, Qt::LeftButton);
    // The dialog object outlives its closing, so it can still be asked whether it is visible.
    EXPECT_FALSE(first->dialog()->isVisible());
    EXPECT_TRUE(second->dialog()->isVisible());
    second->closeDialog();
}

TEST_F(WidgetsTest, StatusPillFadesInAndOut)
{
    QWidget host;
    host.resize(400, 200);
    auto* pill = new StatusPill(&host);
    host.show();
    pill->setMessage(QStringLiteral("Copied to the clipboard."), false);
    // Setting the message alone does not show the pill; only fading in does.
    EXPECT_FALSE(pill->isVisible());
    pill->fadeIn();
    EXPECT_TRUE(pill->isVisible());
    EXPECT_LT(pill->opacity(), 1);
    // Keeps the event loop turning until the animation has finished, and fails if that takes
    // longer than Qt's default timeout.
    QTRY_COMPARE(pill->opacity(), 1.0);
    // "Copied" is only the start of the message, so this is a lower bound that holds whatever the
    // font.
    EXPECT_GT(pill->capsuleRect().width(), QFontMetrics(pill->font()).horizontalAdvance("Copied"));
    pill->fadeOut();
    EXPECT_TRUE(pill->isVisible()); // while it fades
    QTRY_VERIFY(!pill->isVisible());
    // Fading out hides the pill but does not clear its text.
    EXPECT_EQ(pill->text(), QStringLiteral("Copied to the clipboard."));
}

} // namespace
