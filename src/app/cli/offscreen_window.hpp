#pragma once

#include <QSize>

#include <chrono>

class QWidget;

namespace omrel::OffscreenWindow {

// Opens `window` so that Qt lays it out and paints it like a shown window, without it ever
// reaching a screen, whatever platform the program runs on: far outside every screen and
// never mapped. It is sized so that `content`, a widget inside it, gets `contentSize` points
// (the window may hold more than its content, a menu bar above it).
void open(QWidget& window, QWidget& content, QSize contentSize);

// Runs the event loop for `slices` periods of `slice` each, laying the window out before each,
// so that deferred layout, drawing and model updates happen.
void settle(QWidget& window, int slices, std::chrono::milliseconds slice);

// Hides and closes the window.
void close(QWidget& window);

} // namespace omrel::OffscreenWindow
