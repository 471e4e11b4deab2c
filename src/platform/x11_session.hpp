#pragma once

struct xcb_connection_t;

namespace omrel {

// The program's own connection to the X server; none when it does not run on X11 (the offscreen
// platform, Wayland).
xcb_connection_t* x11Connection();

// Whether the transparent parts of a window show what lies below. On X11 that takes a
// compositing manager; without one they would show black.
bool translucentWindowsShown();

// Whether a window of the program's own connection holds the X11 clipboard, as the server sees
// it now (the toolkit learns that another program took it over only on a later turn of the
// event loop). False off X11.
bool clipboardHeldHere();

} // namespace omrel
