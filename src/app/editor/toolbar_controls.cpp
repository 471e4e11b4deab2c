/*
 * Draws the toolbar's own buttons and ties the colour button to the editor model. Tool and stroke
 * size buttons only display a state given to them through showOn. ColorButton sends choices from
 * its swatches and colour well to the model, and refresh brings the model's colour back to the
 * circle, the rings and the well. That makes the model the single source of the current colour.
 */
#include "app/editor/toolbar_controls.hpp"

#include "app/editor/editor_model.hpp"
#include "app/widgets/box_layouts.hpp"
#include "app/widgets/color_well.hpp"
#include "app/widgets/control_parts.hpp"
#include "app/widgets/icons.hpp"
#include "app/widgets/painting.hpp"
#include "app/widgets/popover.hpp"
#include "app/widgets/theme.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace omrel {

namespace {

QPainterPath disc(QPointF centre, double diameter)
{
    QPainterPath path;
    path.addEllipse(centre, diameter / 2, diameter / 2);
    return path;
}

// A circle's border drawn inside its edge.
void strokeInside(QPainter& painter, QPointF centre, double diameter, double width,
                  const QColor& color)
{
    // For a diameter of 24 and a width of 1 the radius is 11.5, so the stroke runs from 11 to 12
    // and ends exactly at the circle's edge.
    const double radius = (diameter - width) / 2;
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
}

} // namespace

ToolButton::ToolButton(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol)
{
    // Checkable only so that isChecked can hold the on state. nextCheckState does nothing, so a
    // click does not toggle the button.
    setCheckable(true);
    // The canvas keeps the keyboard: tool letters and arrows must reach it.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToolButton::showOn(bool on)
{
    showChecked(*this, on);
}

void ToolButton::setHelp(const QString& help)
{
    setToolTip(help);
    setAccessibleName(help);
}

QSize ToolButton::sizeHint() const
{
    return {30, 26};
}

void ToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The on state wins over the pressed look, so a button that is already on does not change
    // while it is held down.
    const bool on = isChecked();
    if (on)
        painter.fillPath(roundedRect(rect(), 6), Theme::accent(*this));
    else if (isDown())
        painter.fillPath(roundedRect(rect(), 6), Theme::faded(Theme::primary(*this), 0.1));
    QColor ink = on ? Theme::onAccent(*this) : Theme::primary(*this);
    if (!isEnabled())
        ink = Theme::faded(ink, 0.3);
    // A 14-point symbol at medium weight fills about 17 points.
    const QRectF box(QPointF(0, 0), QSizeF(17, 17));
    // Centred in the frame: at 30 × 26 the 17-point box starts at 6.5, 4.5.
    Icons::paint(painter, symbol_, box.translated(QRectF(rect()).center() - box.center()), ink);
}

StrokeSizeButton::StrokeSizeButton(StrokeSize size, QWidget* parent)
    : QAbstractButton(parent), size_(size)
{
    // As in ToolButton, the checked state is set from outside and a click leaves it alone.
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StrokeSizeButton::showOn(bool on)
{
    showChecked(*this, on);
}

QSize StrokeSizeButton::sizeHint() const
{
    return {26, 26};
}

void StrokeSizeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    if (on)
        painter.fillPath(roundedRect(rect(), 6), Theme::accent(*this));
    else if (isDown())
        painter.fillPath(roundedRect(rect(), 6), Theme::faded(Theme::primary(*this), 0.1));
    // The dots grow with the stroke size but are symbols, not the real line widths.
    const double diameter = size_ == StrokeSize::small ? 5 : size_ == StrokeSize::medium ? 8 : 12;
    painter.fillPath(disc(QRectF(rect()).center(), diameter),
                     on ? Theme::onAccent(*this) : Theme::faded(Theme::primary(*this), 0.75));
}

PaletteSwatch::PaletteSwatch(const RGBA& color, QWidget* parent)
    : QAbstractButton(parent), color_(color)
{
    // Unlike the toolbar buttons, a swatch can be reached with Tab; a click does not give it the
    // focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A swatch has no text, so its hex value is the name that assistive technology reads.
    setAccessibleName(color.hexString());
}

void PaletteSwatch::showRing(bool ring)
{
    // ColorButton::refresh calls this on every swatch, so those whose ring stays as it was skip
    // the repaint.
    if (ring == ring_)
        return;
    ring_ = ring;
    update();
}

QSize PaletteSwatch::sizeHint() const
{
    return {side, side};
}

void PaletteSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    painter.fillPath(disc(centre, 24), color_.toQColor());
    strokeInside(painter, centre, 24, 1, Theme::faded(Theme::primary(*this), 0.2));
    // With a side of 30 and a width of 2.5 the ring covers radii 12.5 to 15, which leaves a gap of
    // 0.5 around the circle of radius 12.
    if (ring_)
        strokeInside(painter, centre, side, 2.5, Theme::accent(*this));
    // Drawn after the selection ring and on the same outer edge, half transparent, so a swatch can
    // show both at once.
    if (hasFocus())
        strokeInside(painter, centre, side, 1.5, Theme::faded(Theme::accent(*this), 0.5));
}

ColorButton::ColorButton(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QAbstractButton(parent), model_(std::move(model)), popover_(new Popover(this))
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const Strings& strings = model_->app().strings();
    setToolTip(strings[S::color]);
    setAccessibleName(strings[S::color]);

    auto* content = new QWidget;
    auto* column = Box::column(content, 10);

    // Cells 26 apart with 6 between them; each swatch is 30 wide for its ring, so 2 between
    // buttons keeps the circles where they belong.
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    constexpr int columns = 5;
    const auto& colors = AnnotationPalette::colors();
    for (size_t i = 0; i < colors.size(); ++i) {
        auto* swatch = new PaletteSwatch(colors[i]);
        // Filled row by row: with five columns, index 7 lands in row 1, column 2.
        grid->addWidget(swatch, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        swatches_.push_back(swatch);
        // The colour is captured by value, so the handler does not depend on the loop's index. A
        // palette click is a finished choice and closes the popover; picking in the colour well
        // leaves it open.
        connect(swatch, &QAbstractButton::clicked, this, [this, color = colors[i]] {
            model_->setColor(color);
            popover_->dismiss();
        });
    }
    auto* gridRow = new QHBoxLayout;
    // The ring sticks out 2 past the circles; the panel's padding is measured to the circles.
    gridRow->setContentsMargins(-2, -2, -2, -2);
    // Equal stretches on both sides keep the grid centred when the panel is wider than it.
    gridRow->addStretch();
    gridRow->addLayout(grid);
    gridRow->addStretch();
    column->addLayout(gridRow);

    auto* customRow = new QHBoxLayout;
    customRow->setSpacing(8);
    auto* label = new QLabel(strings[S::custom]);
    label->setFont(Theme::font(Theme::TextStyle::callout));
    well_ = new ColorWell;
    well_->setAccessibleName(strings[S::custom]);
    label->setBuddy(well_);
    customRow->addWidget(label);
    customRow->addWidget(well_);
    customRow->addStretch();
    column->addLayout(customRow);
    popover_->setContent(content);

    // A drag through the dialog's colour field is one undo step, as a slider drag is.
    connect(well_, &ColorWell::pickBegan, this, [this] { model_->beginContinuous(); });
    connect(well_, &ColorWell::colorPicked, this,
            [this](const RGBA& color) { model_->setColor(color); });
    connect(well_, &ColorWell::pickEnded, this, [this] { model_->endContinuous(); });

    connect(this, &QAbstractButton::clicked, this, &ColorButton::toggle);
    connect(popover_, &Popover::dismissed, this, [this] { update(); });
    // Comes last because it uses the swatches and the well, which have to exist by then.
    refresh();
}

bool ColorButton::isOpen() const
{
    return popover_->isOpen();
}

void ColorButton::toggle()
{
    if (popover_->isOpen())
        popover_->dismiss();
    else
        popover_->open();
}

// Brings the button in line with the model. The constructor connects none of the model's signals
// to it, so the button's owner has to call it when the colour may have changed, for instance after
// a new selection or an undo.
void ColorButton::refresh()
{
    const RGBA color = model_->color();
    // paintEvent draws shown_ rather than asking the model, so a repaint is needed only when this
    // copy changes.
    if (!(color == shown_)) {
        shown_ = color;
        update();
    }
    // Exact equality, all four components: a colour from the dialog that is near a palette
    // colour is not that colour.
    for (PaletteSwatch* swatch : swatches_)
        swatch->showRing(swatch->color() == color);
    // Passed on even when the colour is unchanged, so the well is brought back to the model's
    // colour on each refresh.
    well_->showColor(color);
}

QSize ColorButton::sizeHint() const
{
    return {26, 26};
}

void ColorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    if (isDown())
        painter.fillPath(roundedRect(rect(), 6), Theme::faded(Theme::primary(*this), 0.1));
    // The circle is 20 wide in a 26-wide button, which leaves a rim of 3 where the pressed
    // background shows.
    painter.fillPath(disc(centre, 20), shown_.toQColor());
    strokeInside(painter, centre, 20, 1, Theme::faded(Theme::primary(*this), 0.25));
}

} // namespace omrel
