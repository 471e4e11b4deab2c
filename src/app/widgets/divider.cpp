/*
 * A widget fixed at one pixel across its direction and expanding along it, painted as a single
 * filled rectangle.
 */
#include "app/widgets/divider.hpp"

#include "app/widgets/theme.hpp"

#include <QPainter>

namespace omrel {

Divider::Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is looked up on each paint, not kept.
    painter.fillRect(rect(), Theme::separator(*this));
}

} // namespace omrel
