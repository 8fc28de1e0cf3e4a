"""What the outside benchmarks share: one MCP tool call over HTTP to Quorl's agent server, and the
end of the processes they started."""

import json
import os
import signal
import subprocess
import time
import urllib.request


def rpc(port, name, arguments, timeout=60):
    """Seconds from sending `tools/call name` to the last byte of its reply, and the reply."""
    body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                       "params": {"name": name, "arguments": arguments}}).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}/mcp", data=body,
                                     headers={"Content-Type": "application/json"})
    start = time.perf_counter()
    with urllib.request.urlopen(request, timeout=timeout) as reply:
        data = reply.read()
    return time.perf_counter() - start, data


def private_home(home, port):
    """A home for Quorl under `home` whose settings give the agent server `port`: the environment
    to start it with (its own configuration and runtime folders)."""
    config = os.path.join(home, "config", "Quorl")
    os.makedirs(config)
    with open(os.path.join(config, "Quorl.conf"), "w") as f:
        f.write(f"[General]\nAgentServerPort={port}\n")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=runtime)


def end(processes, patience=10):
    """Ends the processes a benchmark started, last first: asked to end, killed past `patience` s."""
    for p in reversed(processes):
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=patience)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
