#!/usr/bin/env python3
"""Resident memory of Quorl as one large document is opened again and again, then a new one.

Quorl's window runs offscreen with its agent server; the document (100,000 path layers, made here
by `quorl --render doc.quorl 0 streams.pdf` from a page of 100,000 filled squares, or given with
--document) is opened with `open_document` over HTTP several times, each open replacing the last,
and then `new_document` is called. After each call, and before the first, the resident memory of
the process is read from /proc/PID/statm, once the process has been idle for a moment (it is read
until two readings a second apart agree within 1 %, at most 20 s). With --trim, a malloc_trim(0)
is also run inside the process from outside (gdb) after each step, and the figure after it shown
too: what the allocator kept beside what the program still held.

  reopen_memory.py --quorl BUILD/src/app/quorl [--opens 5] [--document FILE.quorl] [--trim]
                   [--port 4157] [--cores 0-7]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from agent_call import end, private_home, rpc


def resident_mb(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def settled_mb(pid):
    """Resident memory once it stops changing: two readings a second apart within 1 %."""
    last = resident_mb(pid)
    for _ in range(20):
        time.sleep(1)
        now = resident_mb(pid)
        if abs(now - last) <= 0.01 * last:
            return now
        last = now
    return last


def trimmed_mb(pid):
    subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "call (int) malloc_trim(0)"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return settled_mb(pid)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quorl", required=True)
    parser.add_argument("--opens", type=int, default=5)
    parser.add_argument("--document", help="the document to open (default: 100,000 path layers made here)")
    parser.add_argument("--trim", action="store_true", help="also trim the heap from outside (gdb) after each step")
    parser.add_argument("--port", type=int, default=4157)
    parser.add_argument("--cores", default=f"0-{os.cpu_count() - 1}")
    args = parser.parse_args()
    if args.trim and shutil.which("gdb") is None:
        sys.exit("--trim needs gdb")
    quorl = os.path.abspath(args.quorl)
    home = tempfile.mkdtemp(prefix="quorl-reopen-")
    processes = []
    try:
        env = private_home(home, args.port)
        env["QT_QPA_PLATFORM"] = "offscreen"
        document = args.document
        if not document:
            sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
            from compare_many_paths import streams
            pdf = os.path.join(home, "streams.pdf")
            streams(pdf)
            document = os.path.join(home, "layers.quorl")
            subprocess.run([quorl, "--render", document, "0", pdf], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        p = subprocess.Popen(["taskset", "-c", args.cores, quorl, "--size=1520x960"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(p)
        deadline = time.time() + 120
        while True:
            try:
                rpc(args.port, "list_artboards", {}, timeout=5)
                break
            except OSError:
                if time.time() > deadline:
                    raise RuntimeError("the agent server did not answer")
                time.sleep(0.3)
        with open("/proc/loadavg") as f:
            print(f"load average before: {' '.join(f.read().split()[:3])}")

        def step(name, tool, arguments):
            seconds, reply = rpc(args.port, tool, arguments, timeout=900) if tool else (0, b"{}")
            answer = json.loads(reply).get("result", {})
            row = {"step": name, "seconds": round(seconds, 2), "resident_mb": round(settled_mb(p.pid)),
                   "error": bool(answer.get("isError"))}
            if args.trim:
                row["after_trim_mb"] = round(trimmed_mb(p.pid))
            print(json.dumps(row), flush=True)
            return row

        rows = [step("before", None, None)]
        for k in range(args.opens):
            rows.append(step(f"open {k + 1}", "open_document", {"path": document}))
        rows.append(step("new_document", "new_document", {}))
        before, first, last, new = rows[0], rows[1], rows[-2], rows[-1]
        print(json.dumps({"new_over_before": round(new["resident_mb"] / before["resident_mb"], 2),
                          "last_open_over_first": round(last["resident_mb"] / first["resident_mb"], 2)}))
    finally:
        end(processes, patience=15)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
