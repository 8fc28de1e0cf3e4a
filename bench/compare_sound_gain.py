#!/usr/bin/env python3
"""A gain on a long sound through the agent, against sox's gain on the same file.

Quorl runs headless (offscreen, a private home whose settings give the agent server a port of its
own); each round, pinned to the same cores as Quorl, it is asked for `edit_sound` (one gain
operation) then `export_sound` (a 24-bit WAV), and sox runs `sox IN -b 24 OUT gain DB`. The two
sides alternate which goes first. Each round raises the gain by a thousandth of a decibel on both
sides, since an unchanged chain would be answered from the renderer's memo.

What makes rounds differ on a shared machine is mostly the disk: both sides leave tens of
megabytes of written pages behind (sox's output, Quorl's cache file of the rendered chain), and the
kernel writes them out while the next side runs. So before each side, untimed, everything written
is flushed (`sync`) and the cache files of earlier rounds are removed: each side starts from a
clean page cache of written data and pays only for its own writing.

Per round it prints Quorl's two calls apart: `edit_sound` (reading the request, rendering the
chain, writing the render's cache file without waiting for the disk) and `export_sound` (laying out
the 24-bit samples, writing them, flushing them to the disk and putting the file in place), and a
`get_sound` call alone for the cost of a call itself. The first edit and export after loading come
before the rounds and are given apart (the rounds that follow it fill the renderer's memo, and
memory new to the process is slow to fault on a virtual machine). The medians, their ratio, the CPU time both
sides spent (Quorl's every thread, from /proc; sox's from its rusage; each in user and system
time) and the page faults Quorl took per round close the run, as JSON. On a loaded machine the CPU
times say more than the wall times: the cores are shared, and a side's wall time grows with what
else runs there, while its CPU time is what it asked of them.

  compare_sound_gain.py --quorl BUILD/src/app/quorl [--sound FILE | --seconds 180] [--cores 6,7]
                        [--rounds 15] [--port 4198] [--db 6] [--folder DIR] [--no-sync]

Without --sound, a stereo 48 kHz 24-bit WAV of pink noise is made with sox (--seconds long).
--folder puts the files written (the made sound, both outputs, Quorl's home and cache) on the file
system to be measured; the default is a new folder under the system's temporary folder.
"""

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from agent_call import end, private_home, rpc


def process_counts(pid):
    """Page faults (minor and major) and CPU seconds (user and system, every thread) of a process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[7]) + int(fields[9]), (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def median_ms(values):
    return round(statistics.median(values) * 1e3, 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorl", required=True)
    parser.add_argument("--sound", default="")
    parser.add_argument("--seconds", type=float, default=180)
    parser.add_argument("--cores", default="")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--port", type=int, default=4198)
    parser.add_argument("--db", type=float, default=6)
    parser.add_argument("--folder", default="")
    parser.add_argument("--no-sync", action="store_true", help="leave written pages to the kernel between sides")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="quorl-sound-gain-", dir=args.folder or None)
    pinned = ["taskset", "-c", args.cores] if args.cores else []
    processes = []
    try:
        sound = args.sound
        if not sound:
            sound = os.path.join(folder, "in.wav")
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "24", sound, "synth", str(args.seconds),
                            "pinknoise", "vol", "0.3"], check=True)
        home = os.path.join(folder, "home")
        cache = os.path.join(home, "cache")
        env = dict(private_home(home, args.port), XDG_CACHE_HOME=cache, QT_QPA_PLATFORM="offscreen")
        quorl = subprocess.Popen(pinned + [args.quorl], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(quorl)
        deadline = time.time() + 120
        while True:
            try:
                rpc(args.port, "get_sound", {}, timeout=60)
                break
            except OSError:
                if time.time() > deadline or quorl.poll() is not None:
                    raise RuntimeError("Quorl's agent server did not answer")
                time.sleep(0.2)
        rpc(args.port, "set_soundtrack", {"path": sound}, timeout=600)

        ours_out, sox_out = os.path.join(folder, "ours.wav"), os.path.join(folder, "sox.wav")

        def settle():
            for root, _, files in os.walk(cache):
                for name in files:
                    if name.endswith(".caf"):
                        os.remove(os.path.join(root, name))
            if not args.no_sync:
                subprocess.run(["sync"], check=True)

        def run_ours(db):
            rpc(args.port, "remove_sound_ops", {"all": True}, timeout=600)
            settle()
            faults, cpu = process_counts(quorl.pid)
            call, _ = rpc(args.port, "get_sound", {}, timeout=600)
            edit, edited = rpc(args.port, "edit_sound", {"ops": [{"kind": "gain", "db": db}]}, timeout=600)
            export, exported = rpc(args.port, "export_sound", {"path": ours_out}, timeout=600)
            if b'"isError":true' in edited + exported:
                raise RuntimeError("the edit or the export failed: " + (edited + exported).decode(errors="replace"))
            faults_after, cpu_after = process_counts(quorl.pid)
            return {"call": call, "edit": edit, "export": export, "faults": faults_after - faults, "cpu": cpu_after - cpu}

        def run_sox(db):
            settle()
            cpu = children_cpu()
            t0 = time.perf_counter()
            subprocess.run(pinned + ["sox", "-V1", sound, "-b", "24", sox_out, "gain", f"{db:.3f}"], check=True)
            return time.perf_counter() - t0, children_cpu() - cpu

        # Once each before the rounds: the source decoded into the renderer's memo, sox's libraries
        # loaded. Quorl's first edit after loading is reported apart: it is what a person making
        # one gain meets, and it writes into memory the process never touched before.
        first = run_ours(args.db)
        run_sox(args.db)
        ours, theirs, theirs_cpu = [], [], []
        for r in range(args.rounds):
            db = args.db + 0.001 * (r + 1)
            for side in (run_ours, run_sox) if r % 2 == 0 else (run_sox, run_ours):
                if side is run_ours:
                    ours.append(side(db))
                else:
                    seconds, cpu = side(db)
                    theirs.append(seconds)
                    theirs_cpu.append(cpu)
            print(f"round {r + 1}: edit_sound {ours[-1]['edit'] * 1e3:.1f} ms, export_sound "
                  f"{ours[-1]['export'] * 1e3:.1f} ms, sox {theirs[-1] * 1e3:.1f} ms", file=sys.stderr)
        whole = [o["edit"] + o["export"] for o in ours]
        with open("/proc/loadavg") as f:
            load = f.read().split()[0]
        print(json.dumps({
            "rounds": args.rounds, "cores": args.cores or "any", "load": float(load), "synced": not args.no_sync,
            "ours_median_ms": median_ms(whole), "sox_median_ms": median_ms(theirs),
            "ratio": round(statistics.median(whole) / statistics.median(theirs), 2),
            "edit_sound_median_ms": median_ms([o["edit"] for o in ours]),
            "export_sound_median_ms": median_ms([o["export"] for o in ours]),
            "call_alone_median_ms": median_ms([o["call"] for o in ours]),
            "ours_cpu_median_ms": median_ms([o["cpu"] for o in ours]), "sox_cpu_median_ms": median_ms(theirs_cpu),
            "cpu_ratio": round(statistics.median([o["cpu"] for o in ours]) / statistics.median(theirs_cpu), 2),
            "first_edit_ms": round(first["edit"] * 1e3, 1), "first_export_ms": round(first["export"] * 1e3, 1),
            "first_page_faults": first["faults"],
            "ours_ms": [round(t * 1e3, 1) for t in whole], "sox_ms": [round(t * 1e3, 1) for t in theirs],
            "page_faults": [o["faults"] for o in ours]}))
    finally:
        end(processes)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
