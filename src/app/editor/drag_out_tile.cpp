/*
 * Draws a dashed tile and turns a left-button press followed by enough movement into a file drag.
 * The press position is remembered, a move past the platform's drag distance uses it up, and only
 * then is the export written, so clicking the tile costs no file. The drag carries the file's URL,
 * with a small picture read back from that same file. While the drag runs, the tile filters the
 * whole application's events, so that the program's own windows turn the drop down.
 */
#include "app/editor/drag_out_tile.hpp"

#include "app/editor/editor_model.hpp"
#include "app/widgets/icons.hpp"
#include "app/widgets/theme.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace omrel {

namespace {

QFont hintFont()
{
    QFont font = Theme::font(Theme::TextStyle::body, QFont::Medium);
    font.setPixelSize(12);
    return font;
}

// The advance is the symbol's 16 plus a gap of 6 before the text.
constexpr double symbolSide = 16;
constexpr double symbolAdvance = 22;

// Screen readers announce the tile as a button, with its name and its hint.
QAccessibleInterface* accessibleTile(const QString& className, QObject* object)
{
    // The name must match the meta-object's, namespace included. Null for other objects lets Qt go
    // on to its other factories.
    if (className != QLatin1String("omrel::DragOutTile") || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Button);
}

} // namespace

DragOutTile::DragOutTile(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), runner_([](QDrag& drag, Qt::DropActions actions) {
          return drag.exec(actions, Qt::CopyAction);
      })
{
    // A function-local static, so the factory is installed once however many tiles are built.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleTile);
        return true;
    }();
    Q_UNUSED(accessible);
    const Strings& strings = model_->app().strings();
    setToolTip(strings[S::dragHint]);
    setAccessibleName(strings[S::a11yDragImage]);
    setFixedHeight(tileHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DragOutTile::sizeHint() const
{
    return {240, tileHeight};
}

QSize DragOutTile::minimumSizeHint() const
{
    return {60, tileHeight};
}

QSize DragOutTile::previewSize(const QSize& imageSize, double devicePixelRatio)
{
    // Also catches the invalid size a reader gives for a file it cannot read, and keeps the
    // divisions below from dividing by zero.
    if (imageSize.isEmpty())
        return {};
    const double side = previewSide * std::max(1.0, devicePixelRatio);
    const double scale = std::min(side / imageSize.width(), side / imageSize.height());
    // Without the floor of one a thin image would vanish: 2000 by 4 at ratio 1 scales by 0.09, and
    // its height of 0.36 rounds to 0.
    return {std::max(1, static_cast<int>(std::lround(imageSize.width() * scale))),
            std::max(1, static_cast<int>(std::lround(imageSize.height() * scale)))};
}

QImage DragOutTile::preview(const QString& path, double devicePixelRatio)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = previewSize(reader.size(), devicePixelRatio);
    if (size.isEmpty())
        return {};
    // Has to be set before read(), which then returns the image already scaled.
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // The pixels were counted for this ratio, so 360 of them at ratio 2 show as 180 points.
    image.setDevicePixelRatio(std::max(1.0, devicePixelRatio));
    return image;
}

void DragOutTile::setHovering(bool hovering)
{
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    if (hovering)
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
    update();
}

void DragOutTile::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void DragOutTile::leaveEvent(QEvent* event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void DragOutTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point in on each side, so the one-point pen centred on the path stays inside the
    // widget.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outline, 8, 8);
    if (hovering_)
        painter.fillPath(shape, Theme::faded(Theme::accent(*this), 0.1));
    QPen dashes(Theme::faded(Theme::secondary(*this), 0.6), 1);
    dashes.setDashPattern({4, 3});
    painter.strokePath(shape, dashes);

    const QString hint = model_->app().strings()[S::dragHint];
    const QFont font = hintFont();
    const QFontMetricsF metrics(font);
    const double contentWidth = metrics.horizontalAdvance(hint) + symbolAdvance;
    // Symbol and text are centred as one: with a hint 100 wide in a tile of 240, the content is
    // 122, x0 is 59 and the text starts at 81.
    const double x0 = (width() - contentWidth) / 2;
    painter.save();
    painter.setOpacity(0.8);
    Icons::paint(painter, QStringLiteral("hand.draw"),
                 QRectF(x0, (height() - symbolSide) / 2, symbolSide, symbolSide),
                 Theme::secondary(*this));
    painter.restore();
    painter.setFont(font);
    painter.setPen(Theme::secondary(*this));
    const double textHeight = metrics.height();
    painter.drawText(QRectF(x0 + symbolAdvance, (height() - textHeight) / 2,
                            width() - x0 - symbolAdvance, textHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, hint);
}

void DragOutTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressedAt_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void DragOutTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressedAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

void DragOutTile::mouseMoveEvent(QMouseEvent* event)
{
    // The held button is checked too, since a remembered press alone does not prove the button is
    // still down.
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton))
        return;
    // Manhattan length adds both axes: 6 across and 4 down count as 10.
    if ((event->position().toPoint() - *pressedAt_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    // One attempt per press: after a failure, further moves do not write again.
    pressedAt_.reset();
    startDrag();
}

void DragOutTile::startDrag()
{
    const auto file = model_->temporaryExportFile();
    if (!file)
        return; // nothing to drag, and nothing to say about it

    auto* contents = new QMimeData;
    contents->setUrls({QUrl::fromLocalFile(*file)});
    // On the heap and left to Qt, which deletes a drag once the platform is done with it
    // (on X11 that is after exec() returns).
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data here, so neither is deleted in this method.
    drag->setMimeData(contents);
    const QImage image = preview(*file, devicePixelRatioF());
    if (!image.isNull()) {
        const QPixmap pixmap = QPixmap::fromImage(image);
        drag->setPixmap(pixmap);
        // The preview is centred on the pointer.
        const QSizeF points = pixmap.deviceIndependentSize();
        // The hot spot is in points, not pixels: a pixmap of 360 by 200 at ratio 2 gives (90, 50).
        drag->setHotSpot(
            QPoint(static_cast<int>(points.width() / 2), static_cast<int>(points.height() / 2)));
    }

    // Only other programs may take it: our own windows are told no while it runs.
    dragging_ = true;
    // The filter sits on the application because the drag may pass over any of its windows. It is
    // removed as soon as the runner returns, so a runner has to block until the drop.
    qApp->installEventFilter(this);
    runner_(*drag, Qt::CopyAction);
    qApp->removeEventFilter(this);
    dragging_ = false;
}

bool DragOutTile::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // While our drag runs, it is the drag any window of ours is offered.
        auto* drop = static_cast<QDropEvent*>(event);
        // Returning true keeps the event from the widget under the pointer, whose own handler
        // could otherwise accept it.
        if (dragging_) {
            drop->setDropAction(Qt::IgnoreAction);
            drop->ignore();
            return true;
        }
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace omrel
