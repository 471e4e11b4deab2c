#include "platform/clipboard_reader.hpp"

#include "platform/xcb_lookups.hpp"
#include "platform/xcb_reply.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include <poll.h>

namespace omrel {

namespace {

using Clock = std::chrono::steady_clock;
using Missing = ClipboardReader::Missing;

// What one property read asks of the server at a time, in 32-bit units: 1 MiB.
constexpr std::uint32_t chunkUnits = 256 * 1024;

} // namespace

struct X11ClipboardReader::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::chrono::milliseconds patience{};
    std::chrono::milliseconds transferTime{};
    std::int64_t maxBytes = 0;

    bool ownerAsked = false;
    bool hasOwner = false;
    // Nothing more is asked: the owner let an answer wait past patience, or a transfer in parts
    // given up half-way did not come to its end in time and the owner may still write into our
    // property.
    bool stopped = false;
    bool targetsAsked = false;
    // What the owner lists; none when it lists nothing (an owner that knows no TARGETS is asked
    // for each type directly).
    std::optional<std::vector<xcb_atom_t>> offered;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }

    // What is queued sent, then the next event that `wanted` accepts, others being dropped; none
    // when `deadline` passes first or the connection breaks.
    XcbReply<xcb_generic_event_t>
    waitFor(const std::function<bool(const xcb_generic_event_t&)>& wanted,
            Clock::time_point deadline)
    {
        xcb_flush(c);
        for (;;) {
            while (auto event = xcbReply(xcb_poll_for_event(c))) {
                if (wanted(*event))
                    return event;
            }
            if (xcb_connection_has_error(c))
                return nullptr;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return nullptr;
            pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&descriptor, 1, int(std::min<std::int64_t>(left.count() + 1, 60'000)));
        }
    }

    // The whole property, deleted once read, with its type; `limit` bytes at most.
    struct Value {
        xcb_atom_t type = XCB_NONE;
        QByteArray bytes;
    };
    std::expected<Value, Missing> takeProperty(std::int64_t limit)
    {
        Value value;
        std::uint32_t offset = 0;
        for (;;) {
            // Deleted by the server with the read that reaches its end.
            const auto reply = xcbReply(xcb_get_property_reply(
                c,
                xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset,
                                 chunkUnits),
                nullptr));
            if (!reply)
                return std::unexpected(Missing::absent);
            const int length = xcb_get_property_value_length(reply.get());
            if (offset == 0) {
                if (std::int64_t{length} + reply->bytes_after > limit) {
                    xcb_delete_property(c, window, property);
                    return std::unexpected(Missing::tooLarge);
                }
                value.type = reply->type;
                value.bytes.reserve(qsizetype(length + reply->bytes_after));
            }
            value.bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               length);
            if (reply->bytes_after == 0 || length <= 0)
                return value;
            offset += std::uint32_t(length) / 4;
        }
    }

    // The owner's answer for one target.
    std::expected<QByteArray, Missing> convert(xcb_atom_t target)
    {
        const auto deadline = Clock::now() + transferTime;
        xcb_delete_property(c, window, property);
        xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
        const auto event = waitFor(
            [&](const xcb_generic_event_t& e) {
                if ((e.response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                    return false;
                const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
                return notify.requestor == window && notify.selection == clipboard &&
                       notify.target == target;
            },
            Clock::now() + patience);
        if (!event) {
            stopped = true;
            return std::unexpected(Missing::noAnswer);
        }
        if (reinterpret_cast<const xcb_selection_notify_event_t&>(*event).property == XCB_NONE)
            return std::unexpected(Missing::absent);
        auto value = takeProperty(maxBytes);
        if (!value)
            return std::unexpected(value.error());
        if (value->type != incr)
            return std::move(value->bytes);
        return takeIncrementally(deadline);
    }

    // A large answer comes in parts: each time the last part has been taken (its property
    // deleted), the owner writes the next, and an empty part ends it. The whole of it by
    // `deadline`.
    std::expected<QByteArray, Missing> takeIncrementally(Clock::time_point deadline)
    {
        QByteArray whole;
        for (;;) {
            if (!waitForPart(std::min(Clock::now() + patience, deadline))) {
                stopped = true;
                return std::unexpected(Missing::noAnswer);
            }
            auto part = takeProperty(maxBytes - whole.size());
            if (!part) {
                if (part.error() == Missing::tooLarge)
                    letTheRestPass();
                else
                    stopped = true;
                return std::unexpected(part.error());
            }
            if (part->bytes.isEmpty())
                return whole;
            whole.append(part->bytes);
        }
    }

    bool waitForPart(Clock::time_point deadline)
    {
        return bool(waitFor(
            [&](const xcb_generic_event_t& e) {
                if ((e.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                return notify.window == window && notify.atom == property &&
                       notify.state == XCB_PROPERTY_NEW_VALUE;
            },
            deadline));
    }

    // A transfer given up half-way is still seen to its end, each part deleted unread: some
    // owners serve one transfer at a time, and some quit when the window they write to is gone
    // before their last part. Once `patience` has passed in all, the owner is asked nothing more.
    void letTheRestPass()
    {
        const auto deadline = Clock::now() + patience;
        for (;;) {
            if (!waitForPart(deadline)) {
                stopped = true;
                return;
            }
            const auto reply = xcbReply(xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                nullptr));
            xcb_delete_property(c, window, property);
            if (!reply || reply->bytes_after == 0) {
                xcb_flush(c);
                stopped = !reply;
                return;
            }
        }
    }
};

X11ClipboardReader::X11ClipboardReader(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection))
{
}

X11ClipboardReader::~X11ClipboardReader() = default;

std::unique_ptr<X11ClipboardReader>
X11ClipboardReader::connect(const QByteArray& display, std::chrono::milliseconds patience,
                            std::int64_t maxBytes, std::chrono::milliseconds transferTime)
{
    auto x = std::make_unique<Connection>();
    int screenNumber = 0;
    x->c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(x->c))
        return nullptr;
    x->patience = patience;
    x->transferTime = transferTime;
    x->maxBytes = maxBytes;

    auto screens = xcb_setup_roots_iterator(xcb_get_setup(x->c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return nullptr;
    const xcb_screen_t* screen = screens.data;

    // Never mapped: it only receives the answers.
    x->window = xcb_generate_id(x->c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x->c, XCB_COPY_FROM_PARENT, x->window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);

    const QByteArray names[] = {"CLIPBOARD", "TARGETS", "INCR", "OMREL_CLIPBOARD"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(x->c, 0, std::uint16_t(names[i].size()), names[i].constData());
    xcb_atom_t* atoms[] = {&x->clipboard, &x->targets, &x->incr, &x->property};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const auto reply = xcbReply(xcb_intern_atom_reply(x->c, cookies[i], nullptr));
        if (!reply)
            return nullptr;
        *atoms[i] = reply->atom;
    }
    return std::unique_ptr<X11ClipboardReader>(new X11ClipboardReader(std::move(x)));
}

std::expected<QByteArray, ClipboardReader::Missing> X11ClipboardReader::data(const QString& type)
{
    Connection& x = *connection_;
    if (x.stopped)
        return std::unexpected(Missing::noAnswer);
    if (!x.ownerAsked) {
        x.ownerAsked = true;
        x.hasOwner = selectionOwner(x.c, x.clipboard) != XCB_WINDOW_NONE;
    }
    if (!x.hasOwner)
        return std::unexpected(Missing::absent);

    if (!x.targetsAsked) {
        x.targetsAsked = true;
        const auto listed = x.convert(x.targets);
        if (!listed && listed.error() == Missing::noAnswer)
            return std::unexpected(Missing::noAnswer);
        if (listed) {
            const auto* atoms = reinterpret_cast<const xcb_atom_t*>(listed->constData());
            x.offered.emplace(atoms, atoms + listed->size() / qsizetype(sizeof(xcb_atom_t)));
        }
    }

    // A type no program has named cannot be on offer.
    const xcb_atom_t target = existingAtom(x.c, type.toLatin1());
    if (target == XCB_NONE)
        return std::unexpected(Missing::absent);
    if (x.offered && std::ranges::find(*x.offered, target) == x.offered->end())
        return std::unexpected(Missing::absent);
    return x.convert(target);
}

} // namespace omrel
