#include "platform/x11_session.hpp"

#include "platform/xcb_lookups.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace omrel {

xcb_connection_t* x11Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool translucentWindowsShown()
{
    xcb_connection_t* connection = x11Connection();
    // Other platforms compose every window (Wayland) or keep the alpha (offscreen).
    if (!connection)
        return true;
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(screen);
    return selectionOwner(connection, existingAtom(connection, selection)) != XCB_WINDOW_NONE;
}

bool clipboardHeldHere()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return false;
    // Every window of a connection has an id from the connection's own range.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_window_t owner = selectionOwner(connection, existingAtom(connection, "CLIPBOARD"));
    return owner != XCB_WINDOW_NONE &&
           (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

} // namespace omrel
