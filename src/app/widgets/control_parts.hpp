#pragma once

#include <QPainterPath>
#include <QPen>
#include <QRectF>

#include <optional>

class QAbstractButton;
class QPainter;
class QWidget;

namespace omrel {

// The face the plain controls share (push buttons, pull-downs, colour wells): a rounded shape
// with a faint shadow half a point below it, filled with the palette's field colour, a shade
// darker while pressed, and edged with a faded line.
class ControlFace {
public:
    // The face fills `box` less half a point all round, so that its 1-point edge is sharp.
    explicit ControlFace(const QRectF& box);

    const QRectF& rect() const { return rect_; }
    const QPainterPath& shape() const { return shape_; }

    // The shadow's alpha; a disabled push button's is fainter.
    static constexpr int shadowAlpha = 18;

    // `edge` takes the place of the faded edge on a control that marks a state of its own by it.
    void paint(QPainter& painter, const QWidget& control, bool down,
               const std::optional<QPen>& edge = std::nullopt, int shadow = shadowAlpha) const;
    // The ring over the face of a control that has the keyboard focus.
    void paintFocus(QPainter& painter, const QWidget& control) const;

private:
    QRectF rect_;
    QPainterPath shape_;
};

// Shows a state the model set on a checkable button: a state shown is not one chosen, so the
// button reports nothing.
void showChecked(QAbstractButton& button, bool checked);

} // namespace omrel
