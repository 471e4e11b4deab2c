#pragma once

#include <QByteArrayView>

#include <xcb/xcb.h>

namespace omrel {

// Questions any connection may put to the X server, the program's own or one of its own
// making.

// The atom some program on the server has named `name`; none when no program has. A name
// never interned cannot be a selection anyone holds or a type on offer, and asking never
// leaves a new name behind on the server.
xcb_atom_t existingAtom(xcb_connection_t* connection, QByteArrayView name);

// The window that holds `selection` as the server sees it now; none when no one does.
xcb_window_t selectionOwner(xcb_connection_t* connection, xcb_atom_t selection);

} // namespace omrel
