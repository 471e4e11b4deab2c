/*
 * Puts single questions to the X server and waits for each answer, folding a failed request into
 * the same none as an absent atom or owner.
 */
#include "platform/xcb_lookups.hpp"

#include "platform/xcb_reply.hpp"

#include <xcb/xcb.h>

#include <cstdint>

namespace omrel {

xcb_atom_t existingAtom(xcb_connection_t* connection, QByteArrayView name)
{
    const auto reply = xcbReply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::uint16_t(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t selectionOwner(xcb_connection_t* connection, xcb_atom_t selection)
{
    // Lets callers pass existingAtom's result straight in, without a pointless round trip.
    if (selection == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    const auto owner = xcbReply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace omrel
