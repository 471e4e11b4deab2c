#pragma once

#include <QImage>
#include <QPoint>
#include <QtGui/qrgb.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Helpers for programs that drive a private X server: a known picture on the root window, what
// the screen shows and who holds the input, and waiting for the server to have done what was
// asked.
namespace omrel::x11 {

struct Connection {
    xcb_connection_t* connection;
    // $DISPLAY unless named.
    explicit Connection(const char* display = nullptr) : connection(xcb_connect(display, nullptr))
    {
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { xcb_disconnect(connection); }

    bool ok() const { return xcb_connection_has_error(connection) == 0; }
    xcb_screen_t* screen() const
    {
        return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    QSize size() const { return QSize(screen()->width_in_pixels, screen()->height_in_pixels); }

    // Returns once the server has handled every request sent before.
    void sync() const
    {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    // A window of ours that is never mapped, made once: a program that walks the windows (the
    // selection does, for the one under the pointer) must not find one that is gone when it asks
    // about it, which ends it with an X error.
    xcb_window_t unmappedWindow() const
    {
        if (unmapped_ == XCB_NONE) {
            unmapped_ = xcb_generate_id(connection);
            xcb_create_window(connection, 0, unmapped_, screen()->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        }
        return unmapped_;
    }

private:
    mutable xcb_window_t unmapped_ = XCB_NONE;
};

// Makes the picture (the screen's size) the root window's background, which the server keeps
// after we disconnect. Assumes the usual 24-bit screen with 32-bit pixels.
inline void setRootPicture(const Connection& x, const QImage& picture)
{
    xcb_screen_t* screen = x.screen();
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    const xcb_pixmap_t pixmap = xcb_generate_id(x.connection);
    xcb_create_pixmap(x.connection, screen->root_depth, pixmap, screen->root,
                      std::uint16_t(pixels.width()), std::uint16_t(pixels.height()));
    const xcb_gcontext_t gc = xcb_generate_id(x.connection);
    xcb_create_gc(x.connection, gc, pixmap, 0, nullptr);
    // Strips that fit a request without BIG-REQUESTS.
    const int rowsPerStrip = std::max(1, 200'000 / int(pixels.bytesPerLine()));
    for (int y = 0; y < pixels.height(); y += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, pixels.height() - y);
        xcb_put_image(x.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                      std::uint16_t(pixels.width()), std::uint16_t(rows), 0, std::int16_t(y), 0,
                      screen->root_depth, std::uint32_t(pixels.bytesPerLine() * rows),
                      pixels.constScanLine(y));
    }
    xcb_change_window_attributes(x.connection, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(x.connection, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(x.connection, gc);
    xcb_free_pixmap(x.connection, pixmap);
    x.sync();
}

enum class Device { pointer, keyboard };

// Whether another client holds the device. Asked with a grab on a window that is not mapped:
// the server answers that it is grabbed when another client holds it and that the window is not
// viewable otherwise, so the question never takes the device and never makes another client's
// grab fail.
inline bool isGrabbed(const Connection& x, Device device)
{
    xcb_connection_t* c = x.connection;
    const xcb_window_t unmapped = x.unmappedWindow();
    std::uint8_t status = XCB_GRAB_STATUS_NOT_VIEWABLE;
    if (device == Device::keyboard) {
        auto* reply =
            xcb_grab_keyboard_reply(c,
                                    xcb_grab_keyboard(c, 0, unmapped, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        status = reply ? reply->status : status;
        std::free(reply);
    } else {
        auto* reply = xcb_grab_pointer_reply(
            c,
            xcb_grab_pointer(c, 0, unmapped, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                             XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        status = reply ? reply->status : status;
        std::free(reply);
    }
    x.sync();
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

// A pixel as the screen shows it now. Assumes the usual 24-bit screen with 32-bit pixels.
inline QRgb screenPixel(const Connection& x, QPoint at)
{
    xcb_connection_t* c = x.connection;
    auto* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.screen()->root,
                                          std::int16_t(at.x()), std::int16_t(at.y()), 1, 1, ~0u),
                            nullptr);
    std::uint32_t pixel = 0;
    if (reply && xcb_get_image_data_length(reply) >= int(sizeof pixel))
        std::memcpy(&pixel, xcb_get_image_data(reply), sizeof pixel);
    std::free(reply);
    return pixel | 0xff000000u;
}

} // namespace omrel::x11
