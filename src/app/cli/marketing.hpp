#pragma once

#include "core/export/export.hpp"
#include "core/image/source_image.hpp"

#include <QDir>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace omrel {
class EditorModel;
struct OmrelDocument;
} // namespace omrel

namespace omrel::MarketingRenderer {

// The command line's promotional images: the sample screenshot framed and annotated
// ("after.png"), before and after side by side ("before-after.png") and an editor window
// showing it ("editor.png"), written into a folder in that order. Main thread only; an
// application object must exist.

namespace render_error {
// An image was not made; `name` says which: "after", "context", "before-after" or "editor".
struct NoImage {
    QString name;
    bool operator==(const NoImage&) const = default;
};
// No PNG data was made for the file at `path`.
struct CannotWrite {
    QString path;
    bool operator==(const CannotWrite&) const = default;
};
} // namespace render_error

using RenderError = std::variant<render_error::NoImage, render_error::CannotWrite>;

// The case's name and payload, as in noImage("after").
QString describe(const RenderError& error);

// A run that failed after its arguments were accepted ends with this description: a
// RenderError's, or a file system's "<path>: <reason>".
using Failure = QString;

inline const QString switchName = QStringLiteral("--render-marketing");
inline const QString usage =
    QStringLiteral("usage: Omrel --render-marketing <dir> [--language en|nl]\n");

// The editor window's content in the picture, in points; it is captured at twice that.
inline constexpr QSizeF editorContentSize{1380, 880};

// Makes a real editor window for the model off-screen, lets it lay out and draw, and returns
// its content at backing scale 2 (2760 × 1760 pixels); none when no finished picture of it
// could be made. The model already holds the demonstration document and the arrow tool.
using EditorCapture =
    std::function<std::optional<QImage>(const std::shared_ptr<EditorModel>& model)>;

// The program's editor capture.
EditorCapture windowCapture();

// Where a run looks for the places it uses; tests point them elsewhere.
struct Environment {
    QString homeDirectory = QDir::homePath();      // what a leading "~" stands for
    QString temporaryDirectory = QDir::tempPath(); // holds the run's scratch folder
    EditorCapture captureEditor = windowCapture();
};

// Whether any argument, the program's path included, is "--render-marketing".
bool isRequested(const QStringList& arguments);

// The whole command: 0 when all three images were written, 1 when a step failed after the
// arguments were accepted (images written before it stay), 2 when no output folder was given.
int run(const QStringList& arguments);
int run(const QStringList& arguments, QTextStream& out, QTextStream& err,
        const Environment& environment = {});

// Encodes the image as a PNG recording 144 dpi, writes it to `path` atomically and reports it
// on `out`. Only nothing or a regular file at the path is replaced: a symbolic link there is
// refused, neither followed nor replaced.
std::expected<void, Failure> writePNG(const QImage& image, const QString& path, QTextStream& out);

// A bitmap of `points` times `scale` pixels in sRGB: opaque (starting black) or premultiplied
// (starting transparent).
std::expected<QImage, RenderError> context(QSizeF points, double scale, bool opaque);

// The sample before and after on a light card, with captions: 1600 × 640 points at scale 2.
std::expected<QImage, RenderError> beforeAfter(const QImage& before, const QImage& after,
                                               AppLanguage language);

// An editor window holding the document, captured by `capture` and framed with a shadow and
// stand-ins for the window buttons: 1476 × 976 points at scale 2. The editor's throw-away
// settings live in `scratch`.
std::expected<QImage, RenderError> editor(const SourceImage& source, const OmrelDocument& doc,
                                          AppLanguage language, const QString& scratch,
                                          const EditorCapture& capture);

} // namespace omrel::MarketingRenderer
