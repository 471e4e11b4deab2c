#include "app/widgets/color_well.hpp"

#include "app/widgets/control_parts.hpp"
#include "app/widgets/theme.hpp"

#include <QApplication>
#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

namespace omrel {

namespace {

constexpr int wellWidth = 38;
constexpr int wellHeight = 22;

// The well whose dialog is open; opening another closes it.
QPointer<ColorWell> openWell;

} // namespace

RGBA rgbaFromColor(const QColor& color)
{
    if (!color.isValid())
        return RGBA::black;
    // Extended components may lie outside 0…1; RGBA clamps them.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    float r = 0, g = 0, b = 0, a = 0;
    rgb.getRgbF(&r, &g, &b, &a);
    return RGBA(r, g, b, a);
}

ColorWell::ColorWell(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &ColorWell::openDialog);
}

ColorWell::~ColorWell()
{
    qApp->removeEventFilter(this);
}

void ColorWell::showColor(const RGBA& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
    syncDialog();
}

void ColorWell::syncDialog()
{
    if (!dialog_ || !dialog_->isVisible() || inPick_ || reported_ == color_)
        return;
    // Blocked: a colour shown is not a colour picked.
    const QSignalBlocker blocker(dialog_);
    dialog_->setCurrentColor(color_.toQColor());
}

void ColorWell::openDialog()
{
    if (openWell && openWell != this)
        openWell->closeDialog();
    if (!dialog_) {
        // A child of the well, so that a panel holding the well counts the dialog as its own.
        dialog_ = new QColorDialog(this);
        dialog_->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::NoButtons);
        dialog_->setModal(false);
        connect(dialog_, &QColorDialog::currentColorChanged, this, &ColorWell::dialogColorChanged);
    }
    reported_.reset();
    {
        const QSignalBlocker blocker(dialog_);
        dialog_->setCurrentColor(color_.toQColor());
    }
    openWell = this;
    qApp->installEventFilter(this);
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    update();
}

void ColorWell::closeDialog()
{
    if (dialog_ && dialog_->isVisible())
        dialog_->hide();
}

void ColorWell::dialogColorChanged(const QColor& color)
{
    // Picking a colour from the screen follows the pointer with the mouse grabbed, without a
    // press; it ends with a click or a key, which endPick() hears of.
    const QWidget* grabber = QWidget::mouseGrabber();
    if (!inPick_ && grabber && grabber->window() == dialog_) {
        inPick_ = true;
        emit pickBegan();
    }
    const RGBA picked = rgbaFromColor(color);
    reported_ = picked;
    color_ = picked;
    update();
    emit colorPicked(picked);
}

void ColorWell::endPick()
{
    if (!inPick_)
        return;
    inPick_ = false;
    emit pickEnded();
}

void ColorWell::hideEvent(QHideEvent* event)
{
    closeDialog();
    QAbstractButton::hideEvent(event);
}

bool ColorWell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dialog_ && event->type() == QEvent::Hide) {
        endPick();
        qApp->removeEventFilter(this);
        if (openWell == this)
            openWell = nullptr;
        update();
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !dialog_ || widget->window() != dialog_)
        return false;
    if (event->type() == QEvent::MouseButtonPress && !inPick_) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            inPick_ = true;
            emit pickBegan();
        }
    } else if (event->type() == QEvent::MouseButtonRelease && inPick_) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // After the release has reached the dialog, which may report a colour on it.
            QMetaObject::invokeMethod(this, &ColorWell::endPick, Qt::QueuedConnection);
        }
    } else if (event->type() == QEvent::KeyPress && inPick_) {
        // Escape or Return ends picking from the screen.
        QMetaObject::invokeMethod(this, &ColorWell::endPick, Qt::QueuedConnection);
    }
    return false;
}

QSize ColorWell::sizeHint() const
{
    return {wellWidth, wellHeight};
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Theme::primary(*this);
    const bool active = dialog_ && dialog_->isVisible();

    const ControlFace bezel(rect());
    bezel.paint(painter, *this, isDown(),
                active ? std::optional(QPen(Theme::accent(*this), 1.5)) : std::nullopt);

    const QRectF swatch = bezel.rect().adjusted(4, 4, -4, -4);
    QPainterPath inner;
    inner.addRoundedRect(swatch, 3, 3);
    painter.fillPath(inner, Qt::white);
    painter.fillPath(inner, isEnabled() ? color_.toQColor() : Theme::faded(color_.toQColor(), 0.4));
    painter.strokePath(inner, QPen(Theme::faded(primary, 0.15), 0.75));
    if (hasFocus())
        bezel.paintFocus(painter, *this);
}

} // namespace omrel
