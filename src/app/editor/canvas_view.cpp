#include "app/editor/canvas_view.hpp"

#include "app/editor/canvas_drawing.hpp"
#include "app/editor/editor_model.hpp"
#include "app/widgets/theme.hpp"
#include "core/document/color.hpp"
#include "core/render/annotation_renderer.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace omrel {

namespace {

// Screen readers hear the canvas as a picture with a name.
QAccessibleInterface* accessibleCanvas(const QString& className, QObject* object)
{
    if (className != QLatin1String("omrel::CanvasView") || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
}

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleCanvas);
        return true;
    }();
    Q_UNUSED(installed);
}

bool isWhole(double value)
{
    return std::abs(value - std::round(value)) < 1e-9;
}

// The whole view points lying inside a rectangle.
QRect wholePointsInside(const QRectF& area)
{
    const QPoint from(int(std::ceil(area.left())), int(std::ceil(area.top())));
    const QPoint to(int(std::floor(area.right())), int(std::floor(area.bottom())));
    if (to.x() <= from.x() || to.y() <= from.y())
        return {};
    return QRect(from, QSize(to.x() - from.x(), to.y() - from.y()));
}

} // namespace

Point CanvasView::Geometry::documentPoint(QPointF view) const
{
    const QRectF r = canvasRect();
    return layout.sourcePoint(Point((view.x() - r.left()) / scale, (view.y() - r.top()) / scale));
}

QPointF CanvasView::Geometry::viewPoint(Point document) const
{
    const Point c = layout.canvasPoint(document);
    const QRectF r = canvasRect();
    return {r.left() + c.x * scale, r.top() + c.y * scale};
}

QRectF CanvasView::Geometry::viewRect(const Rect& document) const
{
    return {viewPoint(document.origin()), QSizeF(document.width * scale, document.height * scale)};
}

CanvasView::CanvasView(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), input_(*model_, *this)
{
    installAccessibility();
    // Every pixel of the view is painted here, so that what lies under it is not painted first
    // only to be painted over: the base image alone is as large as most of the window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(800, 500);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(model_->app().strings()[S::a11yCanvas]);
    connect(model_.get(), &EditorModel::changed, this, [this] {
        // A label being typed stays over its place when the framing changes meanwhile.
        layoutTextField();
        update();
    });
    connect(model_.get(), &EditorModel::toolChanged, this, &CanvasView::refreshCursor);
    refreshCursor();
}

CanvasView::~CanvasView()
{
    // A field still open is dropped with the view, without telling a view half gone.
    if (field_) {
        field_->disconnect(this);
        delete field_.data();
    }
}

bool CanvasView::isCropping() const
{
    return model_->tool() == Tool::crop;
}

CanvasView::Geometry CanvasView::canvasGeometry() const
{
    Geometry g;
    g.doc = model_->doc();
    // The whole screenshot is shown while a new crop is chosen.
    if (isCropping()) {
        g.doc.crop.reset();
        g.doc.style.balance = false;
    }
    g.prepared = model_->preparedImage(g.doc);
    const Rect shown =
        g.prepared ? g.prepared->sourceRect : g.doc.visibleRect(model_->source().pointSize());
    g.layout = Layout::compute(shown, g.doc.style);

    const double w = width();
    const double h = height();
    const double cw = g.layout.canvasSize.width();
    const double ch = g.layout.canvasSize.height();
    double fit = 1;
    if (cw > 0 && ch > 0) {
        const double availableW = std::max(smallestFit, w - 2 * margin);
        const double availableH = std::max(smallestFit, h - 2 * margin);
        fit = std::min(availableW / cw, availableH / ch);
    }
    g.scale = std::min(1.0, fit);
    g.size = QSizeF(cw * g.scale, ch * g.scale);
    double x = roundHalfAway((w - g.size.width()) / 2);
    double y = roundHalfAway((h - g.size.height()) / 2);
    // At a fractional backing scale a whole view point need not start a device pixel; the
    // base image is only ever drawn pixel for pixel when its corner does.
    const double backing = backingScale();
    if (!isWhole(backing)) {
        const QPoint inWindow = window() ? mapTo(window(), QPoint(0, 0)) : QPoint(0, 0);
        x = roundHalfAway((inWindow.x() + x) * backing) / backing - inWindow.x();
        y = roundHalfAway((inWindow.y() + y) * backing) / backing - inWindow.y();
    }
    g.origin = QPointF(x, y);
    return g;
}

double CanvasView::backingScale() const
{
    if (forcedBackingScale_)
        return *forcedBackingScale_;
    const double ratio = devicePixelRatioF();
    return ratio > 0 ? ratio : 2;
}

void CanvasView::setForcedBackingScale(std::optional<double> scale)
{
    if (scale && !(*scale > 0 && std::isfinite(*scale)))
        scale.reset();
    forcedBackingScale_ = scale;
    update();
}

QColor CanvasView::accentColor() const
{
    return palette().color(QPalette::Active, QPalette::Highlight);
}

void CanvasView::refreshCursor()
{
    switch (model_->tool()) {
    case Tool::select: setCursor(Qt::ArrowCursor); break;
    case Tool::text: setCursor(Qt::IBeamCursor); break;
    default: setCursor(Qt::CrossCursor); break;
    }
}

// --- Drawing

void CanvasView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!painter.isActive())
        return;
    const Geometry g = canvasGeometry();
    const QRectF r = g.canvasRect();
    if (g.prepared)
        updateBaseImage(g);
    // The page the canvas lies on, where the base image does not cover it opaquely.
    QRegion page = event->region();
    if (g.prepared && !baseImage_.isNull() && !baseImage_.hasAlphaChannel() &&
        drawsPixelForPixel(painter))
        page -= wholePointsInside(QRectF(r.topLeft(), QSizeF(baseImage_.size()) / backingScale()));
    for (const QRect& rect : page)
        painter.fillRect(rect, Theme::underPage(*this));
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (std::holds_alternative<background::Transparent>(g.doc.style.background))
        CanvasDrawing::checkerboard(painter, r);
    // Nothing of a screenshot that could not be cut or redacted: never its unredacted pixels,
    // and no marks over nothing. The next paint tries again.
    if (!g.prepared)
        return;
    drawBaseImage(painter, g);

    const std::optional<Annotation>& live = input_.live();
    const Tool tool = model_->tool();
    if (tool == Tool::select || tool == Tool::redact) {
        for (const Annotation& redaction : g.doc.redactions()) {
            if (live && live->id == redaction.id)
                continue;
            CanvasDrawing::strokeDashed(painter, g.viewRect(redaction.bounds()),
                                        QColor::fromRgbF(1, 1, 1, 0.7f), 1);
        }
    }
    if (live)
        drawLive(painter, g, *live);

    std::optional<Annotation> outlined;
    if (live && model_->selection() == live->id)
        outlined = live;
    else
        outlined = model_->selectedAnnotation();
    if (outlined && !isEditingText() && !isCropping()) {
        const QRectF box = g.viewRect(outlined->bounds()).adjusted(-4, -4, 4, 4);
        CanvasDrawing::strokeDashed(painter, box, accentColor(), 1.5);
    }
    if (isCropping())
        drawCropOverlay(painter, g);
}

void CanvasView::prepareBaseImage()
{
    const Geometry g = canvasGeometry();
    if (g.prepared)
        updateBaseImage(g);
}

void CanvasView::updateBaseImage(const Geometry& g)
{
    const QRectF r = g.canvasRect();
    const double backing = backingScale();
    const QSize pixelSize(int(roundHalfAway(r.width() * backing)),
                          int(roundHalfAway(r.height() * backing)));
    const std::optional<QImage> picture =
        model_->app().backgroundImage(model_->doc().style.background);
    BaseKey key{g.doc, input_.hiddenIDs(), pixelSize, picture.has_value()};
    if (baseKey_ && *baseKey_ == key && !baseImage_.isNull())
        return;
    // Given up first, so that its pixels are free before new ones are made.
    baseImage_ = QImage();
    const RenderOptions options{QSizeF(pixelSize), 2, false, picture, input_.hiddenIDs()};
    std::optional<QImage> rendered = renderCache_.render(*g.prepared, g.doc, options);
    baseImage_ = rendered ? std::move(*rendered) : QImage();
    baseKey_ = std::move(key);
    ++baseRenders_;
}

void CanvasView::drawBaseImage(QPainter& painter, const Geometry& g)
{
    const QRectF r = g.canvasRect();
    const double backing = backingScale();
    if (baseImage_.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (drawsPixelForPixel(painter)) {
        // Pixel for pixel: the base image was rendered at exactly this size. (A device pixel
        // ratio set on it would copy pixels it shares with the render cache.)
        painter.translate(r.topLeft());
        painter.scale(1 / backing, 1 / backing);
        painter.drawImage(QPointF(0, 0), baseImage_);
    } else {
        Renderer::drawImage(baseImage_, r, painter);
    }
    painter.restore();
}

bool CanvasView::drawsPixelForPixel(const QPainter& painter) const
{
    const QTransform& toDevice = painter.deviceTransform();
    const double backing = backingScale();
    return toDevice.type() <= QTransform::TxScale && std::abs(toDevice.m11() - backing) < 1e-9 &&
           std::abs(toDevice.m22() - backing) < 1e-9;
}

void CanvasView::drawLive(QPainter& painter, const Geometry& g, const Annotation& live) const
{
    const QRectF r = g.canvasRect();
    painter.save();
    painter.translate(r.topLeft());
    painter.scale(g.scale, g.scale);
    // Never outside the framed screenshot, as the marks of the base image.
    QPainterPath frame;
    frame.setFillRule(Qt::WindingFill);
    frame.addRoundedRect(g.layout.frameRect.toQRectF(), g.layout.cornerRadius,
                         g.layout.cornerRadius);
    painter.setClipPath(frame, Qt::IntersectClip);
    painter.setTransform(g.layout.sourceToCanvas(), true);
    if (const auto* redaction = std::get_if<shape::Redact>(&live.shape)) {
        // A redaction shows as a box while it moves or is drawn, its effect only once it is in
        // the document.
        const QRectF box = redaction->rect.standardized().toQRectF();
        painter.fillRect(box, QColor::fromRgbF(0, 0, 0, 0.25f));
        CanvasDrawing::strokeBox(painter, box, 1.5 / g.scale, 5 / g.scale, 4 / g.scale);
    } else {
        AnnotationRenderer::draw(live, painter, g.scale * backingScale());
    }
    painter.restore();
}

void CanvasView::drawCropOverlay(QPainter& painter, const Geometry& g) const
{
    const Rect crop = model_->pendingCrop().value_or(g.layout.sourceRect);
    CanvasDrawing::cropOverlay(painter, g.canvasRect(), g.viewRect(crop),
                               cropLabel(model_->pendingCrop(), model_->app().strings()),
                               QRectF(rect()));
}

QString CanvasView::cropLabel(const std::optional<Rect>& pending, const Strings& strings)
{
    if (!pending)
        return strings[S::cropHint];
    return QStringLiteral("%1 × %2")
        .arg(roundHalfAway(pending->width), 0, 'f', 0)
        .arg(roundHalfAway(pending->height), 0, 'f', 0);
}

// --- Pointer and keys

void CanvasView::pointerDown(QMouseEvent* event, int clickCount)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const Geometry g = canvasGeometry();
    input_.mouseDown(g.documentPoint(event->position()), modifierFlags(event->modifiers()),
                     clickCount, {g.scale, g.layout.sourceRect});
    update();
}

void CanvasView::mousePressEvent(QMouseEvent* event)
{
    pointerDown(event, 1);
}

void CanvasView::mouseDoubleClickEvent(QMouseEvent* event)
{
    pointerDown(event, 2);
}

void CanvasView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const Geometry g = canvasGeometry();
    const std::optional<Annotation> before = input_.live();
    if (!input_.mouseDragged(g.documentPoint(event->position()), modifierFlags(event->modifiers()),
                             {g.scale, g.layout.sourceRect}))
        return;
    // A mark being drawn or moved changes the picture only where it was and where it is now.
    const std::optional<Annotation>& after = input_.live();
    if (before && after)
        update(liveArea(g, *before).united(liveArea(g, *after)));
    else
        update();
}

QRect CanvasView::liveArea(const Geometry& g, const Annotation& live)
{
    // Its shadow, and the selection's outline 4 points out with its halo.
    return g.viewRect(RenderCache::reach(live)).adjusted(-8, -8, 8, 8).toAlignedRect();
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    input_.mouseUp();
    update();
}

bool CanvasView::handleKey(QKeyEvent* event)
{
    // The field has its own keys.
    if (!event || isEditingText())
        return false;
    const bool handled = input_.handleKey(canvasKey(*event));
    if (handled)
        update();
    return handled;
}

void CanvasView::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

void CanvasView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTextField();
}

// --- The inline label field

void CanvasView::beginTextEditing(Point click)
{
    const AppSettings& settings = model_->app().settings();
    startTextField({std::nullopt, InlineText::newLabelOrigin(click, settings.strokeSize),
                    model_->textFilled(), settings.strokeSize, settings.annotationColor},
                   QString());
}

void CanvasView::editLabel(const Annotation& label)
{
    const auto* text = std::get_if<shape::Text>(&label.shape);
    if (!text)
        return;
    startTextField({label.id, text->origin, text->filled, label.size, label.color}, text->string);
}

void CanvasView::startTextField(const LabelEdit& edit, const QString& text)
{
    // One field at a time.
    commitTextEditing();
    const Geometry g = canvasGeometry();
    edit_ = edit;
    const InlineTextField::Style style =
        InlineTextField::labelStyle(edit.filled, edit.color, edit.size, g.scale, accentColor());
    field_ = new InlineTextField(text, style, model_->app().strings()[S::toolText], this);
    connect(field_, &InlineTextField::returnPressed, this, [this] {
        commitTextEditing();
        setFocus(Qt::OtherFocusReason);
    });
    connect(field_, &InlineTextField::escapePressed, this, &CanvasView::cancelTextEditing);
    connect(field_, &InlineTextField::focusLost, this, &CanvasView::commitTextEditing);
    connect(field_, &QTextEdit::textChanged, this, &CanvasView::layoutTextField);
    layoutTextField();
    field_->show();
    field_->setFocus(Qt::OtherFocusReason);
    update();
}

void CanvasView::layoutTextField()
{
    if (!field_ || !edit_)
        return;
    const QPointF origin = canvasGeometry().viewPoint(edit_->origin);
    const QRectF frame = field_->frameAt(origin);
    field_->setGeometry(
        QRect(QPoint(int(std::floor(frame.left())), int(std::floor(frame.top()))),
              QSize(int(std::ceil(frame.width())), int(std::ceil(frame.height())))));
    // Typing may have scrolled the text before the field grew to hold it.
    field_->horizontalScrollBar()->setValue(0);
    field_->verticalScrollBar()->setValue(0);
}

void CanvasView::closeTextField()
{
    InlineTextField* field = std::exchange(field_, nullptr);
    field->disconnect(this);
    // Hidden with the focus on it, the field would hand the focus to some other control.
    if (field->hasFocus())
        setFocus(Qt::OtherFocusReason);
    field->hide();
    // It may be closing from inside one of its own event handlers.
    field->deleteLater();
    input_.clearHidden();
}

void CanvasView::commitTextEditing()
{
    if (!field_)
        return;
    const QString text = field_->rawText();
    closeTextField();
    const LabelEdit edit = *std::exchange(edit_, std::nullopt);
    InlineText::commit(*model_, edit, text);
    update();
}

void CanvasView::cancelTextEditing()
{
    if (!field_)
        return;
    closeTextField();
    edit_.reset();
    setFocus(Qt::OtherFocusReason);
    update();
}

} // namespace omrel
