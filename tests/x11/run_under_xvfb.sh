#!/usr/bin/env bash
# Runs one test program on a private Xvfb server and ends the server afterwards.
# Xvfb picks a free display itself (-displayfd), so several of these can run at once.
#   OMREL_XVFB_SCREEN  the screen's size and depth, 1920x1080x24 unless set
#   OMREL_XVFB_WM      set to 1 for a window manager (openbox) on the server, as on a desktop
set -euo pipefail

screen=${OMREL_XVFB_SCREEN:-1920x1080x24}
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"

Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$fifo_dir"' EXIT

if ! read -r -t 60 number <"$fifo_dir/display"; then
    echo "run_under_xvfb: Xvfb did not start" >&2
    cat "$fifo_dir/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
# The private server has no session bus. Left to look for one, libdbus tries to start one through
# the X server for Qt's windows, fails, and leaks its read buffer on the way out (reported by the
# sanitizer pass); without a bus Qt uses plain X11 for everything, the tray included.
export DBUS_SESSION_BUS_ADDRESS=disabled:
if [[ "${OMREL_XVFB_WM:-}" == 1 ]]; then
    openbox --sm-disable >"$fifo_dir/wm.log" 2>&1 &
    wm=$!
    trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$fifo_dir"' EXIT
    # Ready once it has taken the root window's substructure redirection; a busy machine can take
    # a while to start it, and a test that asked for one must not run without it.
    ready=0
    for _ in $(seq 600); do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            ready=1
            break
        fi
        sleep 0.1
    done
    if ((!ready)); then
        echo "run_under_xvfb: the window manager did not start" >&2
        cat "$fifo_dir/wm.log" >&2
        exit 1
    fi
fi
"$@"
