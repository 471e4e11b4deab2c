/*
 * A button that opens a menu below itself and reports the choice. A click runs openMenu(), whose
 * popup makes the menu emit aboutToShow, and fillMenu() then rebuilds the actions from items_ and
 * current_. Because of that, setItems() and showCurrent() leave the menu alone. Choosing an item
 * only emits chosen(); the mark and the title stay as they were until the owner sets them.
 */
#include "app/widgets/pull_down.hpp"

#include "app/widgets/control_parts.hpp"
#include "app/widgets/icons.hpp"
#include "app/widgets/theme.hpp"

#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace omrel {

namespace {

constexpr int barHeight = 24;
constexpr int chevronWidth = 18;

QFont titleFont()
{
    return Theme::font(Theme::TextStyle::body);
}

} // namespace

PullDown::PullDown(QWidget* parent) : QAbstractButton(parent), menu_(new QMenu(this))
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &PullDown::openMenu);
    connect(menu_, &QMenu::aboutToShow, this, &PullDown::fillMenu);
}

PullDown::~PullDown() = default;

void PullDown::setItems(const QStringList& titles)
{
    items_ = titles;
    // An index beyond a shortened list becomes -1, which marks nothing: 4 is dropped when three
    // titles arrive.
    if (current_ >= items_.size())
        current_ = -1;
    updateGeometry();
}

void PullDown::showCurrent(int index)
{
    // No repaint is needed, as the button's face shows only the title. An index that matches no
    // item leaves the menu without a checkmark.
    current_ = index;
}

void PullDown::openMenu()
{
    menu_->setMinimumWidth(width());
    menu_->popup(mapToGlobal(QPoint(0, height() + 2)));
}

void PullDown::fillMenu()
{
    // Clearing deletes the menu's own actions and their connections with them, so the indices
    // captured below belong to the current list.
    menu_->clear();
    const Icons::Tint tint{Theme::primary(*this), Theme::faded(Theme::primary(*this), 0.35),
                           Theme::onAccent(*this)};
    const QIcon check = Icons::icon(QStringLiteral("checkmark"), tint);
    for (int i = 0; i < items_.size(); ++i) {
        QAction* action = menu_->addAction(items_[i]);
        if (i == current_)
            action->setIcon(check);
        connect(action, &QAction::triggered, this, [this, i] { emit chosen(i); });
    }
}

QSize PullDown::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    // paintEvent() takes 10 on the left and 22 on the right from the face, 32 of the 38 added
    // here, so the title fits uncut while the face is at most 6 narrower than the widget.
    return {metrics.horizontalAdvance(text()) + 20 + chevronWidth, barHeight};
}

QSize PullDown::minimumSizeHint() const
{
    return {60, barHeight};
}

void PullDown::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Theme::primary(*this);
    // The bar keeps its 24 height and is centred in a taller widget: at height 30 it starts at 3.
    const ControlFace bezel(QRectF(0, (height() - barHeight) / 2.0, width(), barHeight));
    bezel.paint(painter, *this, isDown());
    if (hasFocus())
        bezel.paintFocus(painter, *this);
    const QRectF& face = bezel.rect();

    const QColor ink = isEnabled() ? primary : Theme::faded(primary, 0.35);
    painter.setFont(titleFont());
    painter.setPen(ink);
    const QRectF textBox = face.adjusted(10, 0, -chevronWidth - 4, 0);
    const QFontMetricsF metrics(titleFont());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, textBox.width()));

    // Up and down chevrons: the mark of a menu that opens in place.
    const double cx = face.right() - chevronWidth / 2.0 - 3;
    const double cy = face.center().y();
    QPainterPath chevrons;
    chevrons.moveTo(cx - 3, cy - 1.5);
    chevrons.lineTo(cx, cy - 4.5);
    chevrons.lineTo(cx + 3, cy - 1.5);
    chevrons.moveTo(cx - 3, cy + 1.5);
    chevrons.lineTo(cx, cy + 4.5);
    chevrons.lineTo(cx + 3, cy + 1.5);
    painter.strokePath(
        chevrons, QPen(Theme::faded(ink, 0.8), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

} // namespace omrel
