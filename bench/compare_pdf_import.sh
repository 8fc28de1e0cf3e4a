#!/usr/bin/env bash
# PDF import as a whole program beside mutool converting the same pages to SVG, in alternating
# rounds (which goes first alternates too), both held to the same cores, the median of each and
# their ratio printed: the manuals of zlib1g-dev, libtasn1-doc and nettle-dev, and the text-heavy
# xfig-doc howto and python-reportlab-doc user guide (at most the 100 pages an import takes).
# Then the nettle manual written as a .quorl document: time, file size and peak memory.
#
#   bench/compare_pdf_import.sh [rounds] [manual…]   # uses build/ (or $QUORL_BUILD_DIR); 7 rounds
#
# QUORL_BENCH_CPUS names the cores both sides run on (taskset's list; default 0,1: the import
# shares its pages out over the cores it is given, mutool uses one). With QUORL_BENCH_COUNT=1
# each manual is also run once under callgrind on both sides: instructions counted, which a busy
# machine does not change, as a second figure beside the times.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORL_BUILD_DIR:-$root/build}"
quorl="$build/src/app/quorl"
rounds="${1:-7}"
shift $(( $# > 0 ? 1 : 0 ))
cpus="${QUORL_BENCH_CPUS:-0,1}"
[[ -x "$quorl" ]] || { echo "build $quorl first (cmake --build $build --target quorl)" >&2; exit 1; }
command -v mutool >/dev/null || { echo "mutool is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
if [[ "${QUORL_BENCH_COUNT:-0}" == 1 ]] && ! command -v valgrind >/dev/null; then
  echo "QUORL_BENCH_COUNT=1 counts instructions with valgrind, which is not installed" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/quorl-pdf-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"

zcat /usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz >"$work/crc.pdf"
cp /usr/share/doc/libtasn1-doc/libtasn1.pdf "$work/libtasn1.pdf"
zcat /usr/share/doc/nettle-dev/nettle.pdf.gz >"$work/nettle.pdf"
cp /usr/share/doc/xfig/xfig-howto.pdf "$work/xfig-howto.pdf"
cp /usr/share/doc/python-reportlab-doc/reportlab-userguide.pdf "$work/reportlab-userguide.pdf"
manuals=("$@")
(( ${#manuals[@]} > 0 )) || manuals=(crc libtasn1 nettle xfig-howto reportlab-userguide)

pinned() { taskset -c "$cpus" "$@"; }
seconds() {  # seconds one command takes, its output dropped
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  python3 -c "print($end - $start)"
}
median() { python3 -c "import sys, statistics; print(statistics.median(float(v) for v in sys.argv[1:]))" "$@"; }
instructions() {  # instructions one command executes, every thread counted
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>"$work/cg.log" || true
  awk '/refs:/ {gsub(",", "", $NF); print $NF}' "$work/cg.log"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), on cores $cpus of $(nproc)"
for name in "${manuals[@]}"; do
  pdf="$work/$name.pdf"
  pages=$(mutool info "$pdf" | awk '/^Pages:/ {print $2}')
  last=$(( pages < 100 ? pages : 100 ))
  ours=() theirs=()
  run_ours() { ours+=("$(seconds pinned "$quorl" --render "$work/p1.png" 0 "$pdf")"); }
  run_theirs() { theirs+=("$(seconds pinned mutool convert -F svg -o "$work/m%d.svg" "$pdf" "1-$last")"); }
  for ((r = 0; r < rounds; r++)); do
    if (( r % 2 == 0 )); then run_ours; run_theirs; else run_theirs; run_ours; fi
    echo "$name round $((r + 1)): quorl ${ours[-1]} s, mutool ${theirs[-1]} s" >&2
  done
  o=$(median "${ours[@]}"); t=$(median "${theirs[@]}")
  # Each round's two runs meet the same load; the median of their ratios is the steadier figure
  # when the load changes between rounds.
  each=$(python3 -c "import statistics, sys; v = [float(x) for x in sys.argv[1:]]; n = len(v) // 2
print(statistics.median(a / b for a, b in zip(v[:n], v[n:])))" "${ours[@]}" "${theirs[@]}")
  python3 -c "print(f'$name ($last pages): quorl {$o:.2f} s, mutool {$t:.2f} s, ratio {$o / $t:.2f}, median of the rounds\' ratios {$each:.2f}')"
  if [[ "${QUORL_BENCH_COUNT:-0}" == 1 ]]; then
    oi=$(instructions "$quorl" --render "$work/p1.png" 0 "$pdf")
    ti=$(instructions mutool convert -F svg -o "$work/m%d.svg" "$pdf" "1-$last")
    python3 -c "print(f'$name instructions: quorl {$oi / 1e9:.2f} G, mutool {$ti / 1e9:.2f} G, ratio {$oi / $ti:.2f}')"
  fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The nettle manual as a document file: /usr/bin/time's maximum resident size is in KiB.
[[ " ${manuals[*]} " == *" nettle "* ]] || exit 0
times=()
for ((r = 0; r < 3; r++)); do
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/peak" "$quorl" --render "$work/nettle.quorl" 0 "$work/nettle.pdf" >/dev/null 2>&1
  end=$(date +%s.%N)
  times+=("$(python3 -c "print($end - $start)")")
done
python3 -c "print(f'nettle as .quorl: {$(median "${times[@]}"):.2f} s, {$(stat -c %s "$work/nettle.quorl") / 1e6:.0f} MB ({$(stat -c %s "$work/nettle.quorl") / 2**20:.0f} MiB), peak {$(cat "$work/peak") / 1024:.0f} MiB')"
