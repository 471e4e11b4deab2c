#pragma once

struct xcb_connection_t;

namespace omrel {

// The program's own connection to the X server; none when it does not run on X11 (the offscreen
// platform, Wayland).
xcb_connection_t* x11Connection();

// Whether the transparent parts of a window show what lies below. On X11 that takes a
// compositing manager; without one they would show black.
bool translucentWindowsShown();

} // namespace omrel
