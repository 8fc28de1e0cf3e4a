#!/usr/bin/env bash
# Installs what Quorl needs, builds it with its tests and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORL_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh"
# Warnings are errors here (CI runs this script); a plain build only shows them.
# Line tables only: full debug information made the tree about 7 GB, more than a CI disk may hold,
# and line tables are what a failing test's backtrace needs.
# The benchmarks are left out: no test runs them, and they were a twentieth of a cold build
# (scripts/run.sh builds them).
"$root/scripts/build.sh" -DQUORL_BUILD_TESTS=ON -DQUORL_BUILD_BENCH=OFF -DQUORL_WERROR=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
export QT_QPA_PLATFORM=offscreen
cd "$build"
status=0
ctest --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
if [ "$status" -ne 0 ]; then
  # The failures' own words once more, last, where a log read from its end shows them, with what
  # of the machine bears on them.
  echo "--- what the failing tests asserted ---"
  grep -A6 -E ': Failure$' Testing/Temporary/LastTest.log | tail -n 80 || true
  echo "cores: $(nproc), descriptors: $(ulimit -Sn) of $(ulimit -Hn), kernel: $(uname -r)"
fi
exit "$status"
