#pragma once

#include <QWidget>

namespace omrel {

// A line one pixel thick across its parent, in the separator colour: horizontal dividers
// stretch in width, vertical ones in height unless given a fixed length.
class Divider final : public QWidget {
public:
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace omrel
