#include "platform/x11_session.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace omrel {

xcb_connection_t* x11Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

namespace {

// The window that holds the selection `name` as the server sees it now; none when no one does.
xcb_window_t selectionOwner(xcb_connection_t* connection, const QByteArray& name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()),
            nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return xcb_window_t(XCB_WINDOW_NONE);
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                      nullptr),
        &std::free);
    return owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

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
    return selectionOwner(connection, "_NET_WM_CM_S" + QByteArray::number(screen)) !=
           XCB_WINDOW_NONE;
}

bool clipboardHeldHere()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return false;
    // Every window of a connection has an id from the connection's own range.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_window_t owner = selectionOwner(connection, "CLIPBOARD");
    return owner != XCB_WINDOW_NONE &&
           (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

} // namespace omrel
