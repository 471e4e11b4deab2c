/*
 * A push button with a title and an optional symbol before it, drawn either filled with the accent
 * colour or with the ordinary bezel. Setters store their value and ask for a repaint, and those
 * that can alter the size hint also call updateGeometry(). sizeHint() and paintEvent() rely on the
 * same font, bar height and symbol constants, so a change to the content's layout has to be made
 * in both.
 */
#include "app/widgets/push_button.hpp"

#include "app/widgets/control_parts.hpp"
#include "app/widgets/icons.hpp"
#include "app/widgets/theme.hpp"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace omrel {

namespace {

constexpr int symbolSide = 15;
constexpr int symbolGap = 6;

} // namespace

PushButton::PushButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PushButton::setKind(Kind kind)
{
    // The kind affects colours only, so the layout is not told.
    kind_ = kind;
    update();
}

void PushButton::setControlSize(Size size)
{
    size_ = size;
    updateGeometry();
    update();
}

void PushButton::setTitleWeight(QFont::Weight weight)
{
    weight_ = weight;
    updateGeometry();
    update();
}

QFont PushButton::titleFont() const
{
    return Theme::font(Theme::TextStyle::body, weight_);
}

void PushButton::setSymbol(const QString& name)
{
    symbol_ = name;
    updateGeometry();
    update();
}

int PushButton::barHeight() const
{
    return size_ == Size::large ? 30 : 24;
}

QSize PushButton::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    // The margins add up to 14 a side when large and 11 otherwise. A regular button with a 40 wide
    // title and a symbol asks for 40 + 22 + 21 = 83.
    int width = metrics.horizontalAdvance(text()) + (size_ == Size::large ? 28 : 22);
    if (!symbol_.isEmpty())
        width += symbolSide + symbolGap;
    return {width, barHeight()};
}

QSize PushButton::minimumSizeHint() const
{
    return sizeHint();
}

void PushButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Theme::primary(*this);
    const bool prominent = kind_ == Kind::prominent;
    const bool enabled = isEnabled();

    const ControlFace bezel(QRectF(0, (height() - barHeight()) / 2.0, width(), barHeight()));
    const QRectF& face = bezel.rect();
    if (prominent) {
        QColor fill = Theme::accent(*this);
        if (isDown())
            fill = fill.darker(115);
        painter.fillPath(bezel.shape(), enabled ? fill : Theme::faded(fill, 0.45));
    } else {
        bezel.paint(painter, *this, isDown(), std::nullopt, enabled ? ControlFace::shadowAlpha : 8);
    }
    if (hasFocus())
        bezel.paintFocus(painter, *this);

    QColor ink = prominent ? Theme::onAccent(*this) : primary;
    // The prominent fill has already been faded above, so its ink is faded less than ink on the
    // ordinary bezel.
    if (!enabled)
        ink = Theme::faded(ink, prominent ? 0.8 : 0.35);

    const QFontMetricsF metrics(titleFont());
    const double textWidth = metrics.horizontalAdvance(text());
    const double contentWidth =
        textWidth + (symbol_.isEmpty() ? 0.0 : symbolSide + static_cast<double>(symbolGap));
    // Centred, and when the button is too narrow the title is cut at its end.
    double x = std::max(8.0, (width() - contentWidth) / 2);
    if (!symbol_.isEmpty()) {
        const QRectF box(x, face.center().y() - symbolSide / 2.0, symbolSide, symbolSide);
        Icons::paint(painter, symbol_, box, ink);
        x += symbolSide + symbolGap;
    }
    painter.setFont(titleFont());
    painter.setPen(ink);
    // At width 60 with 83 of content, x starts at the minimum of 8, the symbol moves it to 29, and
    // 23 remain for the title. The max stops the box from turning negative in a still narrower
    // button.
    const QRectF textBox(x, face.top(), std::max(0.0, width() - 8 - x), face.height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, textBox.width()));
}

} // namespace omrel
