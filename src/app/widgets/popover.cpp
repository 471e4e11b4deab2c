/*
 * Shows a frameless tool window under its anchor and closes it when the user turns elsewhere.
 * open() installs an event filter on the whole application, which watches for presses outside the
 * panel, loss of activation, and the anchor's window moving, resizing or hiding. dismiss() only
 * hides the window; hideEvent() then removes the filter and emits dismissed(), so the clean-up is
 * the same for each way of hiding it.
 */
#include "app/widgets/popover.hpp"

#include "app/widgets/theme.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace omrel {

namespace {

constexpr int padding = 12;
constexpr int gap = 4;

} // namespace

Popover::Popover(QWidget* anchor)
    : QWidget(anchor, Qt::Tool | Qt::FramelessWindowHint), anchor_(anchor)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    // Holds the window at the layout's size hint, so it follows its content and cannot be resized
    // by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

Popover::~Popover()
{
    qApp->removeEventFilter(this);
}

void Popover::setContent(QWidget* content)
{
    layout()->addWidget(content);
}

void Popover::open()
{
    QWidget* anchor = anchor_.data();
    if (!anchor || isVisible())
        return;
    anchorWindow_ = anchor->window();
    qApp->installEventFilter(this);
    // place() centres by width() and clamps by height(), so the size must be settled first.
    adjustSize();
    place();
    show();
    raise();
    activateWindow();
}

void Popover::dismiss()
{
    if (isVisible())
        hide();
}

void Popover::hideEvent(QHideEvent* event)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
    emit dismissed();
}

void Popover::place()
{
    const QWidget* anchor = anchor_.data();
    if (!anchor)
        return;
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    QPoint topLeft(below.x() - width() / 2, below.y() + gap);
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // With room from 0 to 1919, a 300 wide panel under an anchor centred at 1900 would start
        // at 1750 and is pulled back to 1619. The inner max keeps the upper bound from falling
        // below the lower one, so a panel wider than the screen sticks to the left edge.
        topLeft.setX(
            std::clamp(topLeft.x(), room.left(), std::max(room.left(), room.right() - width())));
        topLeft.setY(
            std::clamp(topLeft.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    }
    move(topLeft);
}

bool Popover::belongsHere(const QWidget* widget) const
{
    // Across window boundaries: a dialog opened from inside the panel is parented inside it.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    return false;
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter also sees presses on objects that are not widgets, such as native window
        // objects; those decide nothing.
        if (!widget || belongsHere(widget))
            break;
        const QWidget* anchor = anchor_.data();
        const bool onAnchor = anchor && (widget == anchor || anchor->isAncestorOf(widget));
        dismiss();
        // True swallows the press on the anchor or its children; a press elsewhere closes the
        // panel and still reaches its target.
        return onAnchor;
    }
    case QEvent::ApplicationDeactivate: dismiss(); break;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == anchorWindow_)
            place();
        break;
    case QEvent::Hide:
        if (watched == anchorWindow_ || watched == anchor_)
            dismiss();
        break;
    default: break;
    }
    return false;
}

void Popover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::windowBackground(*this));
    painter.setPen(QPen(Theme::separator(*this), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen 1 wide is centred on the outline, so the half-unit inset keeps the whole line inside
    // the window.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace omrel
