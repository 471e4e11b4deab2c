/*
 * Reads the monitors, the pointer's position and the scale over an open XCB connection, waiting
 * for each reply in turn. The query function gathers all three: missing monitors or resources fall
 * back to defaults, while an unread pointer fails the whole call. The monitor order fixed here is
 * what monitor numbers count through, so reordering the list renumbers the monitors. Picking a
 * number and parsing the scale work on plain values and need no connection.
 */
#include "platform/displays.hpp"

#include "platform/xcb_reply.hpp"

#include <QList>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>

namespace omrel::DisplayList {

namespace {

// An empty result stands for every failure as well as for no usable monitor; query then puts the
// whole screen in its place.
std::vector<QRect> activeMonitors(xcb_connection_t* connection, xcb_window_t root)
{
    // This reply belongs to the connection's cache and must not be freed, hence the raw pointer
    // instead of XcbReply.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (randr == nullptr || !randr->present)
        return {};
    // Monitors came with RandR 1.5.
    XcbReply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 5))
        return {};
    // The last argument, 1, asks for active monitors only.
    XcbReply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
        connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    if (!reply)
        return {};
    std::vector<QRect> primary;
    std::vector<QRect> others;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& m = *it.data;
        if (m.width == 0 || m.height == 0)
            continue;
        (m.primary ? primary : others).emplace_back(m.x, m.y, m.width, m.height);
    }
    // Each group keeps the server's order: A, B (primary), C becomes B, A, C, numbered 1, 2, 3.
    primary.insert(primary.end(), others.begin(), others.end());
    return primary;
}

// The length is in 32-bit units, so at most 256 KiB is read and anything beyond is cut off. An
// absent property replies with format 0 and gives an empty array.
QByteArray resourceManager(xcb_connection_t* connection, xcb_window_t root)
{
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER,
                                                XCB_ATOM_STRING, 0, 1 << 16),
                               nullptr));
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

} // namespace

int numberUnder(std::span<const QRect> monitors, std::optional<QPoint> point)
{
    if (!point)
        return 1;
    // Where monitors overlap, the earliest in the list wins. With two 1920-pixel-wide monitors
    // side by side from 0, x = 1919 gives 1 and x = 1920 gives 2.
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const QRect& m = monitors[i];
        // Widened, so a monitor at the edge of the coordinate range cannot overflow.
        const qint64 right = qint64(m.x()) + m.width();
        const qint64 bottom = qint64(m.y()) + m.height();
        if (point->x() >= m.x() && point->x() < right && point->y() >= m.y() && point->y() < bottom)
            return int(i) + 1;
    }
    return 1;
}

// The first Xft.dpi line decides, even when its value is unusable: 1 is returned without looking
// further. 120 gives 1.25 and so 1, 144 gives 1.5 and so 2, and 384 gives 4, clamped to 3.
int scaleFromResources(const QByteArray& resources)
{
    for (const QByteArray& line : resources.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "Xft.dpi")
            continue;
        bool ok = false;
        const double dpi = line.mid(colon + 1).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(dpi) || dpi <= 0)
            return 1;
        // Halves away from zero, as std::round does.
        return int(std::clamp(std::round(dpi / 96), 1.0, 3.0));
    }
    return 1;
}

std::expected<Displays, QString> query(xcb_connection_t* connection, xcb_screen_t* screen)
{
    Displays displays;
    displays.monitors = activeMonitors(connection, screen->root);
    if (displays.monitors.empty())
        displays.monitors.emplace_back(0, 0, screen->width_in_pixels, screen->height_in_pixels);

    XcbReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr));
    if (!pointer)
        return std::unexpected(QStringLiteral("The pointer's position could not be read"));
    // Root coordinates share the monitors' origin, so the two compare directly.
    if (pointer->same_screen)
        displays.pointer = QPoint(pointer->root_x, pointer->root_y);

    displays.scale = scaleFromResources(resourceManager(connection, screen->root));
    return displays;
}

} // namespace omrel::DisplayList
