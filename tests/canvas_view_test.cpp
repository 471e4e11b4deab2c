/*
 * Drives a canvas widget and its editor model through documents, tools, drags and keys, then
 * checks geometry, render counts, painted pixels and accessibility. Most tests open a document
 * through the fixture, change the shared model or send events to the canvas, and paint before
 * reading images or counters, because painting is what brings those up to date. The render
 * counters separate the layers: the framing under the marks, the base image that adds the marks at
 * rest, and the mark being dragged, which is drawn live. Mouse positions are given in document
 * points, so a drag's expected result can be worked out without the view's scale or origin.
 */
#include "canvas_fixture.hpp"
#include "pictures.hpp"

#include <QAccessible>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace omrel;
using namespace omrel::test;

namespace {

// The expected values leave 28 points free on each side. A view 856 wide has 856 − 56 = 800 points
// for a canvas of 1000, giving 0.8, while its height would allow 600 / 600 = 1; the smaller ratio
// wins. The canvas is then centred: (856 − 800) / 2 = 28 and (656 − 480) / 2 = 88. Scale stops at
// 1, so a larger view only gets wider borders.
TEST_F(CanvasViewTest, FitsTheCanvasCentredNeverLargerThanItIs)
{
    struct Case {
        QSize view;
        double scale;
        QSizeF size;
        QPointF origin;
    };
    const std::vector<Case> cases = {
        {{856, 656}, 0.8, {800, 480}, {28, 88}},
        // A tiny view still fits the canvas into 40 × 40 points, margin or not.
        {{96, 96}, 0.04, {40, 24}, {28, 36}},
        {{1400, 900}, 1, {1000, 600}, {200, 150}},
        // 38.5 points either side: halves round away from zero.
        {{1077, 700}, 1, {1000, 600}, {39, 50}},
    };
    open(1000, 600);
    for (const Case& c : cases) {
        // The widths differ between the cases, so the width alone tells which one failed.
        SCOPED_TRACE(c.view.width());
        canvas->resize(c.view);
        const CanvasView::Geometry g = canvas->canvasGeometry();
        EXPECT_DOUBLE_EQ(g.scale, c.scale);
        EXPECT_NEAR(g.size.width(), c.size.width(), 1e-9);
        EXPECT_NEAR(g.size.height(), c.size.height(), 1e-9);
        EXPECT_EQ(g.origin, c.origin);
        // Both corners and a fractional point must survive the round trip to view points and back;
        // the tolerance absorbs the rounding of scaling and unscaling.
        for (const Point p : {Point(0, 0), Point(333.5, 17.25), Point(1000, 600)}) {
            const Point back = g.documentPoint(g.viewPoint(p));
            EXPECT_NEAR(back.x, p.x, 1e-9);
            EXPECT_NEAR(back.y, p.y, 1e-9);
        }
        // The origin shifts only the position, while the scale applies to position and size. In
        // the first case the rectangle lands at (108, 128) and measures 8 × 16.
        EXPECT_EQ(g.viewRect(Rect(100, 50, 10, 20)),
                  QRectF(c.origin + QPointF(100, 50) * c.scale, QSizeF(10, 20) * c.scale));
    }
}

TEST_F(CanvasViewTest, ConvertsThroughTheFrameAndTheCrop)
{
    open(400, 300, 2, test::style(BeautifyStyle().background, 0.5, 0, 0, 0.2));
    model->edit([](OmrelDocument& doc) { doc.crop = Rect(100, 50, 200, 150); });
    // Large enough that the framed crop needs no shrinking, which the scale check below confirms.
    canvas->resize(2000, 2000);
    const CanvasView::Geometry g = canvas->canvasGeometry();
    // The last check adds a layout offset to the origin without scaling it, which is right only at
    // scale 1, so the test stops here otherwise.
    ASSERT_EQ(g.scale, 1);
    EXPECT_EQ(g.layout.sourceRect, Rect(100, 50, 200, 150));
    // The crop's corner sits where the image starts inside padding and inset.
    EXPECT_EQ(g.viewPoint(Point(100, 50)), g.origin + g.layout.imageRect.toQRectF().topLeft());
}

// The crop tool needs the whole image on show so that a crop can also grow. The geometry therefore
// carries its own document with crop and balance removed, while the stored crop lives on as the
// pending one.
TEST_F(CanvasViewTest, CroppingShowsTheWholeImageUnbalancedAndStartsFromTheCrop)
{
    open(400, 300, 2);
    model->setBalance(true);
    model->edit([](OmrelDocument& doc) { doc.crop = Rect(100, 50, 200, 150); });
    model->setTool(Tool::crop);
    const CanvasView::Geometry g = canvas->canvasGeometry();
    EXPECT_FALSE(g.doc.crop);
    EXPECT_FALSE(g.doc.style.balance);
    EXPECT_EQ(g.layout.sourceRect, Rect(0, 0, 400, 300));
    EXPECT_EQ(model->pendingCrop(), Rect(100, 50, 200, 150));
}

TEST(CanvasCropLabel, ShowsThePendingCropInWholePointsOrTheHint)
{
    const Strings strings(AppLanguage::en);
    // Each side is rounded to the nearest whole number, 300.4 to 300 and 199.5 to 200; the
    // position does not appear in the label.
    EXPECT_EQ(CanvasView::cropLabel(Rect(10, 10, 300.4, 199.5), strings),
              QStringLiteral("300 × 200"));
    EXPECT_EQ(CanvasView::cropLabel(std::nullopt, strings),
              QStringLiteral("Drag over the part you want to keep."));
}

TEST_F(CanvasViewTest, RendersTheBaseImageOnceAtItsPixelSize)
{
    open(400, 300);
    // Leaves room for the canvas at scale 1, so the base image is 400 × 2 by 300 × 2 pixels.
    canvas->resize(1000, 800);
    canvas->setForcedBackingScale(2);
    paint(2);
    // The second paint changes nothing the base image depends on, so it must reuse the first
    // render.
    paint(2);
    EXPECT_EQ(canvas->baseRenderCount(), 1);
    EXPECT_EQ(canvas->baseImage().size(), QSize(800, 600));

    // The window's own scale, when nothing is forced.
    canvas->setForcedBackingScale(std::nullopt);
    EXPECT_EQ(canvas->backingScale(), canvas->devicePixelRatioF());
    paint(canvas->devicePixelRatioF());
    EXPECT_EQ(canvas->baseImage().size(),
              (QSizeF(400, 300) * canvas->devicePixelRatioF()).toSize());
    // The image follows the backing scale: with a window ratio of 1 it shrinks from 800 × 600 to
    // 400 × 300, which costs one more render.
    EXPECT_EQ(canvas->baseRenderCount(), 2);
}

// At a fractional backing scale the canvas starts on a device pixel, so the base image is still
// drawn pixel for pixel.
TEST_F(CanvasViewTest, DrawsThePixelsOfTheBaseImageUnresampled)
{
    for (const double backing : {2.0, 1.5, 1.25}) {
        SCOPED_TRACE(backing);
        open(400, 300);
        // Odd sizes put the exact centre on half points: (1001 − 400) / 2 = 300.5. At a backing
        // scale of 1.5 that is pixel 450.75, so centring alone would not land on a whole pixel.
        canvas->resize(1001, 803);
        canvas->setForcedBackingScale(backing);
        const QImage painted = paint(backing);
        const QImage& base = canvas->baseImage();
        // The origin is in view points; multiplying by the backing scale gives device pixels. It
        // must come out whole, or the copy below would be cut from the wrong place and the image
        // would have to be resampled.
        const QPointF corner = canvas->canvasGeometry().origin * backing;
        EXPECT_DOUBLE_EQ(corner.x(), std::round(corner.x()));
        EXPECT_DOUBLE_EQ(corner.y(), std::round(corner.y()));
        const QImage shown =
            painted.copy(QRect(corner.toPoint(), base.size())).convertToFormat(base.format());
        // The formats are matched first, so a difference of zero means every pixel was copied
        // through unchanged.
        EXPECT_EQ(test::largestDifference(shown, base), 0);
    }
}

TEST_F(CanvasViewTest, ShowsNothingOfAScreenshotThatCannotBePrepared)
{
    app.rememberStyle(BeautifyStyle());
    // A null image stands for a screenshot that yields nothing to prepare. The model is built
    // directly so that this image can be passed in.
    model = EditorModel::create(SourceImage(QImage(), 1), app, opened);
    canvas = std::make_unique<CanvasView>(model);
    // Gives the canvas a mark it could wrongly draw on its own when there is no picture beneath
    // it.
    model->add(Annotation{newIdentifier(), shape::Arrow{{0, 0}, {50, 50}}, red, StrokeSize::large});
    const QImage painted = paint();
    // Painting again shows that the missing image does not lead to a render on a later paint
    // either.
    paint();
    EXPECT_EQ(canvas->baseRenderCount(), 0);
    EXPECT_TRUE(canvas->baseImage().isNull());
    // The widget's own background, nothing over it.
    for (int y = 0; y < painted.height(); y += 7)
        for (int x = 0; x < painted.width(); x += 7)
            ASSERT_EQ(painted.pixel(x, y), painted.pixel(0, 0));
}

// Keeps dragging cheap. The base image may be rendered again only when a mark leaves it or joins
// it, never for a mouse move, and the layers below it must not be redone at all.
TEST_F(CanvasViewTest, ADragRepaintsWithoutPreparingOrRenderingTheFramedDocument)
{
    openScreenshot({1400, 875}, 2);
    const Annotation arrow = added(shape::Arrow{{100, 100}, {300, 200}});
    for (int i = 0; i < 5; ++i)
        added(shape::Rectangle{{400.0 + i * 40, 400, 30, 30}});
    paint(2);
    // A QImage's cache key changes when its contents are replaced or modified, so an equal key at
    // the end shows that the prepared image was kept.
    const qint64 preparedKey = model->preparedImage(model->doc())->image.cacheKey();
    EXPECT_EQ(canvas->baseRenderCount(), 1);
    EXPECT_EQ(canvas->underRenderCount(), 1);

    // Picking the arrow up renders the base image once without it; moving it renders nothing.
    model->setTool(Tool::select);
    // The middle of the arrow, halfway between (100, 100) and (300, 200), so the press picks it
    // up.
    mouse(QEvent::MouseButtonPress, {200, 150});
    paint(2);
    EXPECT_EQ(canvas->baseRenderCount(), 2);
    for (int i = 1; i <= 20; ++i) {
        mouse(QEvent::MouseMove, {200.0 + i * 5, 150.0 + i * 2});
        paint(2);
    }
    EXPECT_EQ(canvas->baseRenderCount(), 2);
    mouse(QEvent::MouseButtonRelease, {300, 190});
    paint(2);
    // Releasing puts the arrow back among the marks at rest, which takes one render.
    EXPECT_EQ(canvas->baseRenderCount(), 3);
    // The pointer went from (200, 150) to (300, 190), so the arrow moves by exactly (100, 40).
    EXPECT_EQ(model->selectedAnnotation(), arrow.translated(100, 40));

    // Drawing a new mark renders nothing until it is added.
    model->setTool(Tool::rectangle);
    mouse(QEvent::MouseButtonPress, {600, 100});
    for (int i = 1; i <= 20; ++i) {
        mouse(QEvent::MouseMove, {600.0 + i * 5, 100.0 + i * 4});
        paint(2);
    }
    EXPECT_EQ(canvas->baseRenderCount(), 3);
    mouse(QEvent::MouseButtonRelease, {700, 180});
    paint(2);
    EXPECT_EQ(canvas->baseRenderCount(), 4);
    // The first arrow, five rectangles and the one just drawn.
    EXPECT_EQ(model->doc().annotations.size(), 7u);

    // None of it prepared the screenshot again or drew the framing under the marks again.
    EXPECT_EQ(model->preparedImage(model->doc())->image.cacheKey(), preparedKey);
    EXPECT_EQ(canvas->underRenderCount(), 1);
}

// On screen a drag repaints only where its mark was and is, and the window then shows what a
// whole paint shows.
TEST_F(CanvasViewTest, ADragRepaintsOnlyWhereItsMarkWasAndIs)
{
    openScreenshot({900, 600}, 1);
    // The screen is compared with the widget below, so painting has to use the window's real
    // scale.
    canvas->setForcedBackingScale(std::nullopt);
    added(shape::Arrow{{100, 100}, {300, 200}});
    added(shape::Text{{500, 300}, QStringLiteral("Note"), false}, RGBA::white);
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    // Delivers the paints caused by showing the window, so they are not counted as part of a drag.
    QCoreApplication::processEvents();

    // Adds up the regions of all paint events that reach the canvas. Returning false lets each
    // event go on to the widget, which still has to paint.
    struct Painted : QObject {
        QRegion area;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                area += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } painted;
    canvas->installEventFilter(&painted);

    const auto drag = [&](Tool tool, Point from, Point to) {
        model->setTool(tool);
        mouse(QEvent::MouseButtonPress, from);
        QCoreApplication::processEvents();
        // Forgets what the press repainted; only the moves are measured.
        painted.area = {};
        for (int i = 1; i <= 10; ++i) {
            mouse(QEvent::MouseMove,
                  {from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
            // Repaint requests are merged until events are processed, so each step is delivered
            // separately, as in a real drag.
            QCoreApplication::processEvents();
        }
        EXPECT_FALSE(painted.area.isEmpty());
        // The bound covers the union of all ten steps, so a single full repaint on the way is
        // enough to fail it.
        EXPECT_LT(painted.area.boundingRect().width(), canvas->width() * 3 / 4);
        // Taken before the release, while the window still holds the result of partial repaints.
        // Anything left behind at an old position shows up as a difference from the whole paint.
        const QImage shown = canvas->screen()->grabWindow(canvas->winId()).toImage();
        const QImage whole = canvas->grab().toImage();
        EXPECT_EQ(largestDifference(shown, whole), 0);
        mouse(QEvent::MouseButtonRelease, to);
        QCoreApplication::processEvents();
    };
    drag(Tool::select, {200, 150}, {320, 260}); // a move
    drag(Tool::arrow, {600, 100}, {700, 160});  // a new arrow
    drag(Tool::highlighter, {100, 400}, {300, 420});
    drag(Tool::select, {510, 310}, {540, 250}); // a plain label and its halo
    canvas->removeEventFilter(&painted);
}

TEST_F(CanvasViewTest, OutlinesTheSelectionInTheAccentColourOutsideCropAndTextEditing)
{
    open(400, 300);
    canvas->resize(500, 400);
    QPalette palette = canvas->palette();
    // Both colour groups are set because the test's window may or may not be active, and the
    // outline could be drawn with either.
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 255, 0));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 255, 0));
    canvas->setPalette(palette);
    const Annotation box = added(shape::Rectangle{{100, 100, 80, 60}});
    // Outside the label field, whose border is in the accent colour too.
    const auto greenPixels = [&] {
        const QImage image = paint();
        const InlineTextField* open = canvas->textField();
        // Without an open field this is an empty rectangle that contains no pixel, so the whole
        // image is counted. The field's geometry is in points, so the comparison relies on
        // painting at one pixel a point.
        const QRect field = open ? open->geometry() : QRect();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += !field.contains(x, y) && c.green() > 200 && c.red() < 60 && c.blue() < 60;
            }
        return count;
    };
    // Shows that the box and background hold no matching green themselves, so later counts come
    // from the outline.
    EXPECT_EQ(greenPixels(), 0);
    model->setSelection(box.id);
    EXPECT_GT(greenPixels(), 100);
    canvas->startTextField({std::nullopt, {20, 20}, true, StrokeSize::small, red}, QString());
    EXPECT_EQ(greenPixels(), 0);
    canvas->cancelTextEditing();
    model->setSelection(box.id);
    EXPECT_GT(greenPixels(), 100);
    model->setTool(Tool::crop);
    // Selected again after the change of tool, so that the zero below is due to the crop tool and
    // not to an empty selection.
    model->setSelection(box.id);
    EXPECT_EQ(greenPixels(), 0);
}

TEST_F(CanvasViewTest, OutlinesRedactionsOnlyForTheToolsThatWorkOnThem)
{
    // A black background without framing keeps the surroundings dark, so a light outline stands
    // out.
    open(400, 300, 1, test::style(background::Solid{RGBA::black}, 0, 0, 0, 0));
    canvas->resize(500, 400);
    model->add(
        Annotation{newIdentifier(), shape::Redact{{100, 100, 80, 60}}, red, StrokeSize::medium});
    // The lightest pixel along the middle of the top edge, over a stretch that holds a dash.
    const auto edgeLightness = [&](Tool tool) {
        model->setTool(tool);
        const QImage image = paint();
        // The middle of the top edge: x = 100 + 80 / 2 = 140, y = 100.
        const QPoint edge = canvas->viewPoint(Point(140, 100)).toPoint();
        int lightest = 0;
        // Scans eleven pixels, since a single one could fall into a gap between dashes.
        for (int dx = -5; dx <= 5; ++dx)
            lightest = std::max(lightest, image.pixelColor(edge + QPoint(dx, 0)).lightness());
        return lightest;
    };
    // The arrow tool draws no redaction outline, so this is the lightness the other two tools must
    // clearly exceed.
    const int without = edgeLightness(Tool::arrow);
    EXPECT_GT(edgeLightness(Tool::select), without + 40);
    EXPECT_GT(edgeLightness(Tool::redact), without + 40);
}

TEST_F(CanvasViewTest, SetsTheCursorOfEachToolAndNamesItselfForScreenReaders)
{
    open(400, 300);
    for (const Tool tool : allTools) {
        model->setTool(tool);
        const Qt::CursorShape expected = tool == Tool::select ? Qt::ArrowCursor
                                         : tool == Tool::text ? Qt::IBeamCursor
                                                              : Qt::CrossCursor;
        EXPECT_EQ(canvas->cursor().shape(), expected) << toString(tool).toStdString();
    }
    EXPECT_EQ(canvas->accessibleName(), QStringLiteral("Screenshot preview"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(canvas.get());
    // The interface is used right below, so the test must stop if there is none.
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Graphic);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Screenshot preview"));
}

TEST_F(CanvasViewTest, HandlesItsKeysButNeverThoseOfTheMenus)
{
    open(400, 300);
    const Annotation box = added(shape::Rectangle{{100, 100, 80, 60}});
    model->setSelection(box.id);
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
    // Returning false leaves the key to others, here the menu's undo shortcut. The event carries
    // text as well, which must not be taken for a tool's letter.
    EXPECT_FALSE(canvas->handleKey(&undo));
    QKeyEvent commandDelete(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier);
    // Backspace with a modifier must not delete the mark; the move below works only if the box is
    // still there and selected.
    EXPECT_FALSE(canvas->handleKey(&commandDelete));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_TRUE(canvas->handleKey(&right));
    // Shift with an arrow key moves the selection by 10 document points, from x = 100 to 110.
    EXPECT_EQ(model->selectedAnnotation(), box.translated(10, 0));
    QKeyEvent r(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, QStringLiteral("r"));
    // Sent as an event and not passed to handleKey, so the widget's own key handling is covered
    // too.
    QCoreApplication::sendEvent(canvas.get(), &r); // as the focused widget gets it
    EXPECT_EQ(model->tool(), Tool::rectangle);
}

// --- Pictures to look at (OMREL_WRITE_PICTURES)

TEST_F(CanvasViewTest, PaintsEveryLayerAtOneAndTwoPixelsAPoint)
{
    for (const double backing : {1.0, 2.0}) {
        SCOPED_TRACE(backing);
        openScreenshot({1000, 660}, backing);
        const Annotation arrow = added(shape::Arrow{{420, 300}, {620, 420}});
        added(shape::Rectangle{{380, 60, 300, 90}}, AnnotationPalette::colors()[2]);
        added(shape::Text{{900, 500}, QStringLiteral("Release notes"), true}, blue);
        added(shape::Step{{300, 500}, 1});
        model->add(Annotation{newIdentifier(), shape::Redact{{20, 60, 150, 40}, RedactStyle::blur},
                              red, StrokeSize::medium});
        const QString suffix = backing == 1 ? QStringLiteral("1x") : QStringLiteral("2x");

        // A selected arrow being moved, over the redaction outline of the select tool.
        model->setTool(Tool::select);
        // Again the arrow's midpoint, (420 + 620) / 2 and (300 + 420) / 2. Moving to (560, 330)
        // shifts it by (40, −30), so its start goes from (420, 300) to (460, 270).
        mouse(QEvent::MouseButtonPress, {520, 360});
        mouse(QEvent::MouseMove, {560, 330});
        const QImage moving = paint(backing);
        omrel::testing::writePicture(QStringLiteral("canvas-move-") + suffix, moving);
        mouse(QEvent::MouseButtonRelease, {560, 330});
        const auto moved = std::get<shape::Arrow>(model->selectedAnnotation()->shape);
        EXPECT_NEAR(moved.from.x, 460, 1e-9);
        EXPECT_NEAR(moved.from.y, 270, 1e-9);
        Q_UNUSED(arrow);

        // A live arrow being drawn.
        model->setTool(Tool::arrow);
        mouse(QEvent::MouseButtonPress, {1100, 200});
        mouse(QEvent::MouseMove, {1250, 120});
        omrel::testing::writePicture(QStringLiteral("canvas-draw-") + suffix, paint(backing));
        mouse(QEvent::MouseButtonRelease, {1250, 120});

        // The label field open on the filled label.
        model->setTool(Tool::text);
        mouse(QEvent::MouseButtonPress, {950, 510});
        // The text field is null when no label is being edited, so this has to hold before keys
        // are sent to it.
        ASSERT_TRUE(canvas->isEditingText());
        QTest::keyClicks(canvas->textField(), QStringLiteral(" 2.0"));
        omrel::testing::writePicture(QStringLiteral("canvas-text-") + suffix, paint(backing));
        canvas->commitTextEditing();

        // The crop overlay with a pending crop, and with none.
        model->setTool(Tool::crop);
        // Painted before the drag below, while no crop is pending and the hint is shown.
        omrel::testing::writePicture(QStringLiteral("canvas-crop-hint-") + suffix, paint(backing));
        mouse(QEvent::MouseButtonPress, {300, 100});
        mouse(QEvent::MouseMove, {1100, 640});
        mouse(QEvent::MouseButtonRelease, {1100, 640});
        const QImage cropping = paint(backing);
        omrel::testing::writePicture(QStringLiteral("canvas-crop-") + suffix, cropping);
        // Outside the crop the picture is dimmed, inside it is not.
        const CanvasView::Geometry g = canvas->canvasGeometry();
        // The drag spans x 300 to 1100 and y 100 to 640, so (100, 800) lies outside and (700, 300)
        // inside. View points are multiplied by the backing scale to address pixels of the painted
        // image.
        const QPointF outside = g.viewPoint(Point(100, 800)) * backing;
        const QPointF inside = g.viewPoint(Point(700, 300)) * backing;
        EXPECT_LT(cropping.pixelColor(outside.toPoint()).lightness(), 130);
        EXPECT_GT(cropping.pixelColor(inside.toPoint()).lightness(), 200);

        // Transparent: the checkerboard.
        model->cancelCrop();
        model->setBackground(background::Transparent{});
        omrel::testing::writePicture(QStringLiteral("canvas-transparent-") + suffix,
                                     paint(backing));
    }
}

} // namespace
