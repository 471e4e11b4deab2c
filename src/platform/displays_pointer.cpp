#include "platform/displays.hpp"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

// Apart from the display list itself, which the screenshot command shares: the command does not
// load Qt's GUI library.
namespace omrel::DisplayList {

int numberUnderPointer()
{
    // The program's own connection: already open, so asking never waits for a connection to
    // be made.
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr)
        return 1;
    // The screen $DISPLAY names, as the connection was opened with.
    char* host = nullptr;
    int display = 0;
    int screenNumber = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screenNumber) == 0)
        screenNumber = 0;
    std::free(host);
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    if (!roots.rem)
        return 1;
    const auto displays = query(connection, roots.data);
    return displays ? numberUnder(displays->monitors, displays->pointer) : 1;
}

} // namespace omrel::DisplayList
