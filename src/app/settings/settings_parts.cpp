/*
 * Supplies the small widgets that the settings pages are put together from, and a form that places
 * them in a grid of two columns. The link and symbol buttons paint themselves, so their size hints
 * and paint methods have to agree on the margins. A switch row passes clicks on its title to the
 * switch, and whoever listens to the switch need not know which of them was clicked.
 */
#include "app/settings/settings_parts.hpp"

#include "app/widgets/app_icon.hpp"
#include "app/widgets/box_layouts.hpp"
#include "app/widgets/icons.hpp"

#include "app/widgets/toggle_switch.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace omrel {

// Plain text keeps characters such as "<" in a message from being read as markup.
NoteLabel::NoteLabel(const QString& text, Theme::TextStyle style, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(Theme::font(style));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void NoteLabel::setColor(const QColor& color)
{
    // Works on a copy of the palette and replaces the one role that a label draws its text with;
    // the other roles stay as they were.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

SwitchRow::SwitchRow(const QString& title, QWidget* parent)
    : QWidget(parent), toggle_(new ToggleSwitch), title_(new QLabel(title))
{
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Theme::font(Theme::TextStyle::body));
    title_->setBuddy(toggle_);
    // A label has no click signal, so the row watches its events in eventFilter. The switch gets
    // the title as its accessible name because the visible text belongs to the label.
    title_->installEventFilter(this);
    toggle_->setAccessibleName(title);
    auto* row = Box::row(this, spacing);
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    row->addWidget(title_, 1, Qt::AlignVCenter);
}

// The distance from the row's left edge to its title: a switch 40 wide with a spacing of 8 would
// give 48. GeneralSettings indents its notes by this much.
int SwitchRow::titleIndent() const
{
    return toggle_->sizeHint().width() + spacing;
}

bool SwitchRow::eventFilter(QObject* watched, QEvent* event)
{
    // The click counts on release and inside the title, so moving off it before letting go
    // cancels. click() makes the switch emit its usual signals, and returning true ends the
    // handling of the event.
    if (watched == title_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        title_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        toggle_->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

LinkButton::LinkButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setFont(Theme::font(Theme::TextStyle::body));
    setCursor(Qt::PointingHandCursor);
    // Focus comes from the Tab key and not from a mouse click, so a clicked link does not keep the
    // underline that paintEvent draws for focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 2 extra pixels each way are the ones paintEvent takes off again: a text of 60 by 17 gets
    // a widget of 62 by 19 and is drawn in 60 by 17.
    return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void LinkButton::enterEvent(QEnterEvent* event)
{
    // paintEvent reads the flag, so a change needs a repaint to be seen.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont face = font();
    face.setUnderline(hovered_ || hasFocus());
    painter.setFont(face);
    QColor ink = Theme::accent(*this);
    if (isDown())
        ink = ink.darker(130);
    painter.setPen(ink);
    painter.drawText(rect().adjusted(0, 1, -2, -1), Qt::AlignLeft | Qt::AlignVCenter, text());
}

SymbolButton::SymbolButton(const QString& symbol, int side, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), side_(side)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolButton::sizeHint() const
{
    // Leaves 2 pixels on each side for the focus ring. With a side of 16 the widget is 20 wide,
    // and the inset in paintEvent brings the symbol back to 16.
    return {side_ + 4, side_ + 4};
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor ink = Theme::secondary(*this);
    if (isDown())
        ink = Theme::primary(*this);
    Icons::paint(painter, symbol_, QRectF(rect()).adjusted(2, 2, -2, -2), ink);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::faded(Theme::accent(*this), 0.6), 2));
        // The pen is 2 wide and runs 1 pixel inside the edge, so the ring fills the 2-pixel margin
        // and is not cut off.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

AppIconView::AppIconView(int side, QWidget* parent) : QWidget(parent)
{
    setFixedSize(side, side);
    // A picture of the program, which its name beside it already says.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void AppIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintAppIcon(painter, rect());
}

SettingsForm::SettingsForm(QGridLayout* grid) : grid_(grid)
{
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(10);
    // Spare width goes to the content column, and the titles take no more than they need.
    grid_->setColumnStretch(1, 1);
}

void SettingsForm::addRow(const QString& title, QWidget* content, int controlHeight)
{
    // The grid's row count is the next free index, so rows stack in the order of the calls.
    const int row = grid_->rowCount();
    if (title.isEmpty()) {
        // No title at all, so that the row takes no room while its content is hidden.
        grid_->addWidget(content, row, 1, Qt::AlignTop);
        // Keeps lastTitle_ from pointing at the title of an earlier row.
        lastTitle_ = nullptr;
        return;
    }
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(Theme::TextStyle::body));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label sits at the top of its row with its text centred in this height. With 24, the
    // title lines up with the middle of a control 24 high, even if the content grows taller; 0
    // sets no minimum.
    label->setMinimumHeight(controlHeight);
    label->setBuddy(content);
    grid_->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
    grid_->addWidget(content, row, 1, Qt::AlignTop);
    lastTitle_ = label;
}

} // namespace omrel
