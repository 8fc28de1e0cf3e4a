#!/usr/bin/env bash
# Installs what Quorl needs, builds it and runs the main job.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
exec "${QUORL_BUILD_DIR:-$root/build}/src/app/quorl" "$@"
