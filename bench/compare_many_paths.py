#!/usr/bin/env python3
"""Pages of many paths imported, timed from outside the process, Quorl beside mutool.

The files are made here (nothing large is kept in the tree):

  strokes     one uncompressed page of 748,982 distinct lines `x y m x y l S` (about 21 MB)
  distinct    the same lines, each stroked in a colour of its own `r g b RG x y m x y l S`
              (about 36 MB): no two can share a layer
  repeated    a page whose /Contents are 1,000 references to one Flate stream that inflates to
              64 MB of `0 0 m 1 1 l S` (137 KB)
  streams     a page of 100,000 content streams of one filled square each (10 MB)
  operands    one Flate stream of 100,000,000 operands and then a line (195 KB): the page's work
              budget ends it, and the import says so
  squares     one Flate stream of 3,900,000 small squares of one colour `x y 2 2 re f` (about
              9 MB): marks no layer can share, held to the memory a document may take
  alternating one Flate stream of 2,000,000 short strokes in red and blue by turns (about 10 MB)

Two measures, each beside the load average:

  render      `quorl --render out.png 0 FILE` and `mutool convert -F svg` of the same file, in
              alternating rounds, both pinned to the same cores (taskset): wall time, CPU time
              and peak resident memory of each process, and their ratios. mutool runs under an
              address-space limit and a time limit (it takes all memory on `repeated`): past
              them it is reported as not finished.
  agent       Quorl's window (on an X display of its own, or offscreen), with --address-space MB
              under that limit of address space, with its agent server:
              `open_document` (with --place, `place_media`, as a file dropped on the window) of
              each file over HTTP while a `get_document` goes out every 0.3 s and a
              `list_artboards` every 0.1 s, each on its own connection; the time the call
              takes, the longest and the median wait of the calls sent meanwhile
              (get_document's own cost grows with the document; list_artboards costs next to
              nothing, so its longest wait is the longest the main thread held every call), and
              the peak resident memory of the process. The get_document calls are also told
              apart by what they read: the document as it stood before the page landed (what a
              person waits for while the page lands) and the page that landed (each costs what
              the page costs, however soon it is answered), with the window in which it landed.
              A program that ends meanwhile is reported with how it ended, and the next file is
              opened in a new one.

  compare_many_paths.py --quorl BUILD/src/app/quorl [--cores 0,1] [--rounds 3]
                        [--display 93 | --offscreen] [--port 4153] [--files strokes,repeated]
                        [--place] [--cheap-only] [--address-space MB]
                        [render] [agent]
"""

import argparse
import concurrent.futures
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from agent_call import end, private_home, rpc


# ---- the files ---------------------------------------------------------------------------------

def write_pdf(path, contents, objects):
    """One US Letter page whose /Contents is `contents`; `objects` are numbered from 4."""
    parts = [b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"]
    offsets = []
    size = len(parts[0])

    def add(body):
        nonlocal size
        offsets.append(size)
        text = b"%d 0 obj\n" % len(offsets) + body + b"\nendobj\n"
        parts.append(text)
        size += len(text)

    add(b"<< /Type /Catalog /Pages 2 0 R >>")
    add(b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    add(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents " + contents + b" >>")
    for body in objects:
        add(body)
    xref = size
    parts.append(b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1))
    parts.extend(b"%010d 00000 n \n" % o for o in offsets)
    parts.append(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets) + 1, xref))
    with open(path, "wb") as f:
        f.write(b"".join(parts))


def stream(data, deflated=False):
    if deflated:
        data = zlib.compress(data)
        return b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def strokes(path):
    # Coordinates on two prime grids: no two lines alike.
    lines = []
    for i in range(748_982):
        x, y = i * 37 % 6121, i * 53 % 7919
        lines.append(b"%g %g m %g %g l S" % (x / 10, y / 10, (x + 137) % 6120 / 10, (y + 291) % 7920 / 10))
    write_pdf(path, b"4 0 R", [stream(b"\n".join(lines))])


def distinct(path):
    # 97 × 89 × 89 colours, more than there are lines: each line its own.
    lines = []
    for i in range(748_982):
        x, y = i * 37 % 6121, i * 53 % 7919
        r, g, b = i % 97 / 96, i // 97 % 89 / 88, i // 8633 % 89 / 88
        lines.append(b"%.3g %.3g %.3g RG %g %g m %g %g l S" % (r, g, b, x / 10, y / 10, (x + 137) % 6120 / 10,
                                                                (y + 291) % 7920 / 10))
    write_pdf(path, b"4 0 R", [stream(b"\n".join(lines))])


def repeated(path):
    data = b"0 0 m 1 1 l S\n" * (64 * 1024 * 1024 // 14)
    write_pdf(path, b"[" + b" ".join([b"4 0 R"] * 1000) + b"]", [stream(data, deflated=True)])


def streams(path):
    objects = [stream(b"%g %g 4 4 re f" % ((i * 37) % 6000 / 10, (i * 53) % 7800 / 10)) for i in range(100_000)]
    write_pdf(path, b"[" + b" ".join(b"%d 0 R" % (4 + i) for i in range(100_000)) + b"]", objects)


def operands(path):
    write_pdf(path, b"4 0 R", [stream(b"0 " * 100_000_000 + b"\n0 0 m 100 100 l S\n", deflated=True)])


def squares(path):
    marks = b"".join(b"%d %d 2 2 re f\n" % (i * 7 % 600, i * 11 % 780) for i in range(3_900_000))
    write_pdf(path, b"4 0 R", [stream(marks, deflated=True)])


def alternating(path):
    marks = b"".join(b"%s %d %d m %d %d l S\n" % (b"0 0 1 RG" if i % 2 else b"1 0 0 RG", i * 7 % 600, i * 11 % 780,
                                                 i * 7 % 600 + 3, i * 11 % 780) for i in range(2_000_000))
    write_pdf(path, b"4 0 R", [stream(marks, deflated=True)])


FILES = {"strokes": strokes, "distinct": distinct, "repeated": repeated, "streams": streams, "operands": operands, "squares": squares,
         "alternating": alternating}


# ---- measures ----------------------------------------------------------------------------------

def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_process(command, cores, limit_bytes=None, timeout=None):
    """Wall seconds, CPU seconds, peak resident MB and standard error of one run; the wall time is
    None when it did not finish within its limits."""
    def limits():
        if limit_bytes:
            resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        p = subprocess.Popen(["taskset", "-c", cores] + command, stdout=subprocess.DEVNULL, stderr=err,
                             preexec_fn=limits)
        killed = threading.Event()

        def kill():
            killed.set()
            p.kill()
        timer = threading.Timer(timeout, kill) if timeout else None
        if timer:
            timer.start()
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        if timer:
            timer.cancel()
        p.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        said = err.read().decode(errors="replace").strip()
    ok = not killed.is_set() and p.returncode == 0
    return (wall if ok else None), usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, said


def render(args, files, work):
    print(f"render: load average before {load()}, on cores {args.cores} of {os.cpu_count()}")
    for name, pdf in files.items():
        ours, theirs = [], []
        said = ""
        for r in range(args.rounds):
            def quorl():
                nonlocal said
                wall, cpu, peak, said = run_process([args.quorl, "--render", os.path.join(work, "out.png"), "0", pdf],
                                                    args.cores, timeout=600)
                ours.append((wall, cpu, peak))

            def mutool():
                wall, cpu, peak, _ = run_process(["mutool", "convert", "-F", "svg", "-o", os.path.join(work, "m%d.svg"), pdf],
                                                 args.cores, limit_bytes=args.mutool_limit << 20, timeout=args.mutool_timeout)
                theirs.append((wall, cpu, peak))
            (quorl, mutool)[r % 2]()
            (mutool, quorl)[r % 2]()
            print(f"  {name} round {r + 1} (load {load()}): quorl {fmt(ours[-1])}, mutool {fmt(theirs[-1])}", file=sys.stderr)
        summary = {"file": name, "quorl": summarise(ours), "mutool": summarise(theirs)}
        if summary["quorl"]["wall_s"] and summary["mutool"]["wall_s"]:
            summary["time_ratio"] = round(summary["quorl"]["wall_s"] / summary["mutool"]["wall_s"], 2)
            summary["memory_ratio"] = round(summary["quorl"]["peak_mb"] / summary["mutool"]["peak_mb"], 2)
        if said:
            summary["quorl_said"] = said
        print(json.dumps(summary))
    print(f"render: load average after {load()}")


def fmt(run):
    wall, cpu, peak = run
    return (f"{wall:.2f} s" if wall is not None else "not finished") + f", CPU {cpu:.2f} s, {peak:.0f} MB"


def summarise(runs):
    walls = [w for w, _, _ in runs if w is not None]
    return {"wall_s": round(statistics.median(walls), 2) if walls else None,
            "unfinished": len(runs) - len(walls),
            "cpu_s": round(statistics.median(c for _, c, _ in runs), 2),
            "peak_mb": round(statistics.median(p for _, _, p in runs))}


def split(calls, before_len):
    """The get_document calls sent while the open ran, told apart by what they read: the document
    as it stood before the page landed (answered at once, what a person waits for), and the page
    that landed (each costs what the page costs), with the window in which it landed, seconds from
    the open's start (the last call sent that read the old document, the first that read the new)."""
    def waits(group, key):
        w = [wait for _, wait, _ in group]
        return {f"get_document_{key}_calls": len(w),
                f"get_document_{key}_longest_wait_s": round(max(w), 2) if w else None,
                f"get_document_{key}_median_wait_s": round(statistics.median(w), 3) if w else None}
    # A page that lands adds far more than this to the reply.
    most_before = 2 * before_len + 65536
    stood = [c for c in calls if c[2] is not None and c[2] <= most_before]
    landed = [c for c in calls if c[2] is not None and c[2] > most_before]
    return {**waits(stood, "as_it_stood"), **waits(landed, "landed"),
            "landed_between_s": [round(max(s for s, _, _ in stood), 2) if stood else None,
                                 round(min(s for s, _, _ in landed), 2) if landed else None]}


def peak_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0


def agent(args, files, work):
    home = tempfile.mkdtemp(prefix="quorl-many-paths-")
    processes = []
    try:
        env = private_home(home, args.port)
        if args.offscreen:
            env["QT_QPA_PLATFORM"] = "offscreen"
        else:
            display = f":{args.display}"
            processes.append(subprocess.Popen(["Xvfb", display, "-screen", "0", "1520x960x24", "-nolisten", "tcp"],
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{args.display}"):
                    break
                time.sleep(0.1)
            env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        def limits():
            if args.address_space:
                resource.setrlimit(resource.RLIMIT_AS, (args.address_space << 20, args.address_space << 20))

        def start():
            err = open(os.path.join(home, "stderr%d" % len(processes)), "w+b")
            quorl = subprocess.Popen(["taskset", "-c", args.cores, args.quorl, "--size=1520x960"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=err, preexec_fn=limits)
            quorl.said = err
            processes.append(quorl)
            deadline = time.time() + 120
            while True:
                try:
                    rpc(args.port, "list_artboards", {}, timeout=5)
                    return quorl
                except OSError:
                    if time.time() > deadline:
                        raise RuntimeError("the agent server did not answer")
                    time.sleep(0.3)

        quorl = start()
        print(f"agent: load average before {load()}, on cores {args.cores} of {os.cpu_count()}")
        for name, pdf in files.items():
            if quorl.poll() is not None:
                quorl = start()
            rpc(args.port, "new_document", {})
            time.sleep(1)
            stop = threading.Event()

            def call(tool):
                # When it was sent (from the open's start), its wait and the length of its reply:
                # the reply itself is let go here, a landed page's is hundreds of MB.
                sent = time.perf_counter() - started
                wait, reply = rpc(args.port, tool, {}, 900)
                return sent, wait, len(reply)

            def poll(tool, every, calls):
                # One call every so often, each on its own connection, however long the one
                # before it waited.
                with concurrent.futures.ThreadPoolExecutor(max_workers=64) as pool:
                    pending = []
                    while not stop.is_set():
                        pending.append(pool.submit(call, tool))
                        stop.wait(every)
                    for f in pending:
                        try:
                            calls.append(f.result())
                        except OSError:
                            calls.append((None, float("inf"), None))

            # What get_document read before the open: a reply of about this length read the
            # document as it stood, a longer one the page that landed, which costs what the page
            # costs however soon it is answered.
            before_len = len(rpc(args.port, "get_document", {}, 60)[1])
            # get_document costs what the document it reads costs; list_artboards costs next to
            # nothing, so its waits are the time the main thread held every call.
            document_calls, cheap_calls = [], []
            pollers = [threading.Thread(target=poll, args=("list_artboards", 0.1, cheap_calls))]
            if not args.cheap_only:
                pollers.append(threading.Thread(target=poll, args=("get_document", 0.3, document_calls)))
            started = time.perf_counter()
            for p in pollers:
                p.start()
            try:
                opened, reply = rpc(args.port, "place_media" if args.place else "open_document", {"path": pdf},
                                    timeout=900)
            except OSError as e:
                opened, reply = None, str(e)
            stop.set()
            for p in pollers:
                p.join()
            document_waits = [wait for _, wait, _ in document_calls]
            cheap_waits = [wait for _, wait, _ in cheap_calls]
            if opened is None or quorl.poll() is not None:
                try:
                    quorl.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    pass
                quorl.said.seek(0)
                said = quorl.said.read().decode(errors="replace").strip()[-300:] if quorl.poll() is not None else ""
                print(json.dumps({"file": name, "load": load(), "answer": reply[:300] if opened is None else None,
                                  "ended": quorl.returncode, "stderr": said}))
                continue
            parsed = json.loads(reply)
            if "result" not in parsed:
                print(json.dumps({"file": name, "load": load(), "error": parsed.get("error"), "peak_mb": round(peak_mb(quorl.pid))}))
                continue
            answer = parsed["result"]
            text = answer["content"][0]["text"]
            result = {"notice": text} if answer.get("isError") else json.loads(text)
            print(json.dumps({
                "file": name, "load": load(), ("place_media_s" if args.place else "open_document_s"): round(opened, 2),
                "reply_mb": round(len(reply) / 2**20, 1),
                "get_document_calls": len(document_waits),
                "get_document_longest_wait_s": round(max(document_waits), 2) if document_waits else None,
                "get_document_median_wait_s": round(statistics.median(document_waits), 3) if document_waits else None,
                **split(document_calls, before_len),
                "list_artboards_calls": len(cheap_waits),
                "list_artboards_longest_wait_s": round(max(cheap_waits), 2) if cheap_waits else None,
                "layers": len(result.get("layers", [])) if isinstance(result, dict) and not args.place else None,
                "error": bool(answer.get("isError")),
                "notice": result.get("notice") if isinstance(result, dict) else None,
                "peak_mb": round(peak_mb(quorl.pid))}))
            # Whether the document reads afterwards.
            try:
                read_s, read = rpc(args.port, "get_document", {}, timeout=900)
                got = json.loads(read)
                text = got["result"]["content"][0]["text"] if "result" in got else None
                layers = len(json.loads(text)["layers"]) if text and not got["result"].get("isError") else None
                print(json.dumps({"file": name, "get_document_s": round(read_s, 2), "get_document_layers": layers,
                                  "get_document_error": None if layers is not None else (text or got.get("error")),
                                  "peak_mb": round(peak_mb(quorl.pid))}))
            except OSError as e:
                print(json.dumps({"file": name, "get_document": str(e), "ended": quorl.poll()}))
        print(f"agent: load average after {load()}")
    finally:
        end(processes, patience=15)
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quorl", required=True)
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--display", type=int, default=93)
    parser.add_argument("--offscreen", action="store_true", help="the window offscreen instead of on Xvfb")
    parser.add_argument("--port", type=int, default=4153)
    parser.add_argument("--files", default=",".join(FILES), help="which of " + ", ".join(FILES))
    parser.add_argument("--place", action="store_true",
                        help="place_media (page 1 into the open document, as a drop on the window) instead of open_document")
    parser.add_argument("--cheap-only", action="store_true",
                        help="poll with list_artboards alone: what the open holds, without get_document's own cost")
    parser.add_argument("--address-space", type=int, default=0, help="Quorl's address space in the agent measure, MB")
    parser.add_argument("--mutool-limit", type=int, default=4096, help="mutool's address space, MB")
    parser.add_argument("--mutool-timeout", type=float, default=120, help="mutool's time, s")
    parser.add_argument("measures", nargs="*", default=["render", "agent"], choices=["render", "agent"])
    args = parser.parse_args()
    args.quorl = os.path.abspath(args.quorl)
    if shutil.which("mutool") is None and "render" in args.measures:
        sys.exit("mutool is not installed (scripts/deps.sh installs it)")
    work = tempfile.mkdtemp(prefix="quorl-many-paths-files-")
    try:
        files = {}
        for name in args.files.split(","):
            files[name] = os.path.join(work, name + ".pdf")
            FILES[name](files[name])
        os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
        if "render" in args.measures:
            render(args, files, work)
        if "agent" in args.measures:
            agent(args, files, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
