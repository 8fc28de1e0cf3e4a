#!/usr/bin/env bash
# Installs what Quorl needs, builds it and runs the main job: the window when there is a
# display; without one, render the demo poster to a PNG and say where it went. Extra arguments
# go to quorl instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORL_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" -DQUORL_BUILD_BENCH=ON
if [ $# -gt 0 ]; then
  exec "$build/src/app/quorl" "$@"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/src/app/quorl"
fi
out="$build/demo-poster.png"
"$build/src/app/quorl" --render "$out"
echo "Rendered the demo poster (1080 x 1350, at 3 s) to $out"
