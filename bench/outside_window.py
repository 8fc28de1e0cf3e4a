#!/usr/bin/env python3
"""The editor window timed from outside, as a person and an agent meet it.

Quorl runs on Xvfb (1520 x 960), optionally pinned to cores, with a private home whose settings
give the agent server a port of its own. Two measures:

  drag     XTest pointer events drag the selected layers; each event is timed from its sending
           to the window's next flushed frame (the first DAMAGE notification of the window after
           it). The first movement after the press is reported on its own, and the CPU time the
           movements took (main thread, whole process) per movement. With --pick the layers are
           found selected and then deselected: each drag's press picks them, after the pointer
           rested on them half a second. With --key the drag takes the key the playhead stands on
           in the timeline (open the document in Motion with the playhead on a key of the layer
           selected: --launch "--mode=motion --time=2"), and puts the playhead back there after
           each round.
  zoom     Ctrl+wheel notches (XTest, --notches in, as many out, by turns; four) over the middle of the layers
           named by --select (found selected, then deselected): each timed from its sending to
           the first flushed frame that reaches the pointer's place (first_ms), and to the last
           one there before the window has been still for a second (settled_ms: the sharp
           picture, when a worker brings it after the first frame).
  get_document
           `tools/call get_document` over HTTP, back to back on fresh connections: the time from
           sending the request to the last byte of the reply, and the main thread's CPU time per
           call. With --beside MS, then as many rounds in which another call (get_layer of the
           first layer) is sent MS milliseconds after each get_document: the other call's wait
           for its answer, and get_document's time beside it.

  sound    +6 dB on a WAV (--sound FILE) through `edit_sound` then `export_sound` (24-bit WAV),
           against sox's gain on the same file, pinned to the same cores, in alternating rounds.

  calls    agent calls (`update_layer` of another layer's opacity, `get_layer` of it) over HTTP, each
           timed from sending the request to the last byte of the reply, with the mouse button up
           and during a drag held on the window (the selection pressed and moved, the button kept
           down), in alternating rounds; and the main thread's CPU time per call.

  outside_window.py --quorl BUILD/src/app/quorl --document FILE [--select NAMES] [--cores 6,7]
                    [--display 97] [--port 4197] [--pick | --key] [--launch SWITCHES]
                    drag|zoom|get_document|calls [--repeat N] [--events N] [--beside MS]
                    [--tools update_layer,get_layer] [--moving] [--sound FILE]

Documents: `canvas_bench --write-document generated|crowded|undertext|manual|keyed FILE` (manual:
page 1 of xfig-doc's reference manual placed at 1000 units wide, the group named "xfig_ref_en";
keyed: a 400 x 400 shape "Top" over the 1,000 layers, its place keyed at 0 and 2 s), or for
get_document at scale `agent_views_bench --write-document strokes 100000 FILE` (an imported page of
100,000 one-line strokes). Run an old and a new build one after another, more than once (old, new,
old, new), and compare medians.
"""

import argparse
import concurrent.futures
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

from agent_call import rpc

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
XTEST.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
X.XStringToKeysym.restype = ctypes.c_ulong
X.XStringToKeysym.argtypes = [ctypes.c_char_p]
X.XKeysymToKeycode.restype = ctypes.c_ubyte
X.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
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

class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                ("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


ACCENT = (229, 53, 43)  # the canvas's overlays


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
        command = [self.args.quorl, f"--open={self.args.document}", "--size=1520x960"] + self.args.launch.split()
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
        deadline = time.time() + 600  # a document of 100,000 layers takes a while to open
        while True:
            try:
                # The server answers before the document is in: wait for its layers.
                _, reply = rpc(self.args.port, "list_artboards", {}, timeout=60)
                boards = json.loads(json.loads(reply)["result"]["content"][0]["text"])
                if any(board["layers"] > 0 for board in boards):
                    break
            except OSError:
                pass
            if time.time() > deadline:
                raise RuntimeError("the document did not open")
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


def page_faults(pid):
    """Minor and major page faults so far of the process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[7]) + int(fields[9])


def located(args):
    """The display, the DAMAGE event base, the editor window and its place, and the middle of the
    selection's frame (in window and in screen coordinates); deselected when asked."""
    dpy = X.XOpenDisplay(f":{args.display}".encode())
    event_base, error_base = ctypes.c_int(), ctypes.c_int()
    if not XDAMAGE.XDamageQueryExtension(dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
        raise RuntimeError("no DAMAGE extension")
    window, wx, wy, width, height = top_window(dpy)
    left, top, right, bottom = accent_box(dpy, window, width, height)
    middle = ((left + right) // 2, (top + bottom) // 2)
    return dpy, event_base.value, window, (wx, wy), middle


def key_point(dpy, window, width, height):
    """The middle of the accent-coloured key in the timeline's rows (the lowest 236 pixels but
    the header row's 34, where the ruler marks the playhead): a run of five or more accent pixels
    across, where the playhead's line is one."""
    image = ctypes.cast(X.XGetImage(dpy, window, 0, 0, width, height, 0xFFFFFFFF, 2), ctypes.POINTER(XImage)).contents
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    for y in range(height - 236 + 36, height):
        row = data[y * image.bytes_per_line:(y + 1) * image.bytes_per_line]
        run = 0
        for x in range(width):
            if (row[4 * x + 2], row[4 * x + 1], row[4 * x]) == ACCENT:
                run += 1
                continue
            if run >= 5:
                return x - run // 2 - 1, y + 3  # three rows down: the key's widest
            run = 0
    raise RuntimeError("no key under the playhead in the timeline")


def deselect(args):
    rpc(args.port, "select", {"ids": []})


def drag(args, pid):
    dpy, event_base, window, (wx, wy), middle = located(args)
    if args.key:
        geometry = top_window(dpy)
        middle = key_point(dpy, window, geometry[3], geometry[4])
        time_of_key = float(json.loads(json.loads(rpc(args.port, "get_document", {})[1])["result"]["content"][0]["text"])
                            .get("time", 0))
    start = (wx + middle[0], wy + middle[1])
    if args.pick:
        deselect(args)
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
                if ctypes.c_int.from_buffer(event).value == event_base:
                    return time.perf_counter() - t0
            left_s = deadline - time.perf_counter()
            if left_s <= 0:
                return None
            select.select([fd], [], [], left_s)

    results = {"first": [], "events": []}
    main_cpu = process_cpu = 0.0
    for _ in range(args.repeat):
        if args.pick:
            # Nothing selected and the pointer away, so that the press picks the layers anew.
            XTEST.XTestFakeMotionEvent(dpy, -1, wx + 5, wy + 5, 0)
            X.XSync(dpy, 0)
            time.sleep(0.3)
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
        if args.pick:
            deselect(args)
        if args.key:
            rpc(args.port, "set_view", {"time": time_of_key})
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


def zoom(args, pid):
    dpy, event_base, window, (wx, wy), middle = located(args)
    deselect(args)
    damage = XDAMAGE.XDamageCreate(dpy, window, 0)  # every damaged rectangle as it comes
    fd = X.XConnectionNumber(dpy)
    event = XDamageNotifyEvent()
    control = X.XKeysymToKeycode(dpy, X.XStringToKeysym(b"Control_L"))

    def reaching(deadline):
        """Whether a damaged rectangle came that holds the pointer's place, before the deadline."""
        while True:
            while X.XPending(dpy):
                X.XNextEvent(dpy, ctypes.byref(event))
                if event.type == event_base and event.x <= middle[0] < event.x + event.width \
                        and event.y <= middle[1] < event.y + event.height:
                    return True
            left_s = deadline - time.perf_counter()
            if left_s <= 0:
                return False
            select.select([fd], [], [], left_s)

    def drain():
        XDAMAGE.XDamageSubtract(dpy, damage, 0, 0)
        X.XSync(dpy, 0)
        while X.XPending(dpy):
            X.XNextEvent(dpy, ctypes.byref(event))

    XTEST.XTestFakeMotionEvent(dpy, -1, wx + middle[0], wy + middle[1], 0)
    X.XSync(dpy, 0)
    time.sleep(1)
    XTEST.XTestFakeKeyEvent(dpy, control, 1, 0)
    X.XSync(dpy, 0)
    time.sleep(0.2)
    first, settled, missed = [], [], 0
    cpu = cpu_seconds(pid, True)
    for step in range(args.repeat):
        drain()
        button = 4 if (step // args.notches) % 2 == 0 else 5  # in, then out
        t0 = time.perf_counter()
        XTEST.XTestFakeButtonEvent(dpy, button, 1, 0)
        XTEST.XTestFakeButtonEvent(dpy, button, 0, 0)
        X.XFlush(dpy)
        if not reaching(t0 + 5):
            missed += 1
            continue
        first.append(time.perf_counter() - t0)
        last = first[-1]
        # Later frames there (the sharp picture) until the window is still for a second.
        while reaching(time.perf_counter() + 1):
            last = time.perf_counter() - t0
        settled.append(last)
    main_cpu = cpu_seconds(pid, True) - cpu
    XTEST.XTestFakeKeyEvent(dpy, control, 0, 0)
    X.XSync(dpy, 0)
    first.sort()
    settled.sort()
    print(json.dumps({
        "steps": len(first), "missed": missed,
        "first_median_ms": round(statistics.median(first) * 1e3, 2),
        "first_p90_ms": round(first[int(len(first) * 0.9)] * 1e3, 2),
        "first_max_ms": round(first[-1] * 1e3, 2),
        "within_16ms": sum(1 for f in first if f <= 0.016),
        "settled_median_ms": round(statistics.median(settled) * 1e3, 2),
        "main_cpu_ms": round(main_cpu / max(1, args.repeat) * 1e3, 2),
    }))


def get_document(args, pid):
    _, first = rpc(args.port, "get_document", {}, timeout=600)  # the texts laid out once
    times = []
    size = 0
    cpu = cpu_seconds(pid, True)
    for _ in range(args.repeat):
        seconds, data = rpc(args.port, "get_document", {}, timeout=600)
        times.append(seconds)
        size = len(data)
    main_cpu = cpu_seconds(pid, True) - cpu
    times.sort()
    result = {"calls": len(times), "median_ms": round(statistics.median(times) * 1e3, 2),
              "p90_ms": round(times[int(len(times) * 0.9)] * 1e3, 2), "bytes": size,
              "main_cpu_ms": round(main_cpu / len(times) * 1e3, 2)}
    if args.beside:
        view = json.loads(json.loads(first)["result"]["content"][0]["text"])
        other = {"id": view["layers"][0]["id"]}
        waits, beside = [], []
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            for _ in range(args.repeat):
                running = pool.submit(rpc, args.port, "get_document", {}, 600)
                time.sleep(args.beside / 1e3)
                seconds, _ = rpc(args.port, "get_layer", other, timeout=600)
                waits.append(seconds)
                beside.append(running.result()[0])
                time.sleep(0.2)  # the next round starts from a quiet server
        waits.sort()
        beside.sort()
        result.update({"other_median_ms": round(statistics.median(waits) * 1e3, 2),
                       "other_max_ms": round(waits[-1] * 1e3, 2),
                       "beside_median_ms": round(statistics.median(beside) * 1e3, 2)})
    print(json.dumps(result))


def sound(args, pid):
    """+6 dB on the sound --sound names, through `edit_sound` then `export_sound` to a 24-bit WAV,
    against `sox FILE -b 24 OUT gain 6` pinned to the same cores, in alternating rounds (a hair
    more gain each round on both sides: an unchanged chain is answered from the cache)."""
    out = tempfile.mkdtemp(prefix="quorl-outside-sound-")
    rpc(args.port, "set_soundtrack", {"path": args.sound}, timeout=600)
    ours, theirs = [], []
    pinned = ["taskset", "-c", args.cores] if args.cores else []

    faults = []

    def run_ours(db):
        rpc(args.port, "remove_sound_ops", {"all": True})
        before = page_faults(pid)
        t0 = time.perf_counter()
        _, edited = rpc(args.port, "edit_sound", {"ops": [{"kind": "gain", "db": db}]}, timeout=600)
        _, exported = rpc(args.port, "export_sound", {"path": os.path.join(out, "ours.wav")}, timeout=600)
        seconds = time.perf_counter() - t0
        faults.append(page_faults(pid) - before)
        if b'"isError":true' in edited + exported:
            raise RuntimeError("the edit or the export failed")
        return seconds

    def run_sox(db):
        t0 = time.perf_counter()
        subprocess.run(pinned + ["sox", "-V1", args.sound, "-b", "24", os.path.join(out, "sox.wav"), "gain", f"{db:.3f}"],
                       check=True)
        return time.perf_counter() - t0

    run_ours(6), run_sox(6)
    for r in range(args.repeat):
        db = 6 + 0.001 * (r + 1)
        for side in ([run_ours, run_sox] if r % 2 == 0 else [run_sox, run_ours]):
            (ours if side is run_ours else theirs).append(side(db))
            time.sleep(0.1)
    shutil.rmtree(out, ignore_errors=True)
    print(json.dumps({"rounds": args.repeat, "ours_median_ms": round(statistics.median(ours) * 1e3, 1),
                      "sox_median_ms": round(statistics.median(theirs) * 1e3, 1),
                      "ratio": round(statistics.median(ours) / statistics.median(theirs), 2),
                      "ours_ms": [round(t * 1e3, 1) for t in ours], "sox_ms": [round(t * 1e3, 1) for t in theirs],
                      "ours_page_faults": faults[1:]}))


def calls(args, pid):
    """Agent calls with the button up and during a held drag, in alternating rounds."""
    dpy = X.XOpenDisplay(f":{args.display}".encode())
    window, wx, wy, width, height = top_window(dpy)
    left, top, right, bottom = accent_box(dpy, window, width, height)
    start = (wx + (left + right) // 2, wy + (top + bottom) // 2)
    # The layer the calls read and edit: the second from the bottom (a plain shape), never the dragged one.
    document = json.loads(json.loads(rpc(args.port, "get_document", {})[1])["result"]["content"][0]["text"])
    layers = document["artboards"][document["active_index"]]["layers"] if "artboards" in document else document["layers"]
    target = layers[1]["id"]
    tools = [t for t in args.tools.split(",") if t]
    results = {(tool, mode): [] for tool in tools for mode in ("up", "held")}
    cpu = {key: 0.0 for key in results}

    def call(tool, i):
        if tool == "update_layer":
            return rpc(args.port, tool, {"id": target, "opacity": 0.5 + 0.1 * (i % 2)})[0]
        return rpc(args.port, tool, {"id": target})[0]

    rounds = max(1, args.repeat // args.events)
    for r in range(rounds):
        for mode in ("up", "held") if r % 2 == 0 else ("held", "up"):
            if mode == "held":
                XTEST.XTestFakeMotionEvent(dpy, -1, start[0], start[1], 0)
                X.XSync(dpy, 0)
                time.sleep(0.3)
                XTEST.XTestFakeButtonEvent(dpy, 1, 1, 0)
                X.XSync(dpy, 0)
                time.sleep(0.1)
                for step in (1, 2, 3):  # past the drag distance: the drag has written its first step
                    XTEST.XTestFakeMotionEvent(dpy, -1, start[0] + 8 * step, start[1] + 5 * step, 0)
                    X.XSync(dpy, 0)
                    time.sleep(0.05)
                time.sleep(0.3)
            for tool in tools:
                before = cpu_seconds(pid, True)
                for i in range(args.events):
                    if args.moving:
                        # The hand moves a little between calls, the button up or held.
                        XTEST.XTestFakeMotionEvent(dpy, -1, start[0] + 24 + 2 * (i % 2), start[1] + 15, 0)
                        X.XFlush(dpy)
                    results[(tool, mode)].append(call(tool, i))
                    time.sleep(0.02)  # the frame the change asks for goes out between calls
                cpu[(tool, mode)] += cpu_seconds(pid, True) - before
            if mode == "held":
                XTEST.XTestFakeButtonEvent(dpy, 1, 0, 0)
                X.XSync(dpy, 0)
                time.sleep(0.5)
                rpc(args.port, "undo", {})  # the drag's step: every round starts alike
                time.sleep(0.3)
    out = {}
    for (tool, mode), times in results.items():
        times.sort()
        out[f"{tool}_{mode}"] = {"calls": len(times), "median_ms": round(statistics.median(times) * 1e3, 2),
                                 "p90_ms": round(times[int(len(times) * 0.9)] * 1e3, 2),
                                 "max_ms": round(times[-1] * 1e3, 2),
                                 "main_cpu_ms": round(cpu[(tool, mode)] / len(times) * 1e3, 2)}
    print(json.dumps(out))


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
    parser.add_argument("--beside", type=float, default=0,
                        help="get_document: also send get_layer this many ms after each call")
    parser.add_argument("--notches", type=int, default=4, help="zoom: notches each way in turn")
    parser.add_argument("--pick", action="store_true", help="drag: each press picks the layers, nothing selected")
    parser.add_argument("--key", action="store_true", help="drag: the key under the playhead in the timeline")
    parser.add_argument("--launch", default="", help="more launch switches, space-separated")
    parser.add_argument("--tools", default="update_layer,get_layer", help="the calls the calls measure times")
    parser.add_argument("--moving", action="store_true", help="calls: the pointer moves between calls")
    parser.add_argument("--sound", default="", help="sound: the WAV the gain is made on")
    parser.add_argument("measure", choices=["drag", "zoom", "get_document", "calls", "sound"])
    args = parser.parse_args()
    if not args.repeat:
        args.repeat = {"drag": 5, "zoom": 24, "get_document": 100, "calls": 200, "sound": 9}[args.measure]
    with Session(args) as session:
        {"drag": drag, "zoom": zoom, "get_document": get_document, "calls": calls, "sound": sound}[args.measure](
            args, session.quorl.pid)


if __name__ == "__main__":
    sys.exit(main())
