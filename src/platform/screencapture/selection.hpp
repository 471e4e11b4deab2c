#pragma once

#include <QRect>
#include <QString>

#include <cstdint>
#include <variant>

struct xcb_connection_t;

namespace omrel::screencapture {

// What the user chose on screen, in root-window pixels.
struct Selected {
    QRect area;
    std::uint32_t window = 0; // the window slop reports under the selection; 0 for none
};
struct Cancelled {};
struct SelectionError {
    QString reason;
};
using Selection = std::variant<Selected, Cancelled, SelectionError>;

enum class SelectionKind {
    areaOrWindow, // a drag selects an area, a click picks a window
    window,       // a click picks a window
};

// Lets the user select with slop, started from PATH with an argument list. slop goes down with
// this process, so a selection never keeps the pointer grabbed.
Selection selectOnScreen(SelectionKind kind);

// The window's area without the shadow that client-side decorations draw inside it
// (_GTK_FRAME_EXTENTS on the window or its client), in root-window pixels; `area` unchanged
// when the window has none.
QRect withoutShadow(xcb_connection_t* connection, std::uint32_t window, QRect area);

} // namespace omrel::screencapture
