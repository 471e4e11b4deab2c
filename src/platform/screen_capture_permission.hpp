#pragma once

#include <memory>

namespace omrel {

// Whether the program may read the screen's pixels. An X11 session lets every client read the
// root window, so there is nothing to ask for there; any other session (Wayland, the offscreen
// platform) gives the program no way to take a screenshot at all.
class ScreenCapturePermission {
public:
    virtual ~ScreenCapturePermission() = default;

    // Asks the user nothing; cheap enough to call whenever a view appears.
    virtual bool isGranted() const = 0;
    // Whether the program runs in an X11 session. Without one there is nothing the user could
    // allow: shortcuts and screenshots need another session, chosen at the login screen.
    virtual bool hasX11Session() const = 0;

    // The answer for the session the program runs in.
    static std::shared_ptr<const ScreenCapturePermission> forThisSession();
};

} // namespace omrel
