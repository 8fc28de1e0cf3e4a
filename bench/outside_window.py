#!/usr/bin/env python3
"""The editor window timed from outside, as a person and an agent meet it.

Quorl runs on Xvfb (1520 x 960), optionally pinned to cores, with a private home whose settings
give the agent server a port of its own. Two measures:

  drag     XTest pointer events drag the selected layers; each event is timed from its sending
           to the window's next flushed frame (the first DAMAGE notification of the window after
           it). The first movement after the press is reported on its own, and the CPU time the
           movements took (main thread, whole process) per movement.
  get_document
           `tools/call get_document` over HTTP, back to back on fresh connections: the time from
           sending the request to the last byte of the reply, and the main thread's CPU time per
           call.

  outside_window.py --quorl BUILD/src/app/quorl --document FILE [--select NAMES] [--cores 6,7]
                    [--display 97] [--port 4197] drag|get_document [--repeat N] [--events N]

Documents: `canvas_bench --write-document generated|crowded FILE`. Run an old and a new build one
after another, more than once (old, new, old, new), and compare medians.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

X = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
XTEST = ctypes.CDLL("libXtst.so.6")
XDAMAGE = ctypes.CDLL("libXdamage.so.1")

X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XConnectionNumber.argtypes = [ctypes.c_void_p]
X.XPending.argtypes = [ctypes.c_void_p]
X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
X.XFlush.argtypes = [ctypes.c_void_p]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
X.XFree.argtypes = [ctypes.c_void_p]
X.XGetImage.restype = ctypes.c_void_p
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
XTEST.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
XTEST.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
XDAMAGE.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
XDAMAGE.XDamageCreate.restype = ctypes.c_ulong
XDAMAGE.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
XDAMAGE.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


X.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]

ACCENT = (229, 53, 43)  # the canvas's overlays


def rpc(port, name, arguments, timeout=60):
    body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                       "params": {"name": name, "arguments": arguments}}).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}/mcp", data=body,
                                     headers={"Content-Type": "application/json"})
    start = time.perf_counter()
    with urllib.request.urlopen(request, timeout=timeout) as reply:
        data = reply.read()
    return time.perf_counter() - start, data


class Session:
    def __init__(self, args):
        self.args = args
        self.home = tempfile.mkdtemp(prefix="quorl-outside-")
        self.processes = []

    def __enter__(self):
        display = f":{self.args.display}"
        self.processes.append(subprocess.Popen(["Xvfb", display, "-screen", "0", "1520x960x24", "-nolisten", "tcp"],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        config = os.path.join(self.home, "config", "Quorl")
        os.makedirs(config)
        with open(os.path.join(config, "Quorl.conf"), "w") as f:
            f.write(f"[General]\nAgentServerPort={self.args.port}\n")
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, DISPLAY=display, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb")
        command = [self.args.quorl, f"--open={self.args.document}", "--size=1520x960"]
        if self.args.select:
            command.insert(2, f"--select={self.args.select}")
        if self.args.cores:
            command = ["taskset", "-c", self.args.cores] + command
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{self.args.display}"):
                break
            time.sleep(0.1)
        self.quorl = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(self.quorl)
        deadline = time.time() + 120
        while True:
            try:
                rpc(self.args.port, "list_artboards", {}, timeout=5)
                break
            except OSError:
                if time.time() > deadline:
                    raise RuntimeError("the agent server did not answer")
                time.sleep(0.3)
        time.sleep(3)  # the window shown and its pictures made
        return self

    def __exit__(self, *exc):
        for p in reversed(self.processes):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def top_window(dpy):
    """The largest mapped child of the root: the editor window."""
    root = X.XDefaultRootWindow(dpy)
    r, p = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    X.XQueryTree(dpy, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(count))
    best, area = None, 0
    for i in range(count.value):
        a = XWindowAttributes()
        X.XGetWindowAttributes(dpy, children[i], ctypes.byref(a))
        if a.map_state == 2 and a.width * a.height > area:
            best, area = (children[i], a.x, a.y, a.width, a.height), a.width * a.height
    X.XFree(children)
    return best


def accent_box(dpy, window, width, height):
    """The box of the overlay accent's pixels: the selection's frame."""
    image = ctypes.cast(X.XGetImage(dpy, window, 0, 0, width, height, 0xFFFFFFFF, 2), ctypes.POINTER(XImage)).contents
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    xs, ys = [], []
    for y in range(0, height):
        row = data[y * image.bytes_per_line:(y + 1) * image.bytes_per_line]
        for x in range(0, width):
            b, g, r = row[4 * x], row[4 * x + 1], row[4 * x + 2]
            if (r, g, b) == ACCENT:
                xs.append(x)
                ys.append(y)
    if not xs:
        raise RuntimeError("no selection frame on the window")
    return min(xs), min(ys), max(xs), max(ys)


def cpu_seconds(pid, main_thread_only):
    """User and system time so far of the process, or of its main thread."""
    path = f"/proc/{pid}/task/{pid}/stat" if main_thread_only else f"/proc/{pid}/stat"
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def drag(args, pid):
    dpy = X.XOpenDisplay(f":{args.display}".encode())
    event_base, error_base = ctypes.c_int(), ctypes.c_int()
    if not XDAMAGE.XDamageQueryExtension(dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
        raise RuntimeError("no DAMAGE extension")
    window, wx, wy, width, height = top_window(dpy)
    left, top, right, bottom = accent_box(dpy, window, width, height)
    start = (wx + (left + right) // 2, wy + (top + bottom) // 2)
    damage = XDAMAGE.XDamageCreate(dpy, window, 3)  # one notification each time it turns non-empty
    fd = X.XConnectionNumber(dpy)
    event = ctypes.create_string_buffer(192)

    def drain():
        while X.XPending(dpy):
            X.XNextEvent(dpy, event)
        XDAMAGE.XDamageSubtract(dpy, damage, 0, 0)
        X.XSync(dpy, 0)
        while X.XPending(dpy):
            X.XNextEvent(dpy, event)

    def frame_after(send):
        """Seconds from `send` to the window's next flushed frame; None when none comes in 5 s."""
        drain()
        t0 = time.perf_counter()
        send()
        X.XFlush(dpy)
        deadline = t0 + 5
        while True:
            while X.XPending(dpy):
                X.XNextEvent(dpy, event)
                if ctypes.c_int.from_buffer(event).value == event_base.value:
                    return time.perf_counter() - t0
            left_s = deadline - time.perf_counter()
            if left_s <= 0:
                return None
            select.select([fd], [], [], left_s)

    results = {"first": [], "events": []}
    main_cpu = process_cpu = 0.0
    for _ in range(args.repeat):
        XTEST.XTestFakeMotionEvent(dpy, -1, start[0], start[1], 0)
        X.XSync(dpy, 0)
        time.sleep(0.5)  # the pointer rests on the layers, as a hand's does before a press
        frame_after(lambda: XTEST.XTestFakeButtonEvent(dpy, 1, 1, 0))
        time.sleep(0.05)
        cpu = cpu_seconds(pid, True), cpu_seconds(pid, False)
        for i in range(args.events):
            dx, dy = 10 + (i % 20), 5 + (i % 7)
            seconds = frame_after(lambda: XTEST.XTestFakeMotionEvent(dpy, -1, start[0] + dx, start[1] + dy, 0))
            if seconds is not None:
                (results["first"] if i == 0 else results["events"]).append(seconds)
            time.sleep(0.016)  # a pointer's pace
        main_cpu += cpu_seconds(pid, True) - cpu[0]
        process_cpu += cpu_seconds(pid, False) - cpu[1]
        XTEST.XTestFakeMotionEvent(dpy, -1, start[0], start[1], 0)
        frame_after(lambda: XTEST.XTestFakeButtonEvent(dpy, 1, 0, 0))
        time.sleep(1)
        # Put back, so that every round starts alike.
        rpc(args.port, "undo", {})
        time.sleep(1)
    events = sorted(results["events"])
    print(json.dumps({
        "events": len(events),
        "median_ms": round(statistics.median(events) * 1e3, 2),
        "p90_ms": round(events[int(len(events) * 0.9)] * 1e3, 2),
        "within_16ms": sum(1 for e in events if e <= 0.016),
        "first_ms": [round(f * 1e3, 1) for f in results["first"]],
        "first_median_ms": round(statistics.median(results["first"]) * 1e3, 2),
        # What the movements cost, whatever else the machine runs: CPU time of the main thread and
        # of the whole process (its worker threads with it), per movement.
        "main_cpu_ms": round(main_cpu / (args.repeat * args.events) * 1e3, 2),
        "process_cpu_ms": round(process_cpu / (args.repeat * args.events) * 1e3, 2),
    }))


def get_document(args, pid):
    rpc(args.port, "get_document", {})  # the texts laid out once
    times = []
    size = 0
    cpu = cpu_seconds(pid, True)
    for _ in range(args.repeat):
        seconds, data = rpc(args.port, "get_document", {})
        times.append(seconds)
        size = len(data)
    main_cpu = cpu_seconds(pid, True) - cpu
    times.sort()
    print(json.dumps({"calls": len(times), "median_ms": round(statistics.median(times) * 1e3, 2),
                      "p90_ms": round(times[int(len(times) * 0.9)] * 1e3, 2), "bytes": size,
                      "main_cpu_ms": round(main_cpu / len(times) * 1e3, 2)}))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorl", required=True)
    parser.add_argument("--document", required=True)
    parser.add_argument("--select", default="")
    parser.add_argument("--cores", default="")
    parser.add_argument("--display", type=int, default=97)
    parser.add_argument("--port", type=int, default=4197)
    parser.add_argument("--repeat", type=int, default=0)
    parser.add_argument("--events", type=int, default=40, help="movements of each drag")
    parser.add_argument("measure", choices=["drag", "get_document"])
    args = parser.parse_args()
    if not args.repeat:
        args.repeat = 5 if args.measure == "drag" else 100
    with Session(args) as session:
        (drag if args.measure == "drag" else get_document)(args, session.quorl.pid)


if __name__ == "__main__":
    sys.exit(main())
