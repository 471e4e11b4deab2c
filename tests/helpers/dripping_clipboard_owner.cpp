// A program that takes the CLIPBOARD, lists a PNG and, asked for it, answers in parts that never
// end: dripping_clipboard_owner [--part BYTES] [--every MILLISECONDS]. It announces a transfer in
// parts (INCR), then writes a part of BYTES (64 unless set) each time EVERY (1000 unless set) has
// passed since the requestor took the last one, and never the empty part that would end it. It
// says "owner" on its standard output once it holds the clipboard, "transfer" when one starts,
// "part" each time it has written one and "lost" once another program has taken the clipboard,
// so that a test can tell how far a paste has got. A transfer under way goes on after that. Ends
// on SIGTERM, or when the server goes.
#include "x11/selections.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;
using omrel::x11::atom;

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    // When the next part is due; none while the requestor has not taken the last one.
    std::optional<Clock::time_point> due;
};

} // namespace

int main(int argc, char** argv)
{
    std::size_t partSize = 64;
    std::chrono::milliseconds every{1000};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--part")
            partSize = std::size_t(std::max(1L, std::atol(argv[i + 1])));
        else if (option == "--every")
            every = std::chrono::milliseconds(std::max(0L, std::atol(argv[i + 1])));
        else
            return 2;
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
    const xcb_atom_t targets = atom(c, "TARGETS");
    const xcb_atom_t incr = atom(c, "INCR");
    const xcb_atom_t png = atom(c, "image/png");
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owns = owner && owner->owner == window;
    std::free(owner);
    if (!owns)
        return 1;
    say("owner");

    const std::vector<char> part(partSize, '\x5a');
    std::vector<Transfer> transfers;
    for (;;) {
        int wait = -1;
        const auto now = Clock::now();
        for (const Transfer& transfer : transfers) {
            if (!transfer.due)
                continue;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*transfer.due - now);
            wait = wait < 0 ? int(std::max<long>(0, left.count()))
                            : std::min(wait, int(std::max<long>(0, left.count())));
        }
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&descriptor, 1, wait);
        if (xcb_connection_has_error(c))
            return 0;

        while (auto* event = xcb_poll_for_event(c)) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                bool answered = true;
                if (request.target == targets) {
                    const xcb_atom_t offered[] = {targets, png};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor,
                                        request.property, XCB_ATOM_ATOM, 32, 2, offered);
                } else if (request.target == png) {
                    // Watching the requestor's properties shows when it has taken a part.
                    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
                    const std::uint32_t atLeast = 1 << 20;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor,
                                        request.property, incr, 32, 1, &atLeast);
                    transfers.push_back({request.requestor, request.property, std::nullopt});
                    say("transfer");
                } else {
                    answered = false;
                }
                omrel::x11::notify(c, request, answered);
            } else if (type == XCB_SELECTION_CLEAR) {
                say("lost");
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto& change = *reinterpret_cast<xcb_property_notify_event_t*>(event);
                for (Transfer& transfer : transfers) {
                    if (change.window == transfer.requestor && change.atom == transfer.property &&
                        change.state == XCB_PROPERTY_DELETE)
                        transfer.due = Clock::now() + every;
                }
            }
            std::free(event);
        }

        for (Transfer& transfer : transfers) {
            if (!transfer.due || Clock::now() < *transfer.due)
                continue;
            transfer.due.reset();
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                                png, 8, std::uint32_t(part.size()), part.data());
            say("part");
        }
        xcb_flush(c);
    }
}
