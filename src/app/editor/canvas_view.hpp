#pragma once

#include "app/editor/canvas_input.hpp"
#include "app/editor/inline_text.hpp"
#include "core/base/geometry.hpp"
#include "core/document/annotation.hpp"
#include "core/document/layout.hpp"
#include "core/render/render_cache.hpp"
#include "core/render/renderer.hpp"
#include "core/settings/strings.hpp"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;

namespace omrel {

class EditorModel;

// The editor's drawing surface: the document framed as its export would look, fitted into the
// view (never enlarged) and centred, with what only the editor shows over it: a checkerboard
// under transparent backgrounds, outlines of redactions, the annotation being drawn or moved,
// the selection's outline, the crop overlay and the field a label is typed into. Pointer and
// key events go to its gesture machine (CanvasInput). Main thread only.
//
// The framed document is rendered once into a base image at the view's pixel size and drawn
// from there until the document, the annotations left out of it, the pixel size or the
// availability of a background picture change; a drag draws only over it.
class CanvasView final : public QWidget, private CanvasInput::TextEditor {
    Q_OBJECT

public:
    // Where the framed canvas lies in the view, worked out afresh for every paint and every
    // pointer event and never kept.
    struct Geometry {
        OmrelDocument doc; // as displayed: while cropping, uncropped and unbalanced
        // None when the screenshot cannot be prepared: then nothing of it is shown.
        std::optional<PreparedImage> prepared;
        CanvasLayout layout; // in document points
        QPointF origin;      // of the scaled canvas, in view points, on a device pixel
        QSizeF size;         // the canvas times scale
        double scale = 1;    // view points per canvas point, never above 1

        QRectF canvasRect() const { return {origin, size}; }
        Point documentPoint(QPointF view) const;
        QPointF viewPoint(Point document) const;
        QRectF viewRect(const Rect& document) const;
    };

    // The margin kept around the canvas on each side where the view allows.
    static constexpr double margin = 28;
    // The canvas is fitted into no less than this on either axis.
    static constexpr double smallestFit = 40;

    explicit CanvasView(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);
    ~CanvasView() override;

    EditorModel& model() const { return *model_; }

    // Named apart from QWidget::geometry, the widget's place in its parent.
    Geometry canvasGeometry() const;
    bool isCropping() const;

    Point documentPoint(QPointF view) const { return canvasGeometry().documentPoint(view); }
    QPointF viewPoint(Point document) const { return canvasGeometry().viewPoint(document); }
    QRectF viewRect(const Rect& document) const { return canvasGeometry().viewRect(document); }

    // Device pixels per view point the base image is rendered at: the forced scale when set,
    // else the window's.
    double backingScale() const;
    const std::optional<double>& forcedBackingScale() const { return forcedBackingScale_; }
    void setForcedBackingScale(std::optional<double> scale);

    // The canvas's keyboard commands; true when the key was handled. The editor window calls it
    // for every key press it sees, whichever control has the focus.
    bool handleKey(QKeyEvent* event);

    // The inline label field: open on a new label at a click, or on a label of the document.
    void beginTextEditing(Point click) override;
    void startTextField(const LabelEdit& edit, const QString& text);
    // Applies what was typed and closes the field; nothing when none is open.
    void commitTextEditing() override;
    // Closes the field leaving the document as it was.
    void cancelTextEditing();
    bool isEditingText() const { return field_ != nullptr; }
    InlineTextField* textField() const { return field_; }

    // The crop overlay's pill: the pending crop's size in whole points, or the hint.
    static QString cropLabel(const std::optional<Rect>& pending, const Strings& strings);

    // What a mark being drawn or moved can change of the view: where it is drawn, with its
    // shadow and the selection's outline.
    static QRect liveArea(const Geometry& g, const Annotation& live);

    // Renders the base image for the view's present size now, so that the next paint only
    // copies it, as long as nothing it depends on changes meanwhile.
    void prepareBaseImage();

    const CanvasInput& input() const { return input_; }
    // The framed document as last painted or prepared; null before either.
    const QImage& baseImage() const { return baseImage_; }
    // How often the base image has been rendered, and the framing under the marks drawn.
    int baseRenderCount() const { return baseRenders_; }
    int underRenderCount() const { return renderCache_.underRenders(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct BaseKey {
        OmrelDocument doc;
        QSet<QUuid> hidden;
        QSize pixelSize;
        bool hasBackgroundImage = false;
        bool operator==(const BaseKey&) const = default;
    };

    void editLabel(const Annotation& label) override;
    void pointerDown(QMouseEvent* event, int clickCount);
    void layoutTextField();
    void closeTextField();
    void refreshCursor();
    QColor accentColor() const;

    // Renders the base image again when what it shows has changed.
    void updateBaseImage(const Geometry& g);
    // Whether the painter maps the base image's pixels one to one onto the device's.
    bool drawsPixelForPixel(const QPainter& painter) const;
    void drawBaseImage(QPainter& painter, const Geometry& g);
    void drawLive(QPainter& painter, const Geometry& g, const Annotation& live) const;
    void drawCropOverlay(QPainter& painter, const Geometry& g) const;

    std::shared_ptr<EditorModel> model_;
    CanvasInput input_;
    std::optional<double> forcedBackingScale_;

    std::optional<BaseKey> baseKey_;
    QImage baseImage_;
    RenderCache renderCache_;
    int baseRenders_ = 0;

    QPointer<InlineTextField> field_;
    std::optional<LabelEdit> edit_;
};

} // namespace omrel
