#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <optional>
#include <span>

class QWidget;

namespace omrel {

// A short message near the top of the screen under the pointer, for the outcome of work started
// outside an editor (a failed capture, a text capture, an empty clipboard). It never takes the
// focus, clicks go through it to what lies below, and a new one replaces the one on screen.
namespace Toast {

struct Timing {
    std::chrono::milliseconds shown{2200};
    std::chrono::milliseconds fade{300};
};

// Room around the pill, and the gap between the top of the work area and the toast.
constexpr int padding = 10;
constexpr int topGap = 24;

struct Screen {
    QRect geometry;
    QRect workArea;
};

// Main thread only.
void show(const QString& text);

// The toast on screen or fading; none once it has gone.
QWidget* panel();

// How long a toast stays and how long it fades; tests shorten it.
void setTiming(Timing timing);
Timing timing();

// The work area of the first screen whose frame holds the pointer, else of the first screen
// (the primary); none without screens.
std::optional<QRect> workArea(QPoint pointer, std::span<const Screen> screens);
// Where a toast of `size` goes: centred, `topGap` below the top of the work area.
QPoint origin(QSize size, const QRect& workArea);

} // namespace Toast

} // namespace omrel
