#pragma once

#include <QSlider>

namespace omrel {

// A horizontal slider over 0…1 that tells a continuous gesture from a single change: a press
// with the mouse begins a gesture (the handle jumps to the pointer when the press is beside
// it), every value while the button is held is part of it, and the release ends it. Keys and
// the wheel make single changes. Showing a value from outside reports nothing.
class GestureSlider final : public QSlider {
    Q_OBJECT

public:
    static constexpr int steps = 1000;

    explicit GestureSlider(QWidget* parent = nullptr);

    double fraction() const;
    // Shows the value without reporting it. Ignored during a gesture, so that a model that
    // publishes every value of a drag cannot pull the handle away from the pointer.
    void showFraction(double value);
    bool inGesture() const { return gesture_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void gestureBegan();
    // A value inside a gesture.
    void gestureValue(double value);
    void gestureEnded();
    // A value from the keyboard or the wheel, outside any gesture.
    void valueStepped(double value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void report(int value);
    void endGesture();
    int valueAt(double x) const;
    QRectF handleRect() const;

    bool gesture_ = false;
    bool showing_ = false;
    // Where on the handle the pointer took it, so that the handle does not jump under it.
    double grabOffset_ = 0;
};

} // namespace omrel
