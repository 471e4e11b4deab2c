// omrel-screencapture: the screenshot command the program runs for every capture. It lets the
// user choose (or takes a whole monitor), grabs the pixels and leaves one PNG at the path it
// was given, where nothing or a regular file stands; anything else there, a symbolic link
// included, is an error. Exit status: 0 captured, 1 cancelled, 2 error (with one line on
// stderr).

#include "capture_file.hpp"
#include "command_line.hpp"
#include "selection.hpp"
#include "shutter_sound.hpp"

#include "core/base/files.hpp"
#include "platform/displays.hpp"

#include <xcb/xcb.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace omrel;
using namespace omrel::screencapture;

namespace {

enum Status { captured = 0, cancelled = 1, failed = 2 };

int fail(const QString& reason)
{
    std::fprintf(stderr, "omrel-screencapture: %s\n", reason.toLocal8Bit().constData());
    return failed;
}

struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

int run(const Request& request)
{
    // Before the user is asked to choose anything.
    if (const auto free = checkReplaceable(request.output); !free)
        return fail(free.error());

    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(
        xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()))
        return fail(QStringLiteral("No X11 display"));
    // Programs we start must not inherit the connection.
    ::fcntl(xcb_get_file_descriptor(connection.get()), F_SETFD, FD_CLOEXEC);
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    if (!roots.rem)
        return fail(QStringLiteral("The X11 display has no such screen"));
    xcb_screen_t* screen = roots.data;

    const auto displays = DisplayList::query(connection.get(), screen);
    if (!displays)
        return fail(displays.error());

    QRect area;
    if (request.mode == Request::Mode::fullScreen) {
        if (request.display > int(displays->monitors.size()))
            return fail(QStringLiteral("There is no display %1").arg(request.display));
        area = displays->monitors[std::size_t(request.display) - 1];
    } else {
        const bool window = request.mode == Request::Mode::window;
        const Selection selection =
            selectOnScreen(window ? SelectionKind::window : SelectionKind::areaOrWindow);
        if (std::holds_alternative<Cancelled>(selection))
            return cancelled;
        if (const auto* error = std::get_if<SelectionError>(&selection))
            return fail(error->reason);
        const auto& selected = std::get<Selected>(selection);
        area = window ? withoutShadow(connection.get(), selected.window, selected.area)
                      : selected.area;
    }
    // A window reaching past the screen's edge gives only what is on screen.
    area &= QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    if (area.isEmpty())
        return fail(QStringLiteral("The selection lies outside the screen"));

    if (request.sound)
        playShutterSound(xcb_get_file_descriptor(connection.get()));

    // The program reads the desktop's scale back from the resolution: 72 dots per inch a
    // point.
    const int dotsPerMeter = int(std::lround(72.0 * displays->scale / 0.0254));
    if (const auto written =
            writeCapture(connection.get(), screen, area, dotsPerMeter, request.output);
        !written)
        return fail(written.error());
    return captured;
}

} // namespace

int main(int argc, char** argv)
{
    // A selection must never outlive the program that asked for it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);

    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    const auto request = parseArguments(arguments);
    if (!request) {
        std::fputs("usage: omrel-screencapture (-i | -i -W -o | -D <display>) [-x] -t png <file>\n",
                   stderr);
        return failed;
    }
    return run(*request);
}
