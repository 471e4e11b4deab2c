// Lays out the whole editor view around a stand-in canvas, checks the measurements and the
// status pill, and renders it for a person to look at (OMREL_WRITE_PICTURES).
#include "app/editor/editor_sidebar.hpp"
#include "app/editor/editor_toolbar.hpp"
#include "app/editor/editor_view.hpp"
#include "app/editor/editor_window.hpp"
#include "app/editor/export_section.hpp"
#include "app/editor/toolbar_controls.hpp"
#include "app/widgets/popover.hpp"
#include "app/widgets/pull_down.hpp"
#include "app/widgets/push_button.hpp"
#include "app/widgets/segmented_picker.hpp"
#include "app/widgets/status_pill.hpp"

#include "editor_view_fixture.hpp"
#include "pictures.hpp"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace omrel;

namespace {

// Stands in for the canvas: the framed export, fitted with the canvas's margin of 28.
class PlaceholderCanvas final : public QWidget {
public:
    explicit PlaceholderCanvas(std::shared_ptr<EditorModel> model) : model_(std::move(model)) {}
    int updates = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Counted before the early return, so a paint with no export image counts as well.
        ++updates;
        const auto image = model_->exportImage();
        if (!image)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // 56 is the margin of 28 on both sides. In an area of 923 × 747 the room is 867 × 691; an
        // 800 × 500 image would grow to about 867 × 542 and start 28 from the left and about 103
        // from the top.
        const QSizeF room = QSizeF(size()) - QSizeF(56, 56);
        const QSizeF fitted = QSizeF(image->size()).scaled(room, Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                   fitted),
            *image);
    }

private:
    std::shared_ptr<EditorModel> model_;
};

// color is an index into the palette and has to be a valid one, as it is not checked here. Each
// call makes a new identifier, so equal shapes stay separate marks.
Annotation mark(Annotation::Shape shape, int color = 0, StrokeSize size = StrokeSize::medium)
{
    return Annotation{newIdentifier(), std::move(shape), AnnotationPalette::colors()[color], size};
}

class EditorViewTest : public test::EditorViewFixture {
protected:
    // The editor as a user sees it after a few marks.
    std::shared_ptr<EditorModel> annotatedEditor(AppModel& owner)
    {
        // The order of the additions matters: tests reach the redaction as annotations[3] and the
        // text label as annotations[4]. At two pixels a point the image is 700 × 440 points.
        auto model = makeEditor(&owner, test::syntheticScreenshot(1400, 880));
        model->add(mark(shape::Arrow{Point{420, 330}, Point{320, 250}}));
        model->add(mark(shape::Rectangle{Rect(370, 190, 230, 90)}, 4));
        model->add(mark(shape::Step{Point{200, 110}, 1}, 0, StrokeSize::large));
        model->add(mark(shape::Redact{Rect(20, 60, 120, 30), RedactStyle::pixelate}));
        model->add(mark(shape::Text{Point{460, 330}, QStringLiteral("New!"), true}, 5));
        return model;
    }

    static QImage render(QWidget& widget, double ratio)
    {
        // The image holds ratio times as many pixels each way, and the device pixel ratio, set
        // before rendering, lets the widget still draw in its own units: 1180 × 760 at 2 gives
        // 2360 × 1520 pixels. The fill is needed because a new QImage starts with undefined
        // contents.
        QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        widget.render(&image);
        return image;
    }
};

TEST_F(EditorViewTest, LaysOutToolbarCanvasAndSidebarWithOnePixelDividers)
{
    const auto model = makeEditor();
    // Created without a parent; the view puts it into its canvas area, as checked below, and the
    // widget tree then deletes it.
    auto* canvas = new PlaceholderCanvas(model);
    EditorView view(model, canvas);
    view.resize(1200, 800);
    view.show();

    // Across, 923 for the toolbar, 1 for the divider and 276 for the sidebar make 1200. Down, 52
    // for the toolbar, 1 for the divider and 747 for the canvas make 800.
    EXPECT_EQ(view.toolbar()->geometry(), QRect(0, 0, 1200 - 277, 52));
    EXPECT_EQ(view.canvasArea()->geometry(), QRect(0, 53, 1200 - 277, 800 - 53));
    EXPECT_EQ(view.sidebar()->geometry(), QRect(1200 - 276, 0, 276, 800));
    EXPECT_EQ(canvas->parentWidget(), view.canvasArea());
    EXPECT_EQ(canvas->geometry(), view.canvasArea()->rect());
    // The export section stays below the scrolling sections.
    EXPECT_GT(view.sidebar()->exportSection()->y(), view.sidebar()->scrollArea()->y());

    // Every model change asks the canvas to draw again.
    QCoreApplication::processEvents();
    // Taken after the first paints have been delivered, so a later increase comes from the model
    // change. The comparison is "greater", since Qt may merge or repeat paints.
    const int before = canvas->updates;
    model->setSizePreset(SizePreset::square);
    QCoreApplication::processEvents();
    EXPECT_GT(canvas->updates, before);
}

TEST_F(EditorViewTest, StatusPillShowsAtTheBottomCentreWhileThereIsAStatus)
{
    const auto model = makeEditor();
    EditorView view(model, new QWidget);
    view.resize(1200, 800);
    view.show();
    StatusPill* pill = view.statusPill();
    EXPECT_FALSE(pill->isVisible());

    model->show(QStringLiteral("Could not copy the image."), true);
    EXPECT_TRUE(pill->isVisible());
    EXPECT_TRUE(pill->isError());
    EXPECT_EQ(pill->text(), QStringLiteral("Could not copy the image."));
    // The widget is larger than the capsule it draws, because it leaves room for the shadow, so
    // the capsule is moved by the widget's position to compare it with the area.
    const QRect capsule = pill->capsuleRect().translated(pill->pos());
    const QRect area = view.canvasArea()->rect();
    // QRect::bottom() is the last row inside the rectangle; adding 1 gives the real edge on both
    // sides of the subtraction.
    EXPECT_EQ(area.bottom() + 1 - (capsule.bottom() + 1), CanvasArea::pillSpace);
    // Centres are whole numbers, so an odd difference in width can put them one pixel apart.
    EXPECT_LE(std::abs(capsule.center().x() - area.center().x()), 1);

    model->show(QStringLiteral("Copied to the clipboard."), false);
    EXPECT_FALSE(pill->isError());
    view.resize(900, 700); // the pill follows the area
    // Measured here from the widget's bottom edge, which lies shadowMargin below the capsule's, so
    // the expected gap is smaller by that margin.
    EXPECT_EQ(view.canvasArea()->rect().bottom() - pill->geometry().bottom(),
              CanvasArea::pillSpace - StatusPill::shadowMargin);

    // The model clears its status after three seconds; the pill then fades away.
    QTRY_VERIFY_WITH_TIMEOUT(!pill->isVisible(), 5000);
    EXPECT_FALSE(model->status());
}

TEST_F(EditorViewTest, RendersInEnglishAndDutchAtOneAndTwoTimes)
{
    const auto dutch = makeApp(AppLanguage::nl);
    for (AppModel* owner : {app.get(), dutch.get()}) {
        const QString language = toString(owner->strings().language);
        const auto model = annotatedEditor(*owner);
        EditorView view(model, new PlaceholderCanvas(model));
        view.resize(1180, 760);
        view.show();
        model->setSelection(model->doc().annotations[3].id); // the redaction
        model->show(owner->strings()[S::copied], false);
        // Waits until the pill has faded in, so the pictures show it at full strength.
        QTRY_COMPARE(view.statusPill()->opacity(), 1.0);

        for (double ratio : {1.0, 2.0}) {
            const QImage image = render(view, ratio);
            EXPECT_EQ(image.size(), QSize(1180, 760) * ratio);
            omrel::testing::writePicture(QStringLiteral("editor-%1-%2x").arg(language).arg(ratio),
                                         image);
        }

        // The crop controls, and the toolbar with a text label's style picker.
        model->setTool(Tool::crop);
        // A crop in the document brings up the Reset control, so the picture has the fullest set
        // of crop controls.
        model->edit([](OmrelDocument& d) { d.crop = Rect(10, 10, 600, 400); });
        omrel::testing::writePicture(QStringLiteral("toolbar-crop-%1").arg(language),
                                     render(*view.toolbar(), 2));
        model->setTool(Tool::text);
        omrel::testing::writePicture(QStringLiteral("toolbar-text-%1").arg(language),
                                     render(*view.toolbar(), 2));

        // The palette, open.
        ColorButton* colors = view.toolbar()->colorButton();
        QTest::mouseClick(colors, Qt::LeftButton);
        ASSERT_TRUE(colors->isOpen());
        omrel::testing::writePicture(QStringLiteral("palette-%1").arg(language),
                                     render(*colors->popover(), 2));
        // Closed again before the view is resized and the next language builds its own editor.
        colors->popover()->dismiss();

        // A short window: the sections scroll, the export section stays.
        view.resize(1000, 560);
        // Lets the layout settle, since the scroll bar appears as a result of it.
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.sidebar()->scrollArea()->verticalScrollBar()->isVisible());
        omrel::testing::writePicture(QStringLiteral("sidebar-short-%1").arg(language),
                                     render(*view.sidebar(), 2));
    }
}

// The texts a widget shows, when it is one that shows text in a line of its own width.
std::optional<QString> shownText(const QWidget& widget)
{
    if (const auto* button = qobject_cast<const PushButton*>(&widget))
        return button->text();
    if (const auto* menu = qobject_cast<const PullDown*>(&widget))
        return menu->text();
    if (const auto* picker = qobject_cast<const SegmentedPicker*>(&widget))
        return picker->segments().join(u'|');
    // Labels that wrap are left out: they can be narrower than their size hint and still show all
    // their text on more lines.
    if (const auto* label = qobject_cast<const QLabel*>(&widget); label && !label->wordWrap())
        return label->text();
    return std::nullopt;
}

// Each text widget that shows in `root` narrower than its text needs, as "text (needs, has)".
QStringList cutTexts(const QWidget& root)
{
    QStringList cut;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        const auto text = shownText(*widget);
        // isVisibleTo ignores whether the window itself is on screen and skips widgets hidden
        // within it, such as the controls of another tool, whose stale widths mean nothing.
        if (!text || !widget->isVisibleTo(root.window()))
            continue;
        // A width equal to the hint is enough. Height is not looked at, so text cut off at the
        // bottom would go unnoticed here.
        if (widget->width() < widget->sizeHint().width())
            cut << QStringLiteral("%1 (%2, %3)")
                       .arg(*text)
                       .arg(widget->sizeHint().width())
                       .arg(widget->width());
    }
    return cut;
}

TEST_F(EditorViewTest, EveryTextFitsAtTheSmallestWindowInBothLanguages)
{
    const auto dutch = makeApp(AppLanguage::nl);
    for (AppModel* owner : {app.get(), dutch.get()}) {
        const QString language = toString(owner->strings().language);
        SCOPED_TRACE(language.toStdString());
        const auto model = annotatedEditor(*owner);
        // The ids are kept because the selections below are made by id; the indices follow the
        // order in which annotatedEditor adds its marks.
        const QUuid redaction = model->doc().annotations[3].id;
        const QUuid label = model->doc().annotations[4].id;
        EditorWindowController editor(model);
        EditorWindow& window = editor.window();
        EditorView& view = editor.view();
        window.show();
        window.resize(1, 1); // as small as it goes
        QCoreApplication::processEvents();
        ASSERT_EQ(view.width(), view.minimumWidth());
        ASSERT_EQ(view.height(), EditorWindowController::minimumContentSize.height());
        // The declared minimum width is demanded for English alone. Dutch texts may need a wider
        // window, so there the width is compared just with the view's own minimum.
        if (owner == app.get()) {
            EXPECT_EQ(view.width(), EditorWindowController::minimumContentSize.width());
        }

        // Events are processed first, so the layout has caught up with the model change. The
        // toolbar's own width is checked besides its texts, because icon buttons could be squeezed
        // without any text being cut.
        const auto check = [&](const std::string& state) {
            QCoreApplication::processEvents();
            EXPECT_GE(view.toolbar()->width(), view.toolbar()->minimumSizeHint().width()) << state;
            EXPECT_EQ(cutTexts(*view.toolbar()), QStringList()) << state;
            EXPECT_EQ(cutTexts(*view.sidebar()), QStringList()) << state;
        };
        // Goes through each tool with no selection, with the redaction and with the text label,
        // because both tool and selection decide which controls share the row.
        for (const Tool tool : allTools) {
            for (const std::optional<QUuid>& selected :
                 {std::optional<QUuid>(), std::optional(redaction), std::optional(label)}) {
                model->setTool(tool);
                model->setSelection(selected);
                check(toString(tool).toStdString() + (selected ? " with a selection" : ""));
            }
        }
        // The crop tool on a cropped image adds "Reset Crop".
        model->edit([](OmrelDocument& doc) { doc.crop = Rect(10, 10, 600, 400); });
        model->setTool(Tool::crop);
        // Without Reset Crop in the row the check below would pass without having tested the
        // crowded case, so the test stops here.
        ASSERT_TRUE(view.toolbar()->composition().resetCropShown);
        check("crop, cropped");
        for (double ratio : {1.0, 2.0})
            omrel::testing::writePicture(
                QStringLiteral("editor-smallest-crop-%1-%2x").arg(language).arg(ratio),
                render(view, ratio));
        model->setTool(Tool::redact);
        for (double ratio : {1.0, 2.0})
            omrel::testing::writePicture(
                QStringLiteral("editor-smallest-redact-%1-%2x").arg(language).arg(ratio),
                render(view, ratio));
        // The crop and the redact tool stay in place while the preset changes, so the sidebar's
        // texts are checked for each size.
        for (const SizePreset preset : allSizePresets) {
            model->setSizePreset(preset);
            check("size " + toString(preset).toStdString());
        }
    }
}

} // namespace
