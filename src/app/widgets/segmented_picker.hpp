#pragma once

#include <QStringList>
#include <QWidget>

namespace omrel {

// A row of segments of which one is chosen. A click or the arrow keys choose a segment and
// report it; showing a choice from outside reports nothing.
class SegmentedPicker final : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedPicker(QWidget* parent = nullptr);

    void setSegments(const QStringList& titles);
    const QStringList& segments() const { return titles_; }
    // Symbol names of Icons drawn before the titles, one per segment; none by default.
    void setSymbols(const QStringList& names);
    const QStringList& symbols() const { return symbols_; }
    int current() const { return current_; }
    void showCurrent(int index);

    // The rectangle of a segment, for clicks in tests and for drawing.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);
    int segmentAt(const QPoint& position) const;

    QStringList titles_;
    QStringList symbols_;
    int current_ = -1;
    int pressed_ = -1;
};

} // namespace omrel
