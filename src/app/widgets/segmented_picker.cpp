/*
 * Draws a bar of equally wide segments and turns clicks and arrow keys into a choice. A press
 * stores the segment under the cursor in pressed_, and the release picks it only if the cursor is
 * still over that segment. Clicks and keys both end in choose(), which updates current_ through
 * showCurrent() and then emits picked(). Hit testing and painting share segmentRect(), so what is
 * seen and what is clicked cannot drift apart.
 */
#include "app/widgets/segmented_picker.hpp"

#include "app/widgets/icons.hpp"
#include "app/widgets/theme.hpp"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace omrel {

namespace {

constexpr int barHeight = 24;
constexpr int inset = 2;    // between the track and the chosen segment's face
constexpr int textPad = 12; // on each side of a segment's title
constexpr double radius = 6;
constexpr int symbolSide = 14;
constexpr int symbolGap = 5;

QFont segmentFont()
{
    return Theme::font(Theme::TextStyle::body);
}

} // namespace

SegmentedPicker::SegmentedPicker(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SegmentedPicker::setSegments(const QStringList& titles)
{
    titles_ = titles;
    // Keeps the choice inside a shorter list: with the fifth of five chosen, a change to three
    // titles gives min(4, 2) = 2. An empty list gives -1, no choice, and refilling it leaves -1
    // until something is chosen. No picked() is emitted.
    current_ = std::min(current_, static_cast<int>(titles_.size()) - 1);
    updateGeometry();
    update();
}

void SegmentedPicker::setSymbols(const QStringList& names)
{
    symbols_ = names;
    updateGeometry();
    update();
}

void SegmentedPicker::showCurrent(int index)
{
    // There is no range check here: an index outside the titles matches no segment in
    // paintEvent(), so nothing is drawn as chosen.
    if (index == current_)
        return;
    current_ = index;
    update();
}

QRect SegmentedPicker::segmentRect(int index) const
{
    const int count = std::max(1, static_cast<int>(titles_.size()));
    const int inner = width() - 2 * inset;
    // Multiplying before dividing spreads the remainder, and each right edge is the next left
    // edge. A width of 104 with three segments leaves 100 inside, so the edges fall at 2, 35, 68
    // and 102.
    const int left = inset + inner * index / count;
    const int right = inset + inner * (index + 1) / count;
    return {left, inset, right - left, barHeight - 2 * inset};
}

int SegmentedPicker::segmentAt(const QPoint& position) const
{
    for (int i = 0; i < titles_.size(); ++i) {
        // Growing by the inset makes the rim of the track clickable too. Neighbours then overlap
        // by a few pixels around their border, where the lower index wins.
        if (segmentRect(i).adjusted(-inset, -inset, inset, inset).contains(position))
            return i;
    }
    return -1;
}

QSize SegmentedPicker::sizeHint() const
{
    // Segments share the width equally, so each is as wide as the widest title needs.
    const QFontMetrics metrics(segmentFont());
    int widest = 0;
    for (const QString& title : titles_)
        widest = std::max(widest, metrics.horizontalAdvance(title));
    if (!symbols_.isEmpty())
        widest += symbolSide + symbolGap;
    return {static_cast<int>(titles_.size()) * (widest + 2 * textPad) + 2 * inset, barHeight};
}

QSize SegmentedPicker::minimumSizeHint() const
{
    return sizeHint();
}

void SegmentedPicker::choose(int index)
{
    if (index < 0 || index >= titles_.size())
        return;
    // Updated before the signal, so a slot that reads current() sees the new index. Choosing the
    // segment already chosen still emits picked().
    showCurrent(index);
    emit picked(index);
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = segmentAt(event->position().toPoint());
    update();
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int pressed = std::exchange(pressed_, -1);
    update();
    if (pressed >= 0 && pressed == segmentAt(event->position().toPoint()))
        choose(pressed);
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // With nothing chosen (-1) either arrow picks index 0. At an end the index stays the same but
    // is reported again; with no titles choose() refuses it.
    case Qt::Key_Left: choose(std::max(0, current_ - 1)); break;
    case Qt::Key_Right: choose(std::min(static_cast<int>(titles_.size()) - 1, current_ + 1)); break;
    default: QWidget::keyPressEvent(event); return;
    }
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Theme::primary(*this);
    const double opacity = isEnabled() ? 1 : 0.4;

    const QRectF track = QRectF(0, 0, width(), barHeight).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    painter.fillPath(trackPath, Theme::faded(primary, 0.07));
    painter.strokePath(trackPath, QPen(Theme::faded(primary, 0.12), 1));

    // Thin rules between segments that are not next to the chosen one.
    for (int i = 1; i < titles_.size(); ++i) {
        // Rule i stands between segments i - 1 and i: of four segments with index 1 chosen, only
        // rule 3 is drawn.
        if (i == current_ || i - 1 == current_)
            continue;
        const double x = segmentRect(i).left();
        painter.setPen(QPen(Theme::faded(primary, 0.15), 1));
        painter.drawLine(QPointF(x, 6), QPointF(x, barHeight - 6));
    }

    painter.setFont(segmentFont());
    for (int i = 0; i < titles_.size(); ++i) {
        const QRectF segment = segmentRect(i);
        if (i == current_) {
            QPainterPath face;
            face.addRoundedRect(segment, radius - inset, radius - inset);
            painter.fillPath(face.translated(0, 0.5), QColor(0, 0, 0, 28));
            painter.fillPath(face, Theme::controlFace(*this));
        } else if (i == pressed_) {
            QPainterPath face;
            face.addRoundedRect(segment, radius - inset, radius - inset);
            painter.fillPath(face, Theme::faded(primary, 0.08));
        }
        const QColor ink = Theme::faded(primary, opacity);
        if (i < symbols_.size() && !symbols_[i].isEmpty()) {
            const double titleWidth = QFontMetricsF(segmentFont()).horizontalAdvance(titles_[i]);
            // Centres symbol, gap and title as one group: a title 41 wide makes 60 in all, so the
            // symbol starts 30 left of the centre.
            const double left = segment.center().x() - (symbolSide + symbolGap + titleWidth) / 2;
            Icons::paint(
                painter, symbols_[i],
                QRectF(left, segment.center().y() - symbolSide / 2.0, symbolSide, symbolSide), ink);
            painter.setPen(ink);
            painter.drawText(QRectF(left + symbolSide + symbolGap, segment.top(), titleWidth + 1,
                                    segment.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, titles_[i]);
            continue;
        }
        painter.setPen(ink);
        painter.drawText(segment, Qt::AlignCenter, titles_[i]);
    }
    if (hasFocus()) {
        painter.setPen(QPen(Theme::faded(Theme::accent(*this), 0.6), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

} // namespace omrel
