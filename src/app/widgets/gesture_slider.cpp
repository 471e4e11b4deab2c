/*
 * Turns Qt's integer slider into a 0…1 control that separates drags from single steps. The mouse
 * handlers replace QSlider's own: a press opens the gesture, moves set values, and the release or
 * hiding the widget closes it. Value changes from any source arrive in report() through
 * valueChanged, where two flags decide what goes out: showing_ silences the change, gesture_ picks
 * gestureValue over valueStepped.
 */
#include "app/widgets/gesture_slider.hpp"

#include "app/widgets/theme.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace omrel {

namespace {

constexpr int knob = 14;
constexpr double track = 3;

} // namespace

GestureSlider::GestureSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(0, steps);
    // Of 1000 steps a single step takes 10 and a page 100, so 0.01 and 0.1 of the range.
    setSingleStep(steps / 100);
    setPageStep(steps / 10);
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractSlider::valueChanged, this, &GestureSlider::report);
}

double GestureSlider::fraction() const
{
    return static_cast<double>(value()) / steps;
}

void GestureSlider::showFraction(double value)
{
    if (gesture_)
        return;
    // NaN and infinities become 0, as lround() has no usable result for them.
    const double clamped = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    // setValue() emits valueChanged before it returns, so the flag is up exactly while report()
    // runs for this change.
    showing_ = true;
    setValue(static_cast<int>(std::lround(clamped * steps)));
    showing_ = false;
}

void GestureSlider::report(int value)
{
    if (showing_)
        return;
    const double fraction = static_cast<double>(value) / steps;
    if (gesture_)
        emit gestureValue(fraction);
    else
        emit valueStepped(fraction);
}

QRectF GestureSlider::handleRect() const
{
    // The left edge travels over the width less one knob: at width 114, value 500 puts it at 50
    // and the centre at 57.
    const double usable = std::max(0, width() - knob);
    return {usable * value() / steps, (height() - knob) / 2.0, double(knob), double(knob)};
}

int GestureSlider::valueAt(double x) const
{
    // The inverse of handleRect(), with x as the wanted centre of the handle: at width 114, x 57
    // gives (57 - 7) / 100 = 0.5, thus 500. The minimum of 1 keeps the division defined when the
    // widget is no wider than the knob.
    const double usable = std::max(1, width() - knob);
    const double fraction = (x - knob / 2.0) / usable;
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * steps));
}

void GestureSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || gesture_) {
        event->ignore();
        return;
    }
    event->accept();
    // The flag and gestureBegan come before any new value, so that a jump to the pointer is
    // reported inside the gesture.
    gesture_ = true;
    emit gestureBegan();
    setSliderDown(true);
    // A press beside the handle moves it under the pointer, as the desktop's sliders do.
    const QPointF at = event->position();
    if (!handleRect().contains(at))
        setValue(valueAt(at.x()));
    // Taken after any jump, so that it is the distance from the handle's present centre.
    grabOffset_ = at.x() - handleRect().center().x();
}

void GestureSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!gesture_) {
        event->ignore();
        return;
    }
    event->accept();
    // Dragging past an end stays at 0 or 1000, since valueAt() clamps, and an unchanged value
    // emits nothing.
    setValue(valueAt(event->position().x() - grabOffset_));
}

void GestureSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !gesture_) {
        event->ignore();
        return;
    }
    event->accept();
    endGesture();
}

void GestureSlider::hideEvent(QHideEvent* event)
{
    // A gesture must not outlive the widget on screen: the model would stay grouped.
    if (gesture_)
        endGesture();
    QSlider::hideEvent(event);
}

void GestureSlider::endGesture()
{
    // Cleared first, so that a listener of gestureEnded can call showFraction() at once and have
    // it accepted.
    gesture_ = false;
    setSliderDown(false);
    emit gestureEnded();
}

QSize GestureSlider::sizeHint() const
{
    // The 2 pixels above and below the knob just hold the focus ring: its path lies 1 outside the
    // knob and half its pen adds 1 more.
    return {120, knob + 4};
}

QSize GestureSlider::minimumSizeHint() const
{
    return {knob * 3, knob + 4};
}

void GestureSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QRectF handle = handleRect();
    const double centreY = height() / 2.0;

    const QRectF groove(knob / 2.0, centreY - track / 2, width() - knob, track);
    QPainterPath whole;
    whole.addRoundedRect(groove, track / 2, track / 2);
    painter.fillPath(whole, Theme::faded(Theme::primary(*this), 0.15));
    QRectF filled = groove;
    // The filled part ends at the handle's centre, where the handle, drawn later, hides the seam.
    filled.setRight(handle.center().x());
    QPainterPath done;
    done.addRoundedRect(filled, track / 2, track / 2);
    painter.fillPath(done,
                     enabled ? Theme::accent(*this) : Theme::faded(Theme::primary(*this), 0.3));

    const QRectF face = handle.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawEllipse(face.translated(0, 0.5));
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Theme::faded(Theme::primary(*this), 0.25), 0.75));
    painter.drawEllipse(face);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::faded(Theme::accent(*this), 0.6), 2));
        painter.drawEllipse(face.adjusted(-1.5, -1.5, 1.5, 1.5));
    }
}

} // namespace omrel
