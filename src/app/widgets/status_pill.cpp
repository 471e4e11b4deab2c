/*
 * Paints a message in a capsule with a soft shadow and moves its opacity with one reused
 * animation. fadeIn() and fadeOut() record the goal in showing_ and call animateTo(), which starts
 * from the present opacity, so a fade can turn round midway. Each step of the animation stores
 * opacity_ and repaints; the end of a fade hides the widget only if showing_ is false.
 */
#include "app/widgets/status_pill.hpp"

#include "app/widgets/theme.hpp"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace omrel {

namespace {

constexpr int paddingX = 14;
constexpr int paddingY = 7;

QFont pillFont()
{
    return Theme::font(Theme::TextStyle::callout, QFont::Medium);
}

} // namespace

StatusPill::StatusPill(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QString());
    hide();
    fade_.setDuration(fadeMilliseconds);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        update();
    });
    connect(&fade_, &QVariantAnimation::finished, this, [this] {
        if (!showing_)
            hide();
    });
}

void StatusPill::setMessage(const QString& text, bool error)
{
    if (text == text_ && error == error_)
        return;
    text_ = text;
    error_ = error;
    setAccessibleName(text);
    updateGeometry();
    // resize() keeps the top-left corner, so a pill centred by its owner needs placing again when
    // the text changes its width.
    resize(sizeHint());
    update();
    // Assistive technology reads a status that changes often as a live region.
    if (isVisible()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void StatusPill::fadeIn()
{
    showing_ = true;
    // Only a hidden pill starts from 0; one caught fading out at 0.4 goes on from 0.4.
    if (!isVisible()) {
        opacity_ = 0;
        show();
        raise();
    }
    animateTo(1);
}

void StatusPill::fadeOut()
{
    showing_ = false;
    if (!isVisible())
        return;
    animateTo(0);
}

void StatusPill::showAtOnce()
{
    // Stopped first, or the next step of a running fade would overwrite the full opacity.
    fade_.stop();
    showing_ = true;
    opacity_ = 1;
    show();
    update();
}

void StatusPill::animateTo(double target)
{
    fade_.stop();
    // No animation runs when the goal is already reached, so the finished handler will not do the
    // hiding and it happens here.
    if (opacity_ == target) {
        if (target == 0)
            hide();
        return;
    }
    fade_.setStartValue(opacity_);
    fade_.setEndValue(target);
    fade_.start();
}

QSize StatusPill::sizeHint() const
{
    const QFontMetrics metrics(pillFont());
    const int width = metrics.horizontalAdvance(text_) + 2 * paddingX;
    const int height = metrics.height() + 2 * paddingY;
    return {width + 2 * shadowMargin, height + 2 * shadowMargin};
}

QRect StatusPill::capsuleRect() const
{
    return rect().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void StatusPill::paintEvent(QPaintEvent*)
{
    if (opacity_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);

    const QRectF capsule = capsuleRect();
    const double radius = capsule.height() / 2;

    // A soft shadow 2 below: rings of falling strength stand in for a blur of radius 6.
    for (int i = 6; i >= 1; --i) {
        QPainterPath ring;
        ring.addRoundedRect(capsule.translated(0, 2).adjusted(-i, -i, i, i), radius + i,
                            radius + i);
        // The filled rings overlap, so their alphas of 1, 1, 2, 3, 3 and 4, from the outermost
        // inwards, add up to about 14 of 255 at the capsule's edge. The lowest ring reaches 2 + 6
        // = 8 below it, which just fills shadowMargin.
        painter.fillPath(ring, QColor(0, 0, 0, static_cast<int>(std::round(4.0 * (7 - i) / 6))));
    }

    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    painter.fillPath(shape, Theme::faded(Theme::windowBackground(*this), 0.9));
    QPainterPath border;
    const QRectF inner = capsule.adjusted(0.25, 0.25, -0.25, -0.25);
    border.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    painter.strokePath(border, QPen(Theme::faded(Theme::primary(*this), 0.1), 0.5));

    painter.setFont(pillFont());
    painter.setPen(error_ ? Theme::error(*this) : Theme::primary(*this));
    painter.drawText(capsule, Qt::AlignCenter, text_);
}

} // namespace omrel
