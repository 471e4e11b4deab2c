/*
 * Turns a command-line request into three PNG files in one folder: the annotated sample
 * screenshot, that screenshot beside its original, and the editor window showing the same
 * document. Control runs from argument parsing through a temporary light look and a scratch folder
 * into one sequence of steps, which stops at the first failure. The rendered screenshot feeds the
 * comparison, and its source and document feed the editor, so the steps share their inputs.
 * Drawing uses points on a painter scaled by two. Drawing errors are typed values that become text
 * before they reach the error stream, and the result is an exit code.
 */
#include "app/cli/marketing.hpp"

#include "app/cli/offscreen_window.hpp"
#include "app/cli/sample_screenshot.hpp"
#include "app/cli/scratch_folder.hpp"
#include "app/editor/canvas_view.hpp"
#include "app/editor/editor_model.hpp"
#include "app/editor/editor_toolbar.hpp"
#include "app/editor/editor_view.hpp"
#include "app/editor/editor_window.hpp"
#include "app/shared/app_model.hpp"
#include "core/base/files.hpp"
#include "core/document/annotation.hpp"
#include "core/document/color.hpp"
#include "core/export/exporter.hpp"
#include "core/render/device_color.hpp"
#include "core/render/layer.hpp"
#include "core/render/renderer.hpp"
#include "core/render/rounded_shadow.hpp"
#include "core/settings/store.hpp"
#include "platform/login_items.hpp"

#include <QApplication>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>
#include <QStyle>

#include <array>
#include <cmath>
#include <cstdio>

namespace omrel::MarketingRenderer {

namespace {

using render_error::CannotWrite;
using render_error::NoImage;

// 7 December 2026, 14:03:21 UTC: the editor's creation moment, the same on every run.
constexpr qint64 editorCreatedAt = 1'796'652'201;

// Where the drawn-in window buttons end, in points from the content's left edge, and the
// space the toolbar keeps between its items.
constexpr int windowButtonsEnd = 102 + 12 - 48;
// Added to windowButtonsEnd, which is 66 (the last button starts at 102, is 12 wide, and the
// window starts at 48), this makes 76 points the least leading space at which editor() draws the
// buttons.
constexpr int toolbarSpacing = 10;

// A payload quoted and escaped, so that a path with quotes or line breaks still reads as one
// value.
QString quoted(const QString& text)
{
    QString result = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': result += QStringLiteral("\\\""); break;
        case u'\\': result += QStringLiteral("\\\\"); break;
        case u'\n': result += QStringLiteral("\\n"); break;
        case u'\r': result += QStringLiteral("\\r"); break;
        case u'\t': result += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                result += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else
                result += c;
        }
    }
    return result + u'"';
}

// Only "~" alone and a leading "~/" are replaced. A form such as "~name/x" comes back unchanged
// and later counts as a relative path.
QString expandTilde(const QString& path, const QString& home)
{
    if (path == u"~")
        return home;
    // Dropping just the tilde keeps the slash: "~/out" with home "/home/me" gives "/home/me/out".
    if (path.startsWith(u"~/"))
        return home + path.mid(1);
    return path;
}

// The folder as an absolute path without trailing slashes. It is not cleaned: "a/../b" must
// stay the folder the file system finds, which a textual clean-up can miss behind a link.
QString absoluteFolder(const QString& path)
{
    QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    // The size check keeps the root folder "/" from shrinking to an empty string; "/tmp/out//"
    // becomes "/tmp/out".
    while (absolute.size() > 1 && absolute.endsWith(u'/'))
        absolute.chop(1);
    return absolute;
}

// Expects a folder as absoluteFolder leaves it, where only the root still ends in a slash. The
// root case avoids "//after.png".
QString filePath(const QString& folder, const QString& name)
{
    return folder == u"/" ? folder + name : folder + u'/' + name;
}

// After this call coordinates are points. The scale multiplies the painter's current transform, so
// a second call on the same painter would enlarge everything again.
void startPainting(QPainter& painter, double scale)
{
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// The image's pixels shrunk or enlarged to fit the box (in points), centred in the panel.
QRectF fitted(const QImage& image, QSizeF box, const QRectF& panel)
{
    // The smaller ratio wins so that both sides fit. A 1320 × 460 image in a 660 × 460 box has
    // ratios 0.5 and 1, is drawn at 660 × 230, and lands at (80, 225) in a 740 × 520 panel placed
    // at (40, 80). The image must not be empty, since its sides are divisors; beforeAfter() checks
    // for that first.
    const double s = std::min(box.width() / image.width(), box.height() / image.height());
    // Whole-point sides put the centred corner on a whole or half point in a panel with whole
    // coordinates, which is a whole pixel at scale 2.
    const QSizeF drawn(roundHalfAway(image.width() * s), roundHalfAway(image.height() * s));
    return {panel.x() + (panel.width() - drawn.width()) / 2,
            panel.y() + (panel.height() - drawn.height()) / 2, drawn.width(), drawn.height()};
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(rect, radius, radius);
    return path;
}

struct Captions {
    QString before;
    QString after;
};

Captions captions(AppLanguage language)
{
    // Every language other than Dutch gets the English captions.
    if (language == AppLanguage::nl)
        return {QStringLiteral("Voor"), QStringLiteral("Na, met Omrel")};
    return {QStringLiteral("Before"), QStringLiteral("After, with Omrel")};
}

// The pictures show the program as it looks by default, whatever the desktop's theme: the
// Fusion style in its own light colours, for the run only.
class LightAppearance {
public:
    LightAppearance()
    {
        // Without a QApplication there is no style or palette to change. palette_ then stays
        // empty, which tells the destructor to leave everything alone.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        // The palette and style name are taken before anything changes, because they are what the
        // destructor puts back.
        palette_ = QApplication::palette();
        styleName_ = QApplication::style()->name();
        if (styleName_.compare(u"fusion", Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    ~LightAppearance()
    {
        if (!palette_)
            return;
        // The style goes back first and the palette last, so the saved palette is the one that
        // stands afterwards.
        if (styleName_.compare(QApplication::style()->name(), Qt::CaseInsensitive) != 0)
            QApplication::setStyle(styleName_);
        QApplication::setPalette(*palette_);
    }
    // Copying is ruled out because each copy would restore the old look in its own destructor,
    // possibly while the run still needs the light one.
    LightAppearance(const LightAppearance&) = delete;
    LightAppearance& operator=(const LightAppearance&) = delete;

private:
    // Empty means that nothing was changed and nothing has to be restored.
    std::optional<QPalette> palette_;
    QString styleName_;
};

struct Request {
    QString folder;
    AppLanguage language = AppLanguage::en;
};

// An empty result makes run() print the usage text and return 2. Only the first occurrence of the
// switch counts.
std::optional<Request> parse(const QStringList& arguments, const QString& home)
{
    const qsizetype at = arguments.indexOf(switchName);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    const QString& value = arguments[at + 1];
    // Another switch or nothing at all is no folder: "--render-marketing --language nl" must
    // not make a folder called "--language".
    if (value.isEmpty() || value.startsWith(u"--"))
        return std::nullopt;

    Request request;
    // The tilde has to be expanded first: absoluteFolder would take "~/out" for a relative path
    // and put it under the current directory.
    request.folder = absoluteFolder(expandTilde(value, home));
    // A missing, unfinished or unknown language is no error; the request keeps English unless the
    // value is exactly "nl".
    const qsizetype languageAt = arguments.indexOf(QStringLiteral("--language"));
    if (languageAt >= 0 && languageAt + 1 < arguments.size() && arguments[languageAt + 1] == u"nl")
        request.language = AppLanguage::nl;
    return request;
}

// Files are written as soon as they are ready, so a failure in a later step leaves the earlier
// files in the folder.
std::expected<void, Failure> renderAll(const Request& request, const ScratchFolder& scratch,
                                       QTextStream& out, const EditorCapture& capture)
{
    if (auto made = createDirectories(request.folder); !made)
        return std::unexpected(made.error());

    // The unannotated sample serves twice: as the source the document is rendered on, and as the
    // left half of the comparison.
    const QImage before = SampleScreenshot::image(request.language);
    const SourceImage source(before, SampleScreenshot::scale);
    const OmrelDocument doc = SampleScreenshot::document(request.language);

    const std::optional<PreparedImage> prepared = Renderer::prepare(source, doc);
    if (!prepared)
        return std::unexpected(describe(NoImage{QStringLiteral("after")}));
    const std::optional<QImage> after =
        Exporter::render(*prepared, doc, ExportFormat::png, ExportScale::x2, std::nullopt);
    if (!after)
        return std::unexpected(describe(NoImage{QStringLiteral("after")}));
    // writePNG already returns a Failure, which passes through as it is; the RenderError values
    // from the drawing functions go through describe() first.
    if (auto written = writePNG(*after, filePath(request.folder, QStringLiteral("after.png")), out);
        !written)
        return written;

    const auto sideBySide = beforeAfter(before, *after, request.language);
    if (!sideBySide)
        return std::unexpected(describe(sideBySide.error()));
    if (auto written = writePNG(*sideBySide,
                                filePath(request.folder, QStringLiteral("before-after.png")), out);
        !written)
        return written;

    const auto window = editor(source, doc, request.language, scratch.path(), capture);
    if (!window)
        return std::unexpected(describe(window.error()));
    return writePNG(*window, filePath(request.folder, QStringLiteral("editor.png")), out);
}

} // namespace

// Gives texts such as noImage("context"). A further alternative in RenderError would need its own
// branch here, because std::get throws when the variant holds another type.
QString describe(const RenderError& error)
{
    if (const auto* noImage = std::get_if<NoImage>(&error))
        return QStringLiteral("noImage(%1)").arg(quoted(noImage->name));
    return QStringLiteral("cannotWrite(%1)").arg(quoted(std::get<CannotWrite>(error).path));
}

// The returned function builds a real editor window around the model, lays it out off screen and
// renders its content widget at two pixels per point. It yields nothing when the size or the
// canvas is not as expected, which editor() reports as a missing image.
EditorCapture windowCapture()
{
    return [](const std::shared_ptr<EditorModel>& model) -> std::optional<QImage> {
        EditorWindowController controller(model);
        CanvasView& canvas = controller.canvas();
        QWidget& content = controller.view();
        // The framing is drawn at twice the size, whatever screen the machine has (if any).
        canvas.setForcedBackingScale(2);
        EditorWindow& window = controller.window();
        const QSize contentPoints = editorContentSize.toSize();
        OffscreenWindow::open(window, content, contentPoints);
        OffscreenWindow::settle(window, 6, std::chrono::milliseconds(100));

        QImage image(contentPoints * 2, QImage::Format_ARGB32_Premultiplied);
        std::optional<QImage> captured;
        // If the layout settled on another size, the render would be cropped or leave an empty
        // edge, so nothing is captured.
        if (!image.isNull() && content.size() == contentPoints) {
            // With this ratio the widget paints in points while filling the double-sized pixel
            // buffer.
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            content.render(&image, QPoint(), QRegion(),
                           QWidget::DrawWindowBackground | QWidget::DrawChildren);
            // A window that has not laid out its canvas, or a canvas that drew no framing,
            // is not the editor the picture is meant to show.
            const CanvasView::Geometry shown = canvas.canvasGeometry();
            // The canvas size in points, doubled to match the forced backing scale, must equal the
            // pixel size of the canvas's base image.
            const QSize framing = (shown.size * 2).toSize();
            const bool painted =
                shown.prepared && !framing.isEmpty() && canvas.baseImage().size() == framing;
            if (painted) {
                // Back to a ratio of 1, so that later code handles the capture as plain pixels.
                image.setDevicePixelRatio(1);
                captured = image;
            }
        }
        // Reached with or without a capture, and before the controller that owns the window's
        // parts goes out of scope.
        OffscreenWindow::close(window);
        return captured;
    };
}

// Looks only for the switch itself. A switch without a usable folder still counts as a request,
// and run() then answers with the usage text.
bool isRequested(const QStringList& arguments)
{
    return arguments.contains(switchName);
}

int run(const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return run(arguments, out, err);
}

// Returns 0 when all three files are written, 1 when a step fails and 2 when the arguments name no
// usable folder.
int run(const QStringList& arguments, QTextStream& out, QTextStream& err,
        const Environment& environment)
{
    const std::optional<Request> request = parse(arguments, environment.homeDirectory);
    if (!request) {
        err << usage << Qt::flush;
        return 2;
    }

    // A named object, so the light look lasts until run() returns, on failure too. It is declared
    // before the scratch folder and therefore destroyed after it.
    const LightAppearance light;
    const ScratchFolder scratch(environment.temporaryDirectory +
                                QStringLiteral("/omrel-marketing-") +
                                identifierText(newIdentifier()));
    const auto rendered = renderAll(*request, scratch, out, environment.captureEditor);
    if (!rendered) {
        err << QStringLiteral("marketing render failed: ") << rendered.error() << '\n' << Qt::flush;
        return 1;
    }
    return 0;
}

std::expected<void, Failure> writePNG(const QImage& image, const QString& path, QTextStream& out)
{
    const std::optional<QByteArray> data =
        Exporter::encode(image, ExportFormat::png, 2, Exporter::jpegQuality);
    // A failed encoding is reported as a path that cannot be written; a failed write further down
    // carries its own error instead.
    if (!data)
        return std::unexpected(describe(CannotWrite{path}));
    // The folder may be a shared one that others have put links into.
    if (auto written = writeFileAtomically(path, *data, AtomicFile::AtLink::refuse); !written)
        return std::unexpected(written.error());
    // Printed only after the file is in place, with the size in real pixels.
    out << QStringLiteral("Wrote %1 (%2×%3 px)").arg(path).arg(image.width()).arg(image.height())
        << '\n'
        << Qt::flush;
    return {};
}

std::expected<QImage, RenderError> context(QSizeF points, double scale, bool opaque)
{
    const double w = points.width() * scale;
    const double h = points.height() * scale;
    // Written as a negated condition so that NaN is refused along with sides under one pixel and
    // areas over the limit. It runs on doubles, before the conversion to int could overflow. A
    // canvas of 1600 × 640 points at scale 2 passes on as 3200 × 1280 pixels.
    if (!(w >= 1 && h >= 1 && w * h <= double(Renderer::maxPixels)))
        return std::unexpected(NoImage{QStringLiteral("context")});
    QImage image(int(std::lround(w)), int(std::lround(h)),
                 opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::unexpected(NoImage{QStringLiteral("context")});
    // A new QImage holds uninitialised pixels, so it must be filled before anything is blended
    // onto it.
    image.fill(opaque ? Qt::black : Qt::transparent);
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

std::expected<QImage, RenderError> beforeAfter(const QImage& before, const QImage& after,
                                               AppLanguage language)
{
    if (before.isNull() || after.isNull())
        return std::unexpected(NoImage{QStringLiteral("before-after")});
    constexpr double scale = 2;
    auto canvas = context({1600, 640}, scale, true);
    if (!canvas)
        return canvas;

    QPainter painter(&*canvas);
    startPainting(painter, scale);
    painter.fillRect(QRectF(0, 0, 1600, 640),
                     DeviceColor::qColorOn(painter, RGBA::fromHex(0xF6F6F8)));

    const Captions caption = captions(language);
    SampleScreenshot::text(painter, caption.before, 40, 56, 20, 0.35, 0x3A3B42);
    SampleScreenshot::text(painter, caption.after, 820, 56, 20, 0.35, 0x3A3B42);

    // The panel is 740 × 520 but the picture's box only 660 × 460, which leaves a margin of at
    // least 40 points at the sides and 30 above and below.
    const QRectF left(40, 80, 740, 520);
    SampleScreenshot::roundedFill(painter, left, 14, 0xE9EAEE, 1);
    Renderer::drawImage(before, fitted(before, {660, 460}, left), painter);

    const QRectF right(820, 80, 740, 520);
    // This picture may fill the whole panel area, as no panel is drawn behind it.
    const QRectF shown = fitted(after, right.size(), right);
    Layers::draw(painter, scale, DropShadow{48, 12, RGBA(0, 0, 0, 0.18)}, shown,
                 [&](QPainter& layer) {
                     // The clip is set on the layer's own painter, so the outer painter stays
                     // unclipped for the arrow.
                     layer.setClipPath(roundedRect(shown, 14), Qt::IntersectClip);
                     Renderer::drawImage(after, shown, layer);
                 });

    // The arrow sits in the gap between the panels, which runs from x = 780 to 820: its line from
    // 791 to 809 is centred on 800, and y = 340 is the middle of panels that start at 80 and are
    // 520 high.
    QPainterPath arrow;
    arrow.moveTo(791, 340);
    arrow.lineTo(809, 340);
    arrow.moveTo(803, 334);
    arrow.lineTo(809, 340);
    arrow.lineTo(803, 346);
    painter.strokePath(arrow, QPen(DeviceColor::qColorOn(painter, RGBA::fromHex(0xB4B6BE)), 3,
                                   Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The painter still refers to the image inside canvas, so it has to finish before that image
    // is returned.
    painter.end();
    return canvas;
}

std::expected<QImage, RenderError> editor(const SourceImage& source, const OmrelDocument& doc,
                                          AppLanguage language, const QString& scratch,
                                          const EditorCapture& capture)
{
    // Settings the editor saves go to the scratch folder, never into the user's own.
    AppModel app(Store(scratch), language,
                 std::make_unique<XdgAutostart>(scratch, QCoreApplication::applicationFilePath()));
    // Declared outside the block so that the capture outlives this function's hold on the model,
    // which ends before the drawing starts. The app is declared earlier still, so it outlasts the
    // model created with it.
    std::optional<QImage> content;
    {
        const std::shared_ptr<EditorModel> model = EditorModel::create(
            source, app, QDateTime::fromSecsSinceEpoch(editorCreatedAt, Qt::UTC));
        // Replaces the new model's whole document with the sample's, so the window shows the same
        // annotations as the other pictures.
        model->edit([&](OmrelDocument& edited) { edited = doc; });
        model->setTool(Tool::arrow);
        // An empty capture function is allowed here; content then stays empty and the check below
        // turns it into an error.
        if (capture)
            content = capture(model);
    }
    // Anything but the whole content at twice its size is not the window the picture shows.
    if (!content || content->size() != (editorContentSize * 2).toSize())
        return std::unexpected(NoImage{QStringLiteral("editor")});

    constexpr double scale = 2;
    auto canvas = context({1476, 976}, scale, false);
    if (!canvas)
        return canvas;
    QPainter painter(&*canvas);
    startPainting(painter, scale);

    const QRectF window(QPointF(48, 48), editorContentSize);
    constexpr double radius = 12;
    const QPainterPath outline = roundedRect(window, radius);
    const DropShadow shadow{72, 24, RGBA(0, 0, 0, 0.25)};
    // Both branches leave a shadow with the outline filled white on top. That white lies under the
    // capture, which started out transparent, so any see-through pixel shows white instead of the
    // shadow.
    if (RoundedShadow::canCast(painter)) {
        RoundedShadow::cast(painter, scale, shadow, window, radius,
                            window.adjusted(radius, radius, -radius, -radius));
        painter.fillPath(outline, DeviceColor::qColorOn(painter, RGBA::white));
    } else {
        Layers::draw(painter, scale, shadow, window, [&](QPainter& layer) {
            layer.fillPath(outline, DeviceColor::qColorOn(layer, RGBA::white));
        });
    }

    // The rounded clip is meant for the content and the buttons only. Left in place, it would cut
    // off the outer half of the border, which is stroked along the same outline.
    painter.save();
    painter.setClipPath(outline, Qt::IntersectClip);
    Renderer::drawImage(*content, window, painter);
    // The captured content has no title bar, so the window buttons are drawn in: into the space
    // a toolbar under a see-through title bar leaves for them. Our toolbar sits below the window
    // manager's title bar and starts near the edge, where they would hide the tools.
    if constexpr (EditorToolbar::leadingSpace >= windowButtonsEnd + toolbarSpacing) {
        constexpr std::array<std::uint32_t, 3> buttons = {0xFF5F57, 0xFEBC2E, 0x28C840};
        // The circles start at x = 62, 82 and 102. The last one ends at 114, which is 66 points
        // from the window's left edge, the value of windowButtonsEnd.
        for (size_t i = 0; i < buttons.size(); ++i) {
            QPainterPath circle;
            circle.addEllipse(QRectF(62 + 20.0 * double(i), 68, 12, 12));
            painter.fillPath(circle, DeviceColor::qColorOn(painter, RGBA::fromHex(buttons[i])));
        }
    }
    painter.restore();

    // Half a point is one pixel at scale 2, the thinnest full line this canvas can show.
    painter.strokePath(outline, QPen(DeviceColor::qColorOn(painter, RGBA(0, 0, 0, 0.18)), 0.5));
    painter.end();
    return canvas;
}

} // namespace omrel::MarketingRenderer
