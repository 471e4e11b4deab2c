#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// For the test programs that take part in the clipboard on a private X server.
namespace omrel::x11 {

// The atom of `name` on the server, made when no program has named it yet; none when the server
// does not answer.
inline xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return found;
}

// Tells the program that asked that its answer is in the property it named (or, with
// `answered` false, that there is none).
inline void notify(xcb_connection_t* c, const xcb_selection_request_event_t& request,
                   bool answered = true)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = answered ? request.property : xcb_atom_t(XCB_NONE);
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
}

} // namespace omrel::x11
