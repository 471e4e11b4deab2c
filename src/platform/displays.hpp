#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>

#include <expected>
#include <optional>
#include <span>
#include <vector>

struct xcb_connection_t;
struct xcb_screen_t;

namespace omrel {

// The X display's monitors as the program and omrel-screencapture both number them, in the
// native pixels of the root window (scaling never enters). Monitor n of a full-screen capture
// is element n - 1.
struct Displays {
    // The active monitors, the primary one first, then in the server's order.
    std::vector<QRect> monitors;
    // None when the pointer is on another X screen.
    std::optional<QPoint> pointer;
    // Pixels per point of the desktop (1, 2 or 3), from the Xft.dpi resource.
    int scale = 1;

    bool operator==(const Displays&) const = default;
};

namespace DisplayList {

// The 1-based number of the first monitor that holds the point, where a monitor holds its
// left and top edges but not its right and bottom ones; 1 when none holds it.
int numberUnder(std::span<const QRect> monitors, std::optional<QPoint> point);

// The scale the resource string of the root window (RESOURCE_MANAGER) gives: Xft.dpi over
// 96, rounded, between 1 and 3; 1 without an Xft.dpi line.
int scaleFromResources(const QByteArray& resources);

// The displays of an open connection. A server without RandR monitors counts the whole
// screen as one.
std::expected<Displays, QString> query(xcb_connection_t* connection, xcb_screen_t* screen);
// The number of the monitor under the pointer, for a full-screen capture, over the running
// application's X connection; 1 when it has none (not on X11) or the pointer is on no monitor.
int numberUnderPointer();

} // namespace DisplayList

} // namespace omrel
