#!/usr/bin/env bash
# What PDF imports full of images cost against the budget for a document's images: the wall time
# and the peak resident memory of a headless import (quorl --render), for each file, with the
# memory soft limit at 2000 MB (a budget of 0.49 GiB). With two builds their runs alternate
# (A B A B …, which goes first alternating too), so that both meet the same machine.
#
#   bench/pdf_image_memory.sh [rounds] [build-A [build-B]]   # default 3 rounds, build/ alone
#
# The files, written here:
#   side-by-side   20 pages, two 6000 × 6000 JPEGs a page (each 137 MiB decoded): refused
#   understated    24 Flate images on one page declared 1 × 1, each inflating to 320 MiB
#   honest         24 Flate images on one page declared 6000 × 6000 gray, as their data is
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"
builds=("${2:-${QUORL_BUILD_DIR:-$root/build}}")
[[ $# -ge 3 ]] && builds+=("$3")
for b in "${builds[@]}"; do
  [[ -x "$b/src/app/quorl" ]] || { echo "build $b/src/app/quorl first" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed (scripts/deps.sh installs it)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/quorl-pdf-images.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" HOME="$work"
mkdir -m 700 "$work/runtime"
mkdir -p "$work/config/Quorl"
printf '[General]\nMemorySoftLimitMB=2000\nAgentServerEnabled=false\n' >"$work/config/Quorl/Quorl.conf"

for k in 0 1; do
  ffmpeg -loglevel error -f lavfi -i "color=c=0x$((30 + 40 * k))6040:s=6000x6000" -frames:v 1 -q:v 8 "$work/j$k.jpg"
done
python3 - "$work" <<'EOF'
import sys, zlib
work = sys.argv[1]

def pdf(pages, objects):
    """Objects: 1 catalog, 2 page tree, page k at 3 + 2k, its content at 4 + 2k, then `objects`."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    def obj(body):
        offsets.append(len(out))
        out.extend(b"%d 0 obj\n" % len(offsets) + body + b"\nendobj\n")
    obj(b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = b" ".join(b"%d 0 R" % (3 + 2 * k) for k in range(len(pages)))
    obj(b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % len(pages))
    for k, (content, resources) in enumerate(pages):
        obj(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 6000 6000] /Resources " + resources
            + b" /Contents %d 0 R >>" % (4 + 2 * k))
        obj(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    for o in objects:
        obj(o)
    xref = len(out)
    out.extend(b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1))
    for off in offsets:
        out.extend(b"%010d 00000 n \n" % off)
    out.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets) + 1, xref))
    return bytes(out)

def image(w, h, extra, data):
    return (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d " % (w, h) + extra
            + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")

# Side by side: 20 pages, each painting two JPEGs of its own over the page.
jpegs = [open(f"{work}/j{k}.jpg", "rb").read() for k in range(2)]
pages, objects = [], []
first = 3 + 2 * 20
for k in range(20):
    a, b = first + 2 * k, first + 2 * k + 1
    pages.append((b"q 6000 0 0 6000 0 0 cm /A Do Q q 3000 0 0 3000 0 0 cm /B Do Q",
                  b"<< /XObject << /A %d 0 R /B %d 0 R >> >>" % (a, b)))
    for j in range(2):
        objects.append(image(6000, 6000, b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpegs[j]))
open(f"{work}/side-by-side.pdf", "wb").write(pdf(pages, objects))

# One page of 24 Flate images, understated or honest.
def flate_page(w, h, data):
    names = b" ".join(b"/I%d %d 0 R" % (i, 5 + i) for i in range(24))
    content = b"".join(b"q 200 0 0 200 %d %d cm /I%d Do Q\n" % (250 * (i % 6), 250 * (i // 6), i) for i in range(24))
    stream = zlib.compress(data, 9)
    objects = [image(w, h, b"/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", stream)
               for _ in range(24)]
    return pdf([(content, b"<< /XObject << " + names + b" >> >>")], objects)
open(f"{work}/understated.pdf", "wb").write(flate_page(1, 1, bytes(320 << 20)))
open(f"{work}/honest.pdf", "wb").write(flate_page(6000, 6000, bytes(6000 * 6000)))
EOF

median() { python3 -c "import sys, statistics; print(statistics.median(float(v) for v in sys.argv[1:]))" "$@"; }
for name in side-by-side understated honest; do
  ls -l "$work/$name.pdf" | awk -v n="$name" '{printf "%s.pdf: %.1f MB\n", n, $5 / 1e6}'
  declare -A times=() peaks=()
  for ((r = 0; r < rounds; r++)); do
    order=("${!builds[@]}")
    (( r % 2 == 1 && ${#builds[@]} == 2 )) && order=(1 0)
    for i in "${order[@]}"; do
      start=$(date +%s.%N)
      /usr/bin/time -f '%M' -o "$work/peak" timeout 600 "${builds[$i]}/src/app/quorl" --render "$work/out.png" 0 \
        "$work/$name.pdf" >"$work/said" 2>&1 || true
      end=$(date +%s.%N)
      t=$(python3 -c "print($end - $start)")
      p=$(tail -1 "$work/peak")
      times[$i]+="$t " peaks[$i]+="$p "
      echo "$name round $((r + 1)) build $i: $t s, peak $((p / 1024)) MiB: $(tail -1 "$work/said" | cut -c1-160)" >&2
    done
  done
  for i in "${!builds[@]}"; do
    # shellcheck disable=SC2086
    python3 -c "print(f'$name, build $i (${builds[$i]}): {$(median ${times[$i]}):.2f} s, peak {$(median ${peaks[$i]}) / 1024:.0f} MiB')"
  done
  unset times peaks
done
