#!/usr/bin/env bash
# Configures and builds Quorl into build/ (or $QUORL_BUILD_DIR). Used by run.sh and test.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORL_BUILD_DIR:-$root/build}"

# A clone in another folder (as CI makes) still hits the same cache entries.
# With debug information ccache would otherwise hash the build folder itself, so no clone would
# ever hit another's entries.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QUORL_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build"
