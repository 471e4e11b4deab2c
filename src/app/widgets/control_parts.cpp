/*
 * Paints the common face of controls and sets check states silently. A ControlFace computes its
 * rounded path once, for one box; paint() lays down shadow, fill and edge in that order, and
 * paintFocus() belongs after it, since the ring runs along the same path as the edge.
 */
#include "app/widgets/control_parts.hpp"

#include "app/widgets/theme.hpp"

#include <QAbstractButton>
#include <QPainter>
#include <QSignalBlocker>

namespace omrel {

ControlFace::ControlFace(const QRectF& box) : rect_(box.adjusted(0.5, 0.5, -0.5, -0.5))
{
    shape_.addRoundedRect(rect_, 6, 6);
}

void ControlFace::paint(QPainter& painter, const QWidget& control, bool down,
                        const std::optional<QPen>& edge, int shadow) const
{
    painter.fillPath(shape_.translated(0, 0.5), QColor(0, 0, 0, shadow));
    const QColor face = Theme::controlFace(control);
    painter.fillPath(shape_, down ? face.darker(108) : face);
    painter.strokePath(shape_, edge ? *edge : QPen(Theme::faded(Theme::primary(control), 0.18), 1));
}

void ControlFace::paintFocus(QPainter& painter, const QWidget& control) const
{
    painter.strokePath(shape_, QPen(Theme::faded(Theme::accent(control), 0.6), 2));
}

void showChecked(QAbstractButton& button, bool checked)
{
    if (checked == button.isChecked())
        return;
    // The blocker puts the button's earlier signal state back when it leaves scope.
    const QSignalBlocker blocker(&button);
    button.setChecked(checked);
    button.update();
}

} // namespace omrel
