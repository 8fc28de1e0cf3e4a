#!/usr/bin/env python3
"""Quorl in a memory group of its own, as a container runs it: whether the kernel ends it for the
memory it takes, or its budget stops it first. Needs root and a memory hierarchy it may make a
group in (cgroup v1's memory controller, or cgroup v2 where the parent hands `memory` down).

  memory_group.py QUORL LIMIT_MIB render OUT.png FILE.pdf
      `quorl --render OUT.png 0 FILE.pdf` in the group: exit status, seconds, the group's peak.
  memory_group.py QUORL LIMIT_MIB place FILE.pdf TIMES
      Quorl with its agent server in the group; `place_media` of page 1 TIMES into one document,
      then `get_document` and `list_artboards`: each reply's seconds, its notice or error, and the
      resident memory after it; whether the program still runs at the end. Meanwhile another
      client asks `list_artboards` twice a second: the longest it waited is said last.
"""

import json
import os
import subprocess
import sys
import tempfile
import multiprocessing
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_call import end, private_home, rpc  # noqa: E402


def own_group():
    """The folder of this process's memory group, and whether it is cgroup v2."""
    mounts = {}
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            dash = fields.index("-")
            kind, options = fields[dash + 1], fields[dash + 3]
            if kind == "cgroup2":
                mounts.setdefault("v2", (fields[3], fields[4]))
            elif kind == "cgroup" and "memory" in options.split(","):
                mounts.setdefault("v1", (fields[3], fields[4]))
    with open("/proc/self/cgroup") as f:
        for line in f:
            number, controllers, path = line.rstrip("\n").split(":", 2)
            v2 = number == "0" and controllers == ""
            mount = mounts.get("v2" if v2 else "v1")
            if mount and (v2 or "memory" in controllers.split(",")):
                root, point = mount
                relative = path[len(root):] if root != "/" and path.startswith(root) else path
                if v2 and "v1" in mounts:
                    continue  # the memory controller is v1's
                return os.path.join(point, relative.lstrip("/")), v2
    raise SystemExit("no memory hierarchy found")


class Group:
    def __init__(self, limit):
        parent, self.v2 = own_group()
        self.path = os.path.join(parent, f"quorl-bench-{os.getpid()}")
        os.mkdir(self.path)
        self.write("memory.max" if self.v2 else "memory.limit_in_bytes", str(limit))

    def write(self, name, text):
        with open(os.path.join(self.path, name), "w") as f:
            f.write(text)

    def read(self, name):
        try:
            with open(os.path.join(self.path, name)) as f:
                return f.read().strip()
        except OSError:
            return "?"

    def enter(self):
        """For preexec_fn: the child joins the group before it runs anything."""
        self.write("cgroup.procs", str(os.getpid()))

    def peak(self):
        return self.read("memory.peak" if self.v2 else "memory.max_usage_in_bytes")

    def remove(self):
        os.rmdir(self.path)


def resident(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def render(quorl, group, out, pdf):
    home = tempfile.mkdtemp()
    start = time.perf_counter()
    p = subprocess.run([quorl, "--render", out, "0", pdf], preexec_fn=group.enter, capture_output=True, text=True,
                       env=dict(private_home(home, 0), QT_QPA_PLATFORM="offscreen"))
    seconds = time.perf_counter() - start
    print(f"status {p.returncode} ({-p.returncode if p.returncode < 0 else ''}) after {seconds:.1f} s, "
          f"group peak {int(group.peak()) / 2**20:.0f} MiB")
    for line in (p.stdout + p.stderr).splitlines()[-4:]:
        print("  " + line)


def meanwhile(port, out, done):
    """Asks `list_artboards` twice a second until `done`; puts the list of its waits in `out`."""
    waits = []
    while not done.is_set():
        try:
            waits.append(rpc(port, "list_artboards", {}, timeout=60)[0])
        except OSError:
            break
        done.wait(0.5)
    out.put(waits)


def start_in(group, quorl, port):
    """Quorl with its agent server on `port`, in the group, once the server answers."""
    p = subprocess.Popen([quorl], preexec_fn=group.enter, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=dict(private_home(tempfile.mkdtemp(), port), QT_QPA_PLATFORM="offscreen"))
    for _ in range(600):
        try:
            rpc(port, "list_artboards", {}, timeout=2)
            break
        except OSError:
            time.sleep(0.1)
    return p


def place(quorl, group, pdf, times):
    port = 43000 + os.getpid() % 2000
    p = start_in(group, quorl, port)
    try:
        # The watcher is a process of its own: as a thread it would wait for this one's
        # interpreter lock while a large reply is parsed here, and count that as Quorl's.
        waits, done = multiprocessing.Queue(), multiprocessing.Event()
        watcher = multiprocessing.Process(target=meanwhile, args=(port, waits, done))
        watcher.start()
        calls = [("place_media", {"path": pdf, "page": 1})] * times + [("get_document", {}), ("list_artboards", {})]
        for k, (name, arguments) in enumerate(calls, 1):
            try:
                seconds, data = rpc(port, name, arguments, timeout=600)
            except OSError as e:
                print(f"{k}. {name}: no answer ({e}); program {'runs' if p.poll() is None else f'ended, status {p.returncode}'}")
                break
            result = json.loads(data).get("result", {})
            text = result.get("content", [{}])[0].get("text", "")
            said = text[:160] if result.get("isError") else (json.loads(text).get("notice", "") if name == "place_media" else f"{len(text)} bytes")
            print(f"{k}. {name}: {seconds:.1f} s, resident {resident(p.pid) / 2**20:.0f} MiB"
                  f"{', error' if result.get('isError') else ''}: {said}")
        done.set()
        waits = waits.get()
        watcher.join()
        print(f"group peak {int(group.peak()) / 2**20:.0f} MiB; program {'runs' if p.poll() is None else f'ended, status {p.returncode}'}")
        if waits:
            print(f"list_artboards meanwhile: {len(waits)} calls, longest {max(waits):.2f} s")
    finally:
        if p.poll() is None:
            end([p])


def main():
    quorl, limit, what = sys.argv[1], int(sys.argv[2]) << 20, sys.argv[3]
    group = Group(limit)
    try:
        if what == "render":
            render(quorl, group, sys.argv[4], sys.argv[5])
        else:
            place(quorl, group, sys.argv[4], int(sys.argv[5]))
    finally:
        time.sleep(0.5)
        group.remove()


if __name__ == "__main__":
    main()
