/*
 * Paints a sliding switch on top of QAbstractButton, which handles clicks and the space bar, keeps
 * the checked state and emits toggled. paintEvent() only reads that state, so the knob jumps to
 * its new side without an animation.
 */
#include "app/widgets/toggle_switch.hpp"

#include "app/widgets/control_parts.hpp"
#include "app/widgets/theme.hpp"

#include <QPainter>

namespace omrel {

namespace {

// The small control size.
constexpr int trackWidth = 32;
constexpr int trackHeight = 18;

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::showOn(bool on)
{
    // A plain setChecked() would emit toggled on a change, which a state shown from outside must
    // not do.
    showChecked(*this, on);
}

QSize ToggleSwitch::sizeHint() const
{
    return {trackWidth + 2, trackHeight + 2};
}

bool ToggleSwitch::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track((width() - trackWidth) / 2.0, (height() - trackHeight) / 2.0, trackWidth,
                       trackHeight);
    const double radius = trackHeight / 2.0;
    const QColor primary = Theme::primary(*this);
    QColor fill = isChecked() ? Theme::accent(*this) : Theme::faded(primary, 0.12);
    if (!isEnabled())
        fill = Theme::faded(fill, 0.5);
    painter.setPen(isChecked() ? Qt::NoPen : QPen(Theme::faded(primary, 0.1), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    const double knob = trackHeight - 4;
    // Leaves 2 pixels between knob and track on either side. At the hinted width of 34 the track
    // runs from 1 to 33, so the 14 pixel knob starts at 17 when on and at 3 when off.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    const QRectF face(x, track.top() + 2, knob, knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, isDown() ? 50 : 35));
    painter.drawEllipse(face.translated(0, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(face);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::faded(Theme::accent(*this), 0.6), 2));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}

} // namespace omrel
