#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <expected>

struct xcb_connection_t;
struct xcb_screen_t;

namespace omrel::screencapture {

// Grabs the area of the screen and writes it to `target` as an uncompressed PNG that records
// `dotsPerMeter` in pHYs. The file is a hand-over, read once and deleted, so it is written as
// fast as PNG allows: rows go to their place in the file as their bands come in from the
// server, on all cores. Written under a name of its own beside the target, then renamed into
// place, so that the path never holds half a picture; nothing stays behind on failure. Only
// nothing or a regular file at the target is replaced (checkReplaceable).
std::expected<void, QString> writeCapture(xcb_connection_t* connection, const xcb_screen_t* screen,
                                          QRect area, int dotsPerMeter, const QByteArray& target);

} // namespace omrel::screencapture
