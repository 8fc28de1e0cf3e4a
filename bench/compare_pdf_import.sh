#!/usr/bin/env bash
# PDF import as a whole program beside mutool converting the same pages to SVG, in alternating
# rounds (which goes first alternates too), the median of each and their ratio printed: the
# manuals of zlib1g-dev, libtasn1-doc and nettle-dev (at most the 100 pages an import takes).
# Then the nettle manual written as a .quorl document: time, file size and peak memory.
#
#   bench/compare_pdf_import.sh [rounds]     # uses build/ (or $QUORL_BUILD_DIR); 7 rounds
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORL_BUILD_DIR:-$root/build}"
quorl="$build/src/app/quorl"
rounds="${1:-7}"
[[ -x "$quorl" ]] || { echo "build $quorl first (cmake --build $build --target quorl)" >&2; exit 1; }
command -v mutool >/dev/null || { echo "mutool is not installed (scripts/deps.sh installs it)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/quorl-pdf-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"

zcat /usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz >"$work/crc.pdf"
cp /usr/share/doc/libtasn1-doc/libtasn1.pdf "$work/libtasn1.pdf"
zcat /usr/share/doc/nettle-dev/nettle.pdf.gz >"$work/nettle.pdf"

seconds() {  # seconds one command takes, its output dropped
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  python3 -c "print($end - $start)"
}
median() { python3 -c "import sys, statistics; print(statistics.median(float(v) for v in sys.argv[1:]))" "$@"; }

for name in crc libtasn1 nettle; do
  pdf="$work/$name.pdf"
  pages=$(mutool info "$pdf" | awk '/^Pages:/ {print $2}')
  last=$(( pages < 100 ? pages : 100 ))
  ours=() theirs=()
  for ((r = 0; r < rounds; r++)); do
    run_ours() { ours+=("$(seconds "$quorl" --render "$work/p1.png" 0 "$pdf")"); }
    run_theirs() { theirs+=("$(seconds mutool convert -F svg -o "$work/m%d.svg" "$pdf" "1-$last")"); }
    if (( r % 2 == 0 )); then run_ours; run_theirs; else run_theirs; run_ours; fi
    echo "$name round $((r + 1)): quorl ${ours[-1]} s, mutool ${theirs[-1]} s" >&2
  done
  o=$(median "${ours[@]}"); t=$(median "${theirs[@]}")
  python3 -c "print(f'$name ($last pages): quorl {$o:.2f} s, mutool {$t:.2f} s, ratio {$o / $t:.2f}')"
done

# The nettle manual as a document file: /usr/bin/time's maximum resident size is in KiB.
times=()
for ((r = 0; r < 3; r++)); do
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/peak" "$quorl" --render "$work/nettle.quorl" 0 "$work/nettle.pdf" >/dev/null 2>&1
  end=$(date +%s.%N)
  times+=("$(python3 -c "print($end - $start)")")
done
python3 -c "print(f'nettle as .quorl: {$(median "${times[@]}"):.2f} s, {$(stat -c %s "$work/nettle.quorl") / 1e6:.0f} MB ({$(stat -c %s "$work/nettle.quorl") / 2**20:.0f} MiB), peak {$(cat "$work/peak") / 1024:.0f} MiB')"
