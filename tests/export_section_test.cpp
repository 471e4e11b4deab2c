/*
 * Drives the export controls of one editor with real mouse events and checks what arrives at the
 * other end: the stored settings, the clipboard, the save request and the files that a drag
 * offers. The fixture supplies recording services, and a runner set on the tile takes the place of
 * the system's drag loop, so a test can look into the drag while it exists. A test that swaps a
 * service does so before it calls makeEditor(), since the editor is built with what the fixture
 * holds at that moment.
 */
#include "app/editor/drag_out_tile.hpp"
#include "app/editor/export_section.hpp"
#include "app/widgets/push_button.hpp"
#include "app/widgets/segmented_picker.hpp"

#include "editor_view_fixture.hpp"

#include <QAccessible>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace omrel;

namespace {

// Members are built in the order they stand: the model, the window, then the section, which needs
// both. The window is the section's parent and deletes it, so the raw pointer must not be deleted
// here.
class ExportSectionTest : public test::EditorViewFixture {
protected:
    // Runs while the test object is being constructed, so before SetUp().
    std::shared_ptr<EditorModel> model = makeEditor();
    QWidget window;
    ExportSection* section = new ExportSection(model, &window);

    void SetUp() override
    {
        // The window has no layout set here, so the section gets its size by hand. The mouse
        // positions used below follow from that geometry.
        section->resize(276, section->sizeHint().height());
        window.show();
    }

    // Aims at the middle of the rectangle the picker itself reports, so a test passes through the
    // picker's hit testing instead of calling a setter.
    void click(SegmentedPicker* picker, int segment)
    {
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(segment).center());
    }

    // Presses on the tile and moves far enough to start a drag.
    void dragTile(DragOutTile* tile, int moves = 1)
    {
        // One move takes the pointer from x = 20 to 35, and 15 pixels is more than Qt's default
        // start distance of 10. Three moves go on to 50 and 65 within the same press, which lets a
        // test see whether a second drag starts.
        QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(20, 20));
        for (int i = 1; i <= moves; ++i)
            QTest::mouseMove(tile, QPoint(20 + 15 * i, 20));
        QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(20 + 15 * moves, 20));
    }
};

TEST_F(ExportSectionTest, PickersWriteTheSettingsThatEveryEditorShows)
{
    // Nobody clicks in this second section: when its pickers change, the change has come through
    // the settings that both editors share.
    const auto other = makeEditor();
    ExportSection otherSection(other);
    const QString settingsFile = store.settingsFile();

    click(section->formatPicker(), 0); // already PNG: nothing written
    // A write would have created the file, so its absence shows that clicking the current choice
    // stores nothing.
    EXPECT_FALSE(QFileInfo::exists(settingsFile));

    click(section->formatPicker(), 1);
    EXPECT_EQ(app->settings().exportFormat, ExportFormat::jpeg);
    EXPECT_EQ(store.loadSettings().exportFormat, ExportFormat::jpeg);
    EXPECT_EQ(otherSection.formatPicker()->current(), 1);

    // Widescreen has fixed pixels, so the text can be written out: 1920 × 1080 at factor 1, and
    // both sides doubled to 3840 × 2160 at factor 2.
    model->setSizePreset(SizePreset::widescreen);
    click(section->scalePicker(), 0);
    EXPECT_EQ(app->settings().exportScale, ExportScale::x1);
    EXPECT_EQ(section->pixelCount()->text(), QStringLiteral("1920 × 1080 pixels"));
    click(section->scalePicker(), 1);
    EXPECT_EQ(app->settings().exportScale, ExportScale::x2);
    EXPECT_EQ(section->pixelCount()->text(), QStringLiteral("3840 × 2160 pixels"));
    EXPECT_EQ(otherSection.scalePicker()->current(), 1);

    model->setSizePreset(SizePreset::free);
    // The free size follows the picture and can be fractional, so the expected text comes from the
    // model, with each side rounded to a whole pixel.
    const QSizeF free = model->outputPixelSize();
    EXPECT_EQ(section->pixelCount()->text(), QStringLiteral("%1 × %2 pixels")
                                                 .arg(std::llround(free.width()))
                                                 .arg(std::llround(free.height())));
}

TEST_F(ExportSectionTest, CopyAndSaveGoThroughTheEditorOnItsOwnWindow)
{
    // JPEG tells the two paths apart: the clipboard must still hold a PNG, while the save request
    // has to carry the chosen format.
    app->update([](AppSettings& s) { s.exportFormat = ExportFormat::jpeg; });
    EXPECT_EQ(section->copyButton()->toolTip(), QStringLiteral("Ctrl+C"));
    EXPECT_EQ(section->saveButton()->toolTip(), QStringLiteral("Ctrl+S"));

    QTest::mouseClick(section->copyButton(), Qt::LeftButton);
    ASSERT_EQ(clipboard->sets, 1);
    EXPECT_TRUE(clipboard->held->hasFormat(QStringLiteral("image/png")));
    EXPECT_EQ(model->status(), QStringLiteral("Copied to the clipboard."));

    // Another window being active does not matter: the dialog belongs to this editor.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QTest::mouseClick(section->saveButton(), Qt::LeftButton);
    ASSERT_EQ(saveDialog->windows.size(), 1u);
    EXPECT_EQ(saveDialog->windows[0], &window);
    EXPECT_EQ(saveDialog->requests[0].format, ExportFormat::jpeg);
}

TEST_F(ExportSectionTest, ADragWritesTheExportAndOffersItToCopy)
{
    app->update([](AppSettings& s) { s.exportFormat = ExportFormat::jpeg; });
    DragOutTile* tile = section->dragTile();
    std::vector<QList<QUrl>> urls;
    std::vector<Qt::DropActions> actions;
    std::vector<QSize> previews;
    // Called in place of QDrag's blocking loop. The URLs, actions and preview size are copied out
    // here because the drag is handed over just for the length of the call.
    tile->setDragRunner([&](QDrag& drag, Qt::DropActions offered) {
        urls.push_back(drag.mimeData()->urls());
        actions.push_back(offered);
        previews.push_back(drag.pixmap().deviceIndependentSize().toSize());
        return Qt::CopyAction;
    });
    dragTile(tile, 3);
    dragTile(tile);
    ASSERT_EQ(urls.size(), 2u); // one drag per press, however far it moves
    ASSERT_EQ(urls[0].size(), 1);
    const QFileInfo first(urls[0][0].toLocalFile());
    const QFileInfo second(urls[1][0].toLocalFile());
    EXPECT_TRUE(first.isFile());
    EXPECT_TRUE(first.fileName().endsWith(QStringLiteral(".jpg")));
    // Same name, different folder: a second drag cannot overwrite the file of the first, which its
    // receiver may still be reading.
    EXPECT_EQ(first.fileName(), second.fileName());
    EXPECT_NE(first.absolutePath(), second.absolutePath());
    EXPECT_TRUE(first.absolutePath().contains(QStringLiteral("/Drag-")));
    // With copying as the sole action on offer, a receiver is not invited to move the file away.
    EXPECT_EQ(actions[0], Qt::CopyAction);
    // The export is wider than tall: the preview is 180 wide.
    EXPECT_EQ(previews[0].width(), DragOutTile::previewSide);
    EXPECT_LT(previews[0].height(), DragOutTile::previewSide);
}

TEST_F(ExportSectionTest, AFailedExportStartsNoDragAndIsNotRetriedDuringThePress)
{
    // Has to be in place before makeEditor() below, so that the new editor exports into this
    // folder, which counts how often it is asked.
    temporaryFolder = std::make_shared<test::CountingTemporaryFolder>(
        temp.path() + QStringLiteral("/Omrel"), false);
    const auto failing = makeEditor();
    DragOutTile tile(failing);
    tile.resize(240, 40);
    tile.show();
    int drags = 0;
    tile.setDragRunner([&](QDrag&, Qt::DropActions) {
        ++drags;
        return Qt::IgnoreAction;
    });
    // Five moves in one press ask for a folder once: the failure is remembered until the button is
    // released. Without that, each further mouse move would start a whole export again. A new
    // press may try once more, which brings the count to 2.
    dragTile(&tile, 5);
    EXPECT_EQ(temporaryFolder->folders, 1);
    EXPECT_EQ(drags, 0);
    EXPECT_FALSE(failing->status()); // nothing is shown
    dragTile(&tile, 2);
    EXPECT_EQ(temporaryFolder->folders, 2);
}

TEST_F(ExportSectionTest, OurOwnWindowsRefuseTheDrag)
{
    // A window of ours that takes any drop.
    class Receiver final : public QWidget {
    public:
        bool offered = false;

    protected:
        void dragEnterEvent(QDragEnterEvent* event) override
        {
            // Accepts whatever gets this far, so a refusal must happen before the event is
            // delivered to this handler.
            offered = true;
            event->acceptProposedAction();
        }
    };
    Receiver receiver;
    receiver.setAcceptDrops(true);
    receiver.show();
    DragOutTile* tile = section->dragTile();
    // Starts as true, so the test also fails when the runner is never called.
    bool accepted = true;
    tile->setDragRunner([&](QDrag& drag, Qt::DropActions) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, drag.mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(&receiver, &enter);
        accepted = enter.isAccepted();
        return Qt::IgnoreAction;
    });
    dragTile(tile);
    EXPECT_FALSE(receiver.offered);
    EXPECT_FALSE(accepted);
}

TEST_F(ExportSectionTest, PreviewsFitTheSquareWithoutGrowingWithTheExport)
{
    // The square is 180 points a side, so at ratio 2 it is 360 pixels and 2000 × 1000 becomes 360
    // × 180. At 180 high, 100 × 100000 would be 0.18 wide and is held at 1. A small picture is
    // scaled up, and one with an empty side gives an invalid size.
    const struct {
        QSize image;
        double ratio;
        QSize expected;
    } cases[] = {{{2000, 1000}, 1, {180, 90}}, {{1000, 2000}, 1, {90, 180}},
                 {{100, 100000}, 1, {1, 180}}, {{2000, 1000}, 2, {360, 180}},
                 {{90, 45}, 1, {180, 90}},     {{0, 10}, 1, {}}};
    for (const auto& c : cases)
        EXPECT_EQ(DragOutTile::previewSize(c.image, c.ratio), c.expected)
            << c.image.width() << "x" << c.image.height();

    // A tall file is read back small.
    const QString tall = temp.filePath(QStringLiteral("tall.png"));
    // 8000 high shrinks to 180, a factor of 0.0225, and 40 × 0.0225 = 0.9 becomes a width of 1.
    QImage image(40, 8000, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(tall));
    const QImage preview = DragOutTile::preview(tall, 1);
    EXPECT_EQ(preview.size(), QSize(1, 180));
    EXPECT_TRUE(DragOutTile::preview(temp.filePath(QStringLiteral("missing.png")), 1).isNull());
}

TEST_F(ExportSectionTest, ScreenReadersHearTheTileAsANamedButton)
{
    // Qt keeps the interface in its own cache and owns it, so the test does not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(section->dragTile());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Drag the finished image"));
    EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Drag into any app"));
}

TEST_F(ExportSectionTest, HoverTintsTheTileAndShowsTheOpenHand)
{
    DragOutTile* tile = section->dragTile();
    EXPECT_EQ(tile->toolTip(), QStringLiteral("Drag into any app"));
    EXPECT_EQ(tile->accessibleName(), QStringLiteral("Drag the finished image"));
    // Enter and leave are sent straight to the tile, so the result does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), tile->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(tile, &enter);
    EXPECT_TRUE(tile->isHovering());
    EXPECT_EQ(tile->cursor().shape(), Qt::OpenHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tile, &leave);
    EXPECT_FALSE(tile->isHovering());
    EXPECT_EQ(tile->cursor().shape(), Qt::ArrowCursor);
}

} // namespace
