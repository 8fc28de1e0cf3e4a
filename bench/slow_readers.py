#!/usr/bin/env python3
"""Quorl in a memory group of its own with a large document open, and many agents asking for it
at once that read their replies slowly: whether the program still runs and every reply arrives
whole. Needs root and a memory hierarchy it may make a group in, as memory_group.py does.

  slow_readers.py QUORL LIMIT_MIB FILE.pdf READERS [PAUSE_S]
      `open_document` of the file, then READERS processes each send `get_document` and read
      nothing for PAUSE_S seconds (20 unless said) before reading the reply to its end: the bytes
      each read, the group's peak and whether the program still runs.
"""

import json
import multiprocessing
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_call import end, rpc  # noqa: E402
from memory_group import Group, resident, start_in  # noqa: E402


def slow_reader(port, pause, out):
    body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                       "params": {"name": "get_document", "arguments": {}}}).encode()
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              b"Content-Length: %d\r\n\r\n" % len(body) + body)
    time.sleep(pause)
    read = 0
    try:
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            read += len(chunk)
    except OSError:
        pass
    out.put(read)


def main():
    quorl, limit, pdf, readers = sys.argv[1], int(sys.argv[2]) << 20, sys.argv[3], int(sys.argv[4])
    pause = float(sys.argv[5]) if len(sys.argv) > 5 else 20
    group = Group(limit)
    port = 45000 + os.getpid() % 1000
    p = start_in(group, quorl, port)
    try:
        seconds, reply = rpc(port, "open_document", {"path": pdf}, timeout=600)
        print(f"open_document: {seconds:.1f} s, {len(reply) / 2**20:.0f} MiB, "
              f"resident {resident(p.pid) / 2**20:.0f} MiB", flush=True)
        got = multiprocessing.Queue()
        clients = [multiprocessing.Process(target=slow_reader, args=(port, pause, got)) for _ in range(readers)]
        for c in clients:
            c.start()
        sizes = sorted(got.get(timeout=600) for _ in clients)
        for c in clients:
            c.join()
        print(f"{readers} readers read {sizes[0] / 2**20:.0f}–{sizes[-1] / 2**20:.0f} MiB each; "
              f"group peak {int(group.peak()) / 2**20:.0f} MiB; "
              f"program {'runs' if p.poll() is None else f'ended, status {p.returncode}'}")
    finally:
        if p.poll() is None:
            end([p])
        time.sleep(0.5)
        group.remove()


if __name__ == "__main__":
    main()
