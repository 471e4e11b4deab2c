#pragma once

#include <QAbstractButton>

namespace omrel {

// An on/off switch. A click or the space bar flips it and reports the new state through
// `toggled`; showing a state from outside reports nothing.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    void showOn(bool on);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

} // namespace omrel
