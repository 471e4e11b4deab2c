/*
 * Tests the editor by operating a real window off-screen and reports a line for each check. run()
 * builds the app, model and window around the sample screenshot, with their files in a scratch
 * folder, and lets the window settle; Checks then sends mouse and key events to the canvas, calls
 * the model directly where no gesture is needed, and compares the resulting document. The steps
 * work on one document and build on each other, so their order matters. A failed check is recorded
 * and the run goes on; the exit code is 0 only when none failed.
 */
#include "app/cli/self_test.hpp"

#include "app/cli/offscreen_window.hpp"
#include "app/cli/sample_screenshot.hpp"
#include "app/cli/scratch_folder.hpp"
#include "app/editor/canvas_view.hpp"
#include "app/editor/editor_model.hpp"
#include "app/editor/editor_services.hpp"
#include "app/editor/editor_view.hpp"
#include "app/editor/editor_window.hpp"
#include "app/shared/app_model.hpp"
#include "core/base/files.hpp"
#include "core/document/annotation.hpp"
#include "core/export/exporter.hpp"
#include "core/settings/store.hpp"
#include "platform/login_items.hpp"
#include "platform/temp_folder.hpp"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextEdit>

#include <cmath>
#include <cstdio>

namespace omrel::SelfTest {

namespace {

constexpr QSize contentSize{1300, 860};

// The arrow with that identifier; none when it is gone or no longer an arrow.
std::optional<shape::Arrow> arrowWithId(const OmrelDocument& doc, const QUuid& id)
{
    const auto index = doc.indexOf(id);
    if (!index)
        return std::nullopt;
    // Handed out as a copy, so the caller's arrow keeps its values when the document is edited
    // afterwards.
    if (const auto* arrow = std::get_if<shape::Arrow>(&doc.annotations[*index].shape))
        return *arrow;
    return std::nullopt;
}

// Dragged positions pass from image to view coordinates and back, so they are compared with a
// tolerance; a difference equal to it still counts as near.
bool near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

// The checks of one run against one editor window.
class Checks {
public:
    // Only references are kept: the controller, the stream and the key function have to outlive
    // this object.
    Checks(EditorWindowController& controller, QTextStream& out, const KeyPress& pressKey)
        : controller_(controller), model_(controller.model()), canvas_(controller.canvas()),
          out_(out), pressKey_(pressKey)
    {
    }

    void runAll();
    const QStringList& failures() const { return failures_; }

private:
    void check(bool condition, const QString& message);
    void fail(const QString& message);
    // A left-button drag between two points of the source image: down, six moves, up.
    void drag(Point from, Point to);
    void click(Point at);
    void mouse(QEvent::Type type, Point at);
    bool key(Qt::Key qtKey, const QString& text = {});
    size_t count() const { return model_.doc().annotations.size(); }

    void drawing();
    // Fills in the identifier that deleting() needs; it stays null when the document has no
    // annotations.
    void moving(QUuid& arrowId);
    void deleting(const QUuid& arrowId);
    void labelling();
    void cropping();
    void styling();
    void exporting();

    EditorWindowController& controller_;
    EditorModel& model_;
    CanvasView& canvas_;
    QTextStream& out_;
    const KeyPress& pressKey_;
    QStringList failures_;
};

void Checks::check(bool condition, const QString& message)
{
    if (!condition) {
        fail(message);
        return;
    }
    // Flushed line by line, so that the results so far are visible even if a later check crashes
    // the program.
    out_ << QStringLiteral("ok   ") << message << '\n' << Qt::flush;
}

// Also called directly when a check cannot be made at all. The collected messages decide the exit
// code in run().
void Checks::fail(const QString& message)
{
    out_ << QStringLiteral("FAIL ") << message << '\n' << Qt::flush;
    failures_ += message;
}

void Checks::mouse(QEvent::Type type, Point at)
{
    // Where the point is shown now: the framing may have changed since the last event.
    const QPointF local = canvas_.canvasGeometry().viewPoint(at);
    const QPointF scene = canvas_.mapTo(&controller_.window(), local);
    // Qt's convention: a move names no button as its cause but lists the left one as held, while a
    // release names the left button and no longer lists it. A move without the held button would
    // look like hovering.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::LeftButton;
    QMouseEvent event(type, local, scene, canvas_.mapToGlobal(local), button, held, Qt::NoModifier);
    // Sent straight to the canvas and handled before the call returns, so the model can be checked
    // right after without running the event loop.
    QCoreApplication::sendEvent(&canvas_, &event);
}

void Checks::drag(Point from, Point to)
{
    mouse(QEvent::MouseButtonPress, from);
    // The last move has t = 1 and so reaches the end point before the release. From (600, 120) to
    // (700, 160), the first move goes to about (616.7, 126.7).
    for (int i = 1; i <= 6; ++i) {
        const double t = i / 6.0;
        mouse(QEvent::MouseMove, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    mouse(QEvent::MouseButtonRelease, to);
}

void Checks::click(Point at)
{
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
}

// Uses the environment's key function when one is set, otherwise the canvas's own handler; the
// result says whether the key was handled. No key release is sent.
bool Checks::key(Qt::Key qtKey, const QString& text)
{
    QKeyEvent event(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
    return pressKey_ ? pressKey_(canvas_, &event) : canvas_.handleKey(&event);
}

void Checks::drawing()
{
    struct Stroke {
        Tool tool;
        Point from;
        Point to;
    };
    // The arrow comes first because moving() takes the document's first annotation for it. There
    // is a single step stroke, so the next step number must be 2 afterwards.
    const Stroke strokes[] = {
        {Tool::arrow, {600, 120}, {700, 160}},       {Tool::rectangle, {240, 200}, {500, 240}},
        {Tool::highlighter, {300, 300}, {420, 300}}, {Tool::redact, {290, 372}, {600, 395}},
        {Tool::step, {230, 340}, {232, 342}},
    };
    for (const Stroke& stroke : strokes) {
        model_.setTool(stroke.tool);
        const size_t before = count();
        drag(stroke.from, stroke.to);
        check(count() == before + 1,
              toString(stroke.tool) + QStringLiteral(" adds one annotation"));
    }
    check(model_.doc().nextStepNumber() == 2, QStringLiteral("step badge numbered 1"));
    // Key code 15, the R key.
    const bool handled = key(Qt::Key_R, QStringLiteral("r"));
    check(handled && model_.tool() == Tool::rectangle,
          QStringLiteral("R selects the rectangle tool"));
}

void Checks::moving(QUuid& arrowId)
{
    model_.setTool(Tool::select);
    if (!model_.doc().annotations.empty())
        arrowId = model_.doc().annotations.front().id;
    // Starts at (650, 140), the middle of the arrow drawn from (600, 120) to (700, 160), so that
    // the select tool grabs its line and not an end. The drag adds (30, 10), which puts the start
    // at (630, 130).
    drag({650, 140}, {680, 150});
    const std::optional<shape::Arrow> arrow = arrowWithId(model_.doc(), arrowId);
    if (!arrow)
        fail(QStringLiteral("arrow still there after move"));
    else
        check(near(arrow->from.x, 630, 1) && near(arrow->from.y, 130, 1),
              QStringLiteral("select tool moves the arrow"));
    check(model_.selection() == arrowId, QStringLiteral("moved arrow is selected"));
}

// Expects the arrow to be selected, as moving() leaves it. With five annotations the count goes to
// 4, back to 5 on undo and to 4 again on redo.
void Checks::deleting(const QUuid& arrowId)
{
    const size_t n = count();
    // Key code 51, Delete: the key Linux keyboards call Backspace.
    const bool handled = key(Qt::Key_Backspace);
    check(handled && count() == n - 1, QStringLiteral("Delete removes the selection"));
    model_.undo();
    check(count() == n, QStringLiteral("undo brings it back"));
    model_.redo();
    check(count() == n - 1, QStringLiteral("redo removes it again"));

    // Brings the arrow back for the nudge. It is selected explicitly, so this check does not
    // depend on what undo does to the selection. The start then goes from x 630 to 631.
    model_.undo();
    model_.setSelection(arrowId);
    key(Qt::Key_Right);
    if (const auto arrow = arrowWithId(model_.doc(), arrowId))
        check(near(arrow->from.x, 631, 0.01), QStringLiteral("arrow key nudges by one point"));
}

void Checks::labelling()
{
    model_.setTool(Tool::text);
    click({500, 60});
    // Only direct children are searched, so a text edit nested deeper in another widget is not
    // mistaken for the label's field. The text is set on the field instead of typed, and
    // committing turns it into an annotation.
    const QList<QTextEdit*> fields = canvas_.findChildren<QTextEdit*>(Qt::FindDirectChildrenOnly);
    check(!fields.isEmpty(), QStringLiteral("text tool opens a text field"));
    if (!fields.isEmpty())
        fields.front()->setPlainText(QStringLiteral("Hello"));
    canvas_.commitTextEditing();
    const auto& annotations = model_.doc().annotations;
    const bool labelled = std::any_of(annotations.begin(), annotations.end(), [](const auto& a) {
        const auto* text = std::get_if<shape::Text>(&a.shape);
        return text && text->string == u"Hello";
    });
    check(labelled, QStringLiteral("typed text becomes a label"));
}

void Checks::cropping()
{
    model_.setTool(Tool::crop);
    // Spans 650 by 380 points from (220, 40). The rectangle is only pending until Return; after
    // that the document's crop is compared exactly, without a tolerance.
    drag({220, 40}, {870, 420});
    check(model_.pendingCrop().has_value(), QStringLiteral("crop rectangle is drawn"));
    key(Qt::Key_Return);
    check(model_.doc().crop == Rect(220, 40, 650, 380), QStringLiteral("Return applies the crop"));
    check(model_.tool() == Tool::select, QStringLiteral("back to select after cropping"));
}

void Checks::styling()
{
    const Background sea = background::Preset{QStringLiteral("sea")};
    model_.setBackground(sea);
    check(model_.doc().style.background == sea, QStringLiteral("sea background is applied"));
    check(model_.app().settings().style.background == sea, QStringLiteral("style is remembered"));

    // Nine live edits take the padding from 0.1 to 0.9 between the begin and end calls, as a
    // slider would. One undo must return to the default padding; if every edit were its own step,
    // it would stop at 0.8.
    model_.beginContinuous();
    for (int k = 0; k < 9; ++k)
        model_.editLive([k](OmrelDocument& doc) { doc.style.padding = 0.1 + k * 0.1; });
    model_.endContinuous();
    // Read before the undo, which changes the value in the document.
    const double padding = model_.doc().style.padding;
    model_.undo();
    check(near(padding, 0.9, 1e-9) &&
              model_.doc().style.padding == BeautifyStyle::defaultStyle().padding,
          QStringLiteral("a slider drag undoes in one step"));
}

void Checks::exporting()
{
    const QSizeF size = model_.outputPixelSize();
    const std::optional<QImage> png = model_.exportImage(ExportFormat::png);
    // The shown size may be fractional, so it is rounded to whole pixels before comparing.
    check(png && png->width() == std::lround(size.width()) &&
              png->height() == std::lround(size.height()),
          QStringLiteral("export size matches the shown size"));

    const std::optional<QImage> jpeg = model_.exportImage(ExportFormat::jpeg);
    const double factor = model_.app().settings().exportScale == ExportScale::x2 ? 2 : 1;
    const std::optional<QByteArray> data =
        jpeg ? Exporter::encode(*jpeg, ExportFormat::jpeg, factor, Exporter::jpegQuality)
             : std::nullopt;
    // FF D8 is the marker that opens every JPEG stream. A missing image leaves the data empty and
    // fails this check too.
    check(data && data->startsWith("\xFF\xD8"), QStringLiteral("JPEG export"));

    const std::optional<QString> file = model_.temporaryExportFile();
    check(file && QFileInfo(*file).isFile(), QStringLiteral("drag-out file is written"));
    // Removes the folder around the file and not just the file, so an export has to keep having a
    // folder that holds nothing else of use.
    if (file)
        QDir(QFileInfo(*file).absolutePath()).removeRecursively();
}

// The order is fixed: moving() needs the arrow from drawing(), and deleting() needs the identifier
// and selection from moving(). Cropping comes after the gestures that rely on the uncropped
// picture.
void Checks::runAll()
{
    QUuid arrowId;
    drawing();
    moving(arrowId);
    deleting(arrowId);
    labelling();
    cropping();
    styling();
    exporting();
}

} // namespace

bool isRequested(const QStringList& arguments)
{
    // Matches a whole argument, case included, at any position, the program's path among them.
    return arguments.contains(switchName);
}

int run()
{
    QTextStream out(stdout);
    return run(out);
}

int run(QTextStream& out, const Environment& environment)
{
    // Without a widget application there is no window to test, and making one would abort.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 1;

    // Declared first and so destroyed last, after the window, model and app that use the folder.
    // The new identifier in the name keeps runs at the same time apart.
    const ScratchFolder scratch(environment.temporaryDirectory +
                                QStringLiteral("/omrel-selftest-") +
                                identifierText(newIdentifier()));
    // Nothing of the run reaches the user's own places: settings, login items and drag-out
    // files all stay in the scratch folder.
    AppModel app(Store(scratch.path()), AppLanguage::en,
                 std::make_unique<XdgAutostart>(scratch.path() + QStringLiteral("/Config"),
                                                QCoreApplication::applicationFilePath()));
    EditorServices services = EditorServices::system();
    services.temporaryFolder =
        std::make_shared<PrivateTemporaryFolder>(scratch.path() + QStringLiteral("/Temporary"));

    // The scale of 2 makes the 1760 × 1120 pixel image measure 880 × 560 points, the coordinates
    // the checks use.
    const std::shared_ptr<EditorModel> model = EditorModel::create(
        SourceImage(SampleScreenshot::image(AppLanguage::en), SampleScreenshot::scale), app,
        QDateTime::currentDateTimeUtc(), services);
    QStringList failures;
    {
        // The inner block destroys the controller and its window while the model, app and scratch
        // folder still exist. The failures are copied out because the checks end with it.
        EditorWindowController controller(model);
        EditorWindow& window = controller.window();
        OffscreenWindow::open(window, controller.view(), contentSize);
        // About 250 ms in which layout and deferred updates can finish; the mouse positions are
        // worked out from the canvas geometry, which has to be final in size by then.
        OffscreenWindow::settle(window, 5, std::chrono::milliseconds(50));

        Checks checks(controller, out, environment.pressKey);
        checks.runAll();
        failures = checks.failures();
        if (failures.isEmpty())
            out << QStringLiteral("All editor checks passed.\n");
        else
            out << failures.size() << QStringLiteral(" editor check(s) failed.\n");
        out << Qt::flush;
        OffscreenWindow::close(window);
    }
    return failures.isEmpty() ? 0 : 1;
}

} // namespace omrel::SelfTest
