#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <expected>

struct xcb_connection_t;
struct xcb_screen_t;

namespace omrel::screencapture {

// The pixels of the screen in `area` (root-window pixels, inside the root window), as the X
// server holds them: the pointer is not among them. Shared memory when the server offers it,
// else the pixels come through the connection.
std::expected<QImage, QString> grabScreen(xcb_connection_t* connection, const xcb_screen_t* screen,
                                          QRect area);

} // namespace omrel::screencapture
