#!/usr/bin/env python3
"""Times the program's flows from outside, as a person meets them, on a virtual X display.

    bench/flow_timings.py [--program build/plain/bin/omrel] [--baseline OTHER/bin/omrel]
                          [--runs 9] [--flows full,area,file-cold,file-running]
                          [--area X0,Y0,X1,Y1] [--screen 2880x1800x24] [--steps]

From a fresh checkout:

    scripts/setup.sh
    cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMREL_SANITIZE=OFF
    cmake --build build/plain --parallel 4 --target omrel omrel-screencapture
    bench/flow_timings.py --runs 9 --steps

The program is build/plain/bin/omrel of the checkout the script lies in unless --program says
otherwise; omrel-screencapture must lie beside it. The baseline may be any build, older ones
too: mapped, drawn, the second process's end and the peak memory are seen from outside; only
the program's own steps need a build that reports them. Give each run the machine to itself:
other work on the cores weighs on every figure.

Starts its own Xvfb (through xvfb-run, 2880 x 1800 x 24 unless --screen says otherwise) with a
tray (trayer), and in each run:

  full          the full-screen hot key (Ctrl+Shift+3) in a copy that has just started (its
                first editor), then again in that copy once that editor was closed ("again")
  area          the area hot key (Ctrl+Shift+4) and a drag from (720, 450) to (2160, 1350),
                1441 x 901 pixels unless --area says otherwise, timed from the release of the
                button; the same two editors
  file-cold     `omrel FILE` with no copy running
  file-running  `omrel FILE` while a copy runs: when the second process ended, and when the
                running copy drew the editor

Every time is in milliseconds from the request: the hot key's press, the button's release, or
the start of the `omrel FILE` process. The rows:

  mapped                 the X server mapped the editor's window (a MapNotify seen here)
  drawn                  the program's pixels covered the window (DAMAGE events of the server
                         seen here, 90 % of the window's area drawn into since it was mapped)
  hot key seen           the program's hot-key handler ran
  capture command ended  the screenshot command ended and the program heard of it
  window shown           the program asked for the window to be shown
  second process ended   the process that handed FILE over ended
  peak RSS, one editor   VmHWM of the copy after its first editor was drawn, in MB
  idle copy: RSS         VmRSS and VmHWM of a copy that has waited for a request for a second
                         since its tray icon showed, in MB

The program reports its own steps when OMREL_TRACE_TIMES is set: a line "omrel-time <step>
<seconds>" of the monotonic clock on its error output for each. --steps prints them all for
every run.

FILE is a compressed 2880 x 1800 PNG of the screen made at the start: the program's promotional
editor picture is opened in an editor (a pixel a point, so that it fills most of the screen),
the screen is captured with the program's screenshot command, and the capture is written again
with compression; the lowest bit of every channel is made random in every other band of 64
rows first, so that the file compresses about as much as a screenshot with photos in it. The
same screen stays on the display as the root window's background, so that every capture takes
a real picture. The program's private folder is on a memory file system (/dev/shm), as a
session's runtime folder is.

The hot keys and the pointer are pressed through the XTest extension from here, so that a run's
clock starts at the very request. With --baseline the two programs take turns (A B A B ...)
so that a drifting machine weighs on both alike; medians, minima and maxima are printed for
each, with the ratio of the medians, the cores this script may use and the load average before
and after. Needs Python 3, Xvfb, xvfb-run, trayer and xdotool (libX11, libXtst and libXdamage
are used through ctypes).
"""

import argparse
import ctypes
import ctypes.util
import os
import queue
import random
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SCREEN = "2880x1800x24"
INSIDE = "OMREL_FLOW_TIMINGS_INSIDE"

# --- X through ctypes ---------------------------------------------------------------------

x11 = None
xtst = None
xdamage = None
# Kept for the life of the process: Xlib calls it.
ignore_errors = None


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormaps_installed", ctypes.c_int), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("screen", ctypes.c_void_p)]


def load_x():
    global x11, xtst, xdamage, ignore_errors
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    xdamage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
    # A window may be gone before it is watched or asked about; Xlib would end the process.
    ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
        lambda display, error: 0)
    x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    x11.XSetErrorHandler(ctypes.cast(ignore_errors, ctypes.c_void_p))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInitThreads()
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XCreatePixmap.restype = ctypes.c_ulong
    x11.XDefaultGC.restype = ctypes.c_void_p
    x11.XDefaultVisual.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint,
                                 ctypes.c_int, ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong,
                                 ctypes.c_ulong]
    x11.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_ulong]
    x11.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(XWindowAttributes)]
    x11.XCreatePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint,
                                  ctypes.c_uint]
    x11.XDefaultGC.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCreateImage.restype = ctypes.c_void_p
    x11.XCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_char_p, ctypes.c_uint, ctypes.c_uint,
                                 ctypes.c_int, ctypes.c_int]
    x11.XPutImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_void_p,
                              ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint]
    x11.XSetWindowBackgroundPixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    x11.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSetCloseDownMode.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                               ctypes.POINTER(ctypes.c_int)]
    xdamage.XDamageQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]
    xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    xdamage.XDamageCreate.restype = ctypes.c_ulong
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                          ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_ulong]


class Display:
    def __init__(self):
        self.d = x11.XOpenDisplay(None)
        if not self.d:
            sys.exit("flow_timings: cannot open the X display")
        self.root = x11.XDefaultRootWindow(self.d)

    def keycode(self, name):
        return x11.XKeysymToKeycode(self.d, x11.XStringToKeysym(name.encode()))

    def press_keys(self, names):
        """Presses the keys in order and lets go of them in reverse; returns when the requests
        were sent, with the time just before."""
        codes = [self.keycode(n) for n in names]
        start = time.monotonic()
        for code in codes:
            xtst.XTestFakeKeyEvent(self.d, code, 1, 0)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(self.d, code, 0, 0)
        x11.XFlush(self.d)
        return start

    def move(self, x, y):
        xtst.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        x11.XFlush(self.d)

    def button(self, down):
        start = time.monotonic()
        xtst.XTestFakeButtonEvent(self.d, 1, 1 if down else 0, 0)
        x11.XFlush(self.d)
        return start

    def grabbed(self):
        """Whether another client holds both the pointer and the keyboard (the selection)."""
        pointer = x11.XGrabPointer(self.d, self.root, 0, 0, 1, 1, 0, 0, 0)
        if pointer == 0:
            x11.XUngrabPointer(self.d, 0)
        keyboard = x11.XGrabKeyboard(self.d, self.root, 0, 1, 1, 0)
        if keyboard == 0:
            x11.XUngrabKeyboard(self.d, 0)
        x11.XSync(self.d, 0)
        return pointer == 1 and keyboard == 1  # AlreadyGrabbed

    def show_on_root(self, width, height, bgrx):
        """Makes the picture the root window's background for the rest of the server's life."""
        screen = 0
        pixmap = x11.XCreatePixmap(self.d, self.root, width, height, 24)
        image = x11.XCreateImage(self.d, x11.XDefaultVisual(self.d, screen), 24, 2, 0, bgrx,
                                 width, height, 32, 0)
        x11.XPutImage(self.d, pixmap, x11.XDefaultGC(self.d, screen), image, 0, 0, 0, 0,
                      width, height)
        x11.XSetWindowBackgroundPixmap(self.d, self.root, pixmap)
        x11.XClearWindow(self.d, self.root)
        x11.XSetCloseDownMode(self.d, 1)  # RetainPermanent
        x11.XSync(self.d, 0)


class EditorWatch(threading.Thread):
    """Notes when the server maps a large top-level window (an editor's, not a tray icon, a
    toast or the selection's outline) and when the program has drawn all of it: (mapped, drawn)
    in a queue. Every top-level window is watched through the X DAMAGE extension from its
    creation, before it can be drawn into, so that the server says itself when the program's
    pixels reached the window."""

    CREATE_NOTIFY = 16
    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY = 1 << 19
    DAMAGE_REPORT_RAW_RECTANGLES = 0
    # Drawn once this much of the window's area has been drawn into after it was mapped: the
    # first frame goes out whole, in one piece or a few.
    DRAWN_SHARE = 0.9

    def __init__(self):
        super().__init__(daemon=True)
        self.display = Display()
        self.editors = queue.Queue()
        self.shown = {}  # window -> [mapped, area drawn so far, area]
        base, error = ctypes.c_int(), ctypes.c_int()
        if not xdamage.XDamageQueryExtension(self.display.d, ctypes.byref(base),
                                             ctypes.byref(error)):
            sys.exit("flow_timings: the X server has no DAMAGE extension")
        major, minor = ctypes.c_int(1), ctypes.c_int(1)
        xdamage.XDamageQueryVersion(self.display.d, ctypes.byref(major), ctypes.byref(minor))
        self.damage_notify = base.value  # XDamageNotify is the extension's first event
        x11.XSelectInput(self.display.d, self.display.root, self.SUBSTRUCTURE_NOTIFY)
        x11.XSync(self.display.d, 0)

    def run(self):
        event = XEvent()
        while True:
            x11.XNextEvent(self.display.d, ctypes.byref(event))
            when = time.monotonic()
            raw = bytes(event)
            if event.type == self.CREATE_NOTIFY:
                # XCreateWindowEvent: type, serial, send_event, display, parent, window, x, y,
                # width, height, border_width, override_redirect
                parent, window = struct.unpack_from("=QQ", raw, 32)
                (override,) = struct.unpack_from("=i", raw, 68)
                if parent == self.display.root and not override:
                    xdamage.XDamageCreate(self.display.d, window,
                                          self.DAMAGE_REPORT_RAW_RECTANGLES)
            elif event.type == self.MAP_NOTIFY:
                # XMapEvent: type, serial, send_event, display, event, window, override_redirect
                window, override = struct.unpack_from("=Qi", raw, 40)
                if override:
                    continue
                attributes = XWindowAttributes()
                if not x11.XGetWindowAttributes(self.display.d, window,
                                                ctypes.byref(attributes)):
                    continue
                if attributes.width >= 900 and attributes.height >= 500:
                    self.shown[window] = [when, 0, attributes.width * attributes.height]
            elif event.type == self.damage_notify:
                # XDamageNotifyEvent: type, serial, send_event, display, drawable, damage, level,
                # more, timestamp, area (x, y, width, height), geometry
                (window,) = struct.unpack_from("=Q", raw, 32)
                _, _, width, height = struct.unpack_from("=hhHH", raw, 64)
                shown = self.shown.get(window)
                if shown is None:
                    continue
                shown[1] += width * height
                if shown[1] >= self.DRAWN_SHARE * shown[2]:
                    del self.shown[window]
                    self.editors.put((shown[0], when))

    def drain(self):
        while not self.editors.empty():
            self.editors.get_nowait()

    def next_editor(self, deadline):
        """(mapped, drawn) of the next editor, or None when none is drawn by the deadline."""
        try:
            return self.editors.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None


# --- PNG files ------------------------------------------------------------------------------

def png_chunks(data):
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def read_rgb_png(path):
    """The pixels of an 8-bit RGB PNG whose rows are all unfiltered, as the screenshot command
    writes them: (width, height, rows of RGB bytes)."""
    data = open(path, "rb").read()
    header = None
    compressed = []
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed.append(body)
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 2 or interlace != 0:
        sys.exit(f"flow_timings: {path} is not the screenshot command's kind of PNG")
    raw = zlib.decompress(b"".join(compressed))
    stride = 1 + 3 * width
    rows = []
    for y in range(height):
        row = raw[y * stride:(y + 1) * stride]
        if row[0] != 0:
            sys.exit(f"flow_timings: {path} has filtered rows")
        rows.append(row[1:])
    return width, height, rows


def bytewise_minus(a, b, high, mask):
    """(a − b) mod 256 in every byte of two equally long big-endian numbers."""
    return (((a | high) - (b & ~high & mask)) ^ ((a ^ ~b) & high)) & mask


def write_compressed_png(path, width, height, rows):
    """An RGB PNG compressed as image programs do: each row filtered by whichever of none, Sub
    and Up packs smallest, the whole at zlib level 6."""
    n = 3 * width
    high = int.from_bytes(b"\x80" * n, "big")
    mask = (1 << (8 * n)) - 1
    out = bytearray()
    previous = 0
    for row in rows:
        value = int.from_bytes(row, "big")
        candidates = [
            b"\x00" + row,
            b"\x01" + bytewise_minus(value, value >> 24, high, mask).to_bytes(n, "big"),
            b"\x02" + bytewise_minus(value, previous, high, mask).to_bytes(n, "big"),
        ]
        out += min(candidates, key=lambda c: len(zlib.compress(c, 1)))
        previous = value

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(out), 6)))
        f.write(chunk(b"IEND", b""))


def with_grain(width, rows):
    """The rows with the lowest bit of every channel at random in every other band of 64, as
    photos and shadows have it: a screen of flat colours and smooth gradients would compress far
    better than people's screenshots do."""
    n = 3 * width
    lowest = int.from_bytes(b"\x01" * n, "big")
    grain = random.Random(34)
    return [(int.from_bytes(row, "big") ^ (int.from_bytes(grain.randbytes(n), "big") & lowest))
            .to_bytes(n, "big") if y // 64 % 2 == 0 else row for y, row in enumerate(rows)]


def bgrx(rows):
    out = bytearray(4 * sum(len(r) for r in rows) // 3)
    rgb = b"".join(rows)
    out[0::4] = rgb[2::3]
    out[1::4] = rgb[1::3]
    out[2::4] = rgb[0::3]
    return bytes(out)


# --- The program ----------------------------------------------------------------------------

class Program:
    """One copy of the program with its error output read line by line."""

    def __init__(self, executable, env, arguments=()):
        self.steps = queue.Queue()
        self.log = []
        # Whether it has reported a step: builds before OMREL_TRACE_TIMES report none.
        self.traced = False
        self.process = subprocess.Popen([executable, *arguments], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stderr:
            text = line.decode(errors="replace").rstrip()
            parts = text.split()
            if len(parts) == 3 and parts[0] == "omrel-time":
                self.traced = True
                self.steps.put((parts[1], float(parts[2])))
            else:
                self.log.append(text)

    def drain(self):
        while not self.steps.empty():
            self.steps.get_nowait()

    def steps_until(self, name, deadline):
        seen = {}
        while True:
            try:
                step, when = self.steps.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return None
            seen.setdefault(step, when)
            if step == name:
                return seen

    def memory_mb(self, field="VmHWM"):
        """A memory figure of /proc/PID/status in MB: VmHWM the peak resident memory, VmRSS
        the present."""
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024
        return None

    def has_visible_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.process.pid)], capture_output=True, text=True)
        return bool(found.stdout.strip())

    def wait_ready(self, timeout=20):
        """Until its tray icon is on screen: by then its hot keys are taken."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.has_visible_window():
                time.sleep(0.3)
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Bench:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.display = Display()
        self.editors = EditorWatch()
        self.editors.start()
        self.results = {}  # (program label, measure) -> [milliseconds]
        memory = "/dev/shm"
        self.runtime = (tempfile.mkdtemp(prefix="omrel-flows-run-", dir=memory)
                        if os.path.isdir(memory) else os.path.join(work, "run"))

    def close(self):
        shutil.rmtree(self.runtime, ignore_errors=True)

    def environment(self, executable):
        env = dict(os.environ)
        home = os.path.join(self.work, "home")
        for folder in ("home", "config", "data", "cache"):
            os.makedirs(os.path.join(self.work, folder), exist_ok=True)
        run = self.runtime
        os.makedirs(run, mode=0o700, exist_ok=True)
        os.chmod(run, 0o700)
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                   XDG_DATA_HOME=os.path.join(self.work, "data"),
                   XDG_CACHE_HOME=os.path.join(self.work, "cache"), XDG_RUNTIME_DIR=run,
                   QT_QPA_PLATFORM="xcb", OMP_THREAD_LIMIT="1", OMREL_TRACE_TIMES="1",
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        env.pop("OMREL_DATA_DIR", None)
        return env

    def note(self, label, measure, value):
        if value is not None:
            self.results.setdefault((label, measure), []).append(value)

    def start(self, executable, arguments=()):
        program = Program(executable, self.environment(executable), arguments)
        return program

    # -- preparing the screen and the file

    def prepare_screen(self, executable):
        pictures = os.path.join(self.work, "pictures")
        env = self.environment(executable)
        env["QT_QPA_PLATFORM"] = "offscreen"
        del env["OMREL_TRACE_TIMES"]
        subprocess.run([executable, "--render-marketing", pictures], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        # Without its resolution the picture is shown a pixel a point, as large as the screen
        # lets the editor be: a screen as full of detail as people's are.
        editor = os.path.join(pictures, "editor.png")
        data = open(editor, "rb").read()
        plain = data[:8] + b"".join(
            struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
            for kind, body in png_chunks(data) if kind != b"pHYs")
        with open(editor, "wb") as f:
            f.write(plain)
        self.editors.drain()
        shown = self.start(executable, [editor])
        if self.editors.next_editor(time.monotonic() + 30) is None:
            sys.exit("flow_timings: the program showed no editor:\n" + "\n".join(shown.log))
        time.sleep(0.5)
        stored = os.path.join(self.work, "screen-stored.png")
        capture = os.path.join(os.path.dirname(executable), "omrel-screencapture")
        subprocess.run([capture, "-D", "1", "-x", "-t", "png", stored], check=True)
        shown.stop()
        width, height, rows = read_rgb_png(stored)
        rows = with_grain(width, rows)
        self.display.show_on_root(width, height, bgrx(rows))
        self.file = os.path.join(self.work, "screen.png")
        write_compressed_png(self.file, width, height, rows)
        print(f"screen and file: {width} x {height}, {os.path.getsize(self.file) / 1e6:.1f} MB "
              "compressed PNG", flush=True)
        if self.args.keep_file:
            shutil.copyfile(self.file, self.args.keep_file)

    # -- the flows

    def close_editor(self, program):
        self.display.press_keys(["Control_L", "w"])
        time.sleep(0.4)

    def timed_editor(self, program, label, name, start, deadline):
        """Notes when the editor was mapped and drawn after `start`, and the steps the program
        reported on the way when it reports any."""
        shown = self.editors.next_editor(deadline)
        if shown is None:
            print(f"  {label} {name}: no editor ({'; '.join(program.log[-3:])})", flush=True)
            return False
        mapped, drawn = shown
        # The program's own "drawn" comes just before the server's: it is written once the
        # pixels were sent.
        steps = (program.steps_until("drawn", time.monotonic() + 1) if program.traced else None)
        steps = steps or {}
        if self.args.steps:
            marks = [*[(f"{step} (program)" if step in ("mapped", "drawn") else step, when)
                       for step, when in steps.items()], ("mapped", mapped), ("drawn", drawn)]
            print(f"  {label} {name}: " + ", ".join(
                f"{step} {1000 * (when - start):.1f}" for step, when in
                sorted(marks, key=lambda s: s[1])), flush=True)
        self.note(label, f"{name}: mapped", 1000 * (mapped - start))
        self.note(label, f"{name}: drawn", 1000 * (drawn - start))
        if "hotkey" in steps and steps["hotkey"] >= start:
            self.note(label, f"{name}: hot key seen", 1000 * (steps["hotkey"] - start))
        if "captured" in steps:
            self.note(label, f"{name}: capture command ended", 1000 * (steps["captured"] - start))
        if "show" in steps:
            self.note(label, f"{name}: window shown", 1000 * (steps["show"] - start))
        return True

    def capture_flow(self, label, executable, area):
        name = "area" if area else "full"
        program = self.start(executable)
        try:
            if not program.wait_ready():
                print(f"  {label}: the program did not start", flush=True)
                return
            if not area:
                # What a copy holds while it waits for a request, once it has settled.
                time.sleep(1)
                self.note(label, "idle copy: RSS (MB)", program.memory_mb("VmRSS"))
                self.note(label, "idle copy: peak RSS (MB)", program.memory_mb())
            for round_ in ("", " again"):
                self.editors.drain()
                program.drain()
                if area:
                    self.display.move(10, 10)
                    self.display.press_keys(["Control_L", "Shift_L", "4"])
                    deadline = time.monotonic() + 10
                    while not self.display.grabbed():
                        if time.monotonic() > deadline:
                            print(f"  {label}: no selection", flush=True)
                            return
                        time.sleep(0.005)
                    time.sleep(0.15)
                    x0, y0, x1, y1 = self.args.area
                    self.display.move(x0, y0)
                    self.display.button(True)
                    time.sleep(0.2)
                    self.display.move(x1, y1)
                    time.sleep(0.2)
                    start = self.display.button(False)
                else:
                    start = self.display.press_keys(["Control_L", "Shift_L", "3"])
                if not self.timed_editor(program, label, name + round_, start, start + 10):
                    return
                if not round_:
                    time.sleep(0.5)
                    self.note(label, f"{name}: peak RSS, one editor (MB)", program.memory_mb())
                self.close_editor(program)
        finally:
            program.stop()

    def file_cold(self, label, executable):
        self.editors.drain()
        start = time.monotonic()
        program = self.start(executable, [self.file])
        try:
            self.timed_editor(program, label, "file cold", start, start + 20)
        finally:
            program.stop()

    def file_running(self, label, executable):
        program = self.start(executable)
        try:
            if not program.wait_ready():
                return
            self.editors.drain()
            program.drain()
            start = time.monotonic()
            second = subprocess.Popen([executable, self.file], env=self.environment(executable),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            second.wait(20)
            self.note(label, "file into running: second process ended",
                      1000 * (time.monotonic() - start))
            self.timed_editor(program, label, "file into running", start, start + 20)
        finally:
            program.stop()

    def run(self, programs):
        flows = self.args.flows
        for index in range(self.args.runs):
            for label, executable in programs:
                print(f"run {index + 1}/{self.args.runs}: {label}", flush=True)
                if "full" in flows:
                    self.capture_flow(label, executable, area=False)
                if "area" in flows:
                    self.capture_flow(label, executable, area=True)
                if "file-cold" in flows:
                    self.file_cold(label, executable)
                if "file-running" in flows:
                    self.file_running(label, executable)

    def report(self, programs):
        labels = [label for label, _ in programs]
        measures = []
        for (_, measure) in self.results:
            if measure not in measures:
                measures.append(measure)
        print()
        width = max(len(m) for m in measures) if measures else 10
        header = f"{'median (min–max), ms':<{width}}"
        for label in labels:
            header += f"  {label:>24}"
        if len(labels) == 2:
            header += "   ratio"
        print(header)
        for measure in measures:
            line = f"{measure:<{width}}"
            medians = []
            for label in labels:
                values = self.results.get((label, measure), [])
                if values:
                    med = statistics.median(values)
                    medians.append(med)
                    cell = f"{med:.1f} ({min(values):.0f}–{max(values):.0f}) n={len(values)}"
                else:
                    medians.append(None)
                    cell = "—"
                line += f"  {cell:>24}"
            if len(labels) == 2 and None not in medians and medians[1]:
                line += f"   {medians[0] / medians[1]:.2f}"
            print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--program", default=os.path.join(checkout, "build/plain/bin/omrel"))
    parser.add_argument("--baseline", help="another build of the program to compare with")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--flows", default="full,area,file-cold,file-running")
    parser.add_argument("--screen", default=SCREEN, help="Xvfb's screen, WIDTHxHEIGHTxDEPTH")
    parser.add_argument("--area", default="720,450,2160,1350",
                        help="the drag of the area flow: x0,y0,x1,y1")
    parser.add_argument("--keep-file", metavar="PATH", help="keep a copy of FILE there")
    parser.add_argument("--steps", action="store_true",
                        help="print every step the program says it took, for each run")
    args = parser.parse_args()
    args.flows = set(args.flows.split(","))
    args.area = [int(v) for v in args.area.split(",")]

    if not os.environ.get(INSIDE):
        for tool in ("xvfb-run", "Xvfb", "trayer", "xdotool"):
            if not shutil.which(tool):
                sys.exit(f"flow_timings: {tool} is needed")
        env = dict(os.environ, **{INSIDE: "1"})
        command = ["xvfb-run", "-a", "-s", f"-screen 0 {args.screen} -noreset -nolisten tcp",
                   sys.executable, os.path.abspath(__file__), *sys.argv[1:]]
        sys.exit(subprocess.run(command, env=env).returncode)

    programs = [("program", os.path.abspath(args.program))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))
    for _, executable in programs:
        if not os.access(executable, os.X_OK):
            sys.exit(f"flow_timings: no program at {executable}")

    load_x()
    cores = len(os.sched_getaffinity(0))
    before = os.getloadavg()
    print(f"{cores} cores; load average {before[0]:.2f} {before[1]:.2f} {before[2]:.2f}",
          flush=True)
    with tempfile.TemporaryDirectory(prefix="omrel-flows-") as work:
        tray = subprocess.Popen(["trayer"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(0.5)
            bench = Bench(args, work)
            try:
                bench.prepare_screen(programs[0][1])
                bench.run(programs)
                bench.report(programs)
            finally:
                bench.close()
        finally:
            tray.terminate()
            tray.wait()
    after = os.getloadavg()
    print(f"load average after: {after[0]:.2f} {after[1]:.2f} {after[2]:.2f}")


if __name__ == "__main__":
    main()
