#!/usr/bin/env bash
# Runs the end-to-end agent test: starts quorl offscreen with private settings on a free port,
# waits for its agent server, runs the MCP SDK client over http or stdio, and always ends quorl.
#
#   tests/agent/e2e/run_e2e.sh http|stdio|install
#
# Environment (ctest sets them; defaults fit a build in ./build):
#   QUORL_BINARY, QUORL_MCP_BINARY   the programs under test
#   QUORL_E2E_STAGE                  where the client and its node_modules are installed
#   QUORL_E2E_KEEP=1                 keep the temporary folder (settings, saved files, quorl's log)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="${QUORL_BUILD_DIR:-$root/build}"
quorl="${QUORL_BINARY:-$build/src/app/quorl}"
bridge="${QUORL_MCP_BINARY:-$build/src/app/quorl-mcp}"
stage="${QUORL_E2E_STAGE:-$build/tests/agent/e2e}"
mode="${1:-}"

say() { echo "e2e: $*" >&2; }

case "$mode" in
  http|stdio|install) ;;
  *) say "usage: $0 http|stdio|install"; exit 2 ;;
esac
command -v node >/dev/null || { say "node is not installed (scripts/deps.sh installs it)"; exit 1; }

# The client and its pinned packages live in the build tree, reinstalled only when the lock file
# changes (npm ci takes seconds; with a warm npm cache it needs no network). Parallel runs wait
# for each other here.
install_client() {
  mkdir -p "$stage"
  cp "$here/package.json" "$here/package-lock.json" "$here"/*.mjs "$stage/"
  local want have=""
  want="$(sha256sum "$here/package-lock.json" | cut -d' ' -f1)"
  exec 9>"$stage/.install.lock"
  flock 9
  [ -f "$stage/node_modules/.quorl-lock-sha256" ] && have="$(cat "$stage/node_modules/.quorl-lock-sha256")"
  if [ "$want" != "$have" ]; then
    say "installing the MCP client (npm ci)"
    (cd "$stage" && npm ci --no-audit --no-fund --loglevel=error --prefer-offline >&2)
    echo "$want" >"$stage/node_modules/.quorl-lock-sha256"
  fi
  flock -u 9
}
install_client
[ "$mode" = install ] && exit 0

for program in "$quorl" "$bridge"; do
  [ -x "$program" ] || { say "$program is not built"; exit 1; }
done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/quorl-e2e.XXXXXX")"
quorl_pid=""
finish() {
  local status=$?
  if [ -n "$quorl_pid" ] && kill -0 "$quorl_pid" 2>/dev/null; then
    kill -TERM "$quorl_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$quorl_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$quorl_pid" 2>/dev/null || true
    wait "$quorl_pid" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ] && [ -s "$tmp/quorl.log" ]; then
    say "quorl's output:"; sed 's/^/  | /' "$tmp/quorl.log" >&2
  fi
  if [ "${QUORL_E2E_KEEP:-0}" = 1 ]; then say "kept $tmp"; else rm -rf "$tmp"; fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

# Private settings, runtime and cache folders: parallel tests never share them.
mkdir -p "$tmp/config/Quorl" "$tmp/runtime" "$tmp/cache" "$tmp/work"
chmod 700 "$tmp/runtime"
port="$(node -e '
  const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')"
printf '[General]\nAgentServerPort=%s\n' "$port" >"$tmp/config/Quorl/Quorl.conf"

export XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" XDG_CACHE_HOME="$tmp/cache"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

started_us=${EPOCHREALTIME/./}
"$quorl" >"$tmp/quorl.log" 2>&1 &
quorl_pid=$!

# A launch takes well under a second on an idle machine and several on a busy one: the limit is
# only a safety net.
ready=0
for _ in $(seq 1200); do
  kill -0 "$quorl_pid" 2>/dev/null || { say "quorl ended before its agent server answered"; exit 1; }
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then ready=1; break; fi
  sleep 0.05
done
[ "$ready" = 1 ] || { say "quorl's agent server did not listen on port $port within 60 s"; exit 1; }
say "quorl is serving on port $port after $(( (${EPOCHREALTIME/./} - started_us) / 1000 )) ms"

QUORL_PORT="$port" E2E_WORK_DIR="$tmp/work" QUORL_MCP_BINARY="$bridge" node "$stage/client.mjs" "$mode"

# Ending by signal must be a clean quit: a crash while tearing down the server or the window
# shows up here.
kill -TERM "$quorl_pid"
status=0
wait "$quorl_pid" || status=$?
quorl_pid=""
if [ "$status" -ne 0 ]; then say "quorl exited with status $status after SIGTERM"; exit 1; fi
say "quorl quit cleanly"
