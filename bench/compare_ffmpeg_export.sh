#!/usr/bin/env bash
# Frames per second of exporting the demo poster (1080 × 1350, every frame of its motion) with
# Quorl's exporter, which renders and encodes, beside the ffmpeg command-line tool encoding the
# very same frames from raw RGBA with the same codec settings (encoding only).
#
#   bench/compare_ffmpeg_export.sh            # uses build/ (or $QUORL_BUILD_DIR)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORL_BUILD_DIR:-$root/build}"
bench="$build/bench/video_export_bench"
[[ -x "$bench" ]] || { echo "build $bench first (cmake --build $build --target video_export_bench)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

# The raw frames are large (about 875 MB): keep them in memory when there is a tmpfs.
base=/dev/shm
[[ -d $base && -w $base ]] || base="${TMPDIR:-/tmp}"
work="$(mktemp -d "$base/quorl-export-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT

read -r width height fps frames < <("$bench" --write-rgba "$work/frames.rgba")
QT_QPA_PLATFORM=offscreen "$bench" --benchmark_format=json --benchmark_out="$work/bench.json" \
  --benchmark_out_format=json >/dev/null

# Same settings as the exporter: BT.709 studio range from full-range RGB, bicubic with accurate
# rounding, colour tags on the stream, x264/x265 at their defaults, ProRes 422 (standard).
scale="scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd+full_chroma_inp"
tags=(-color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv)
encode() {
  local out="$1"; shift
  local start end
  start=$(date +%s.%N)
  ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s "${width}x${height}" -r "$fps" -i "$work/frames.rgba" \
    -threads 0 "$@" "${tags[@]}" "$work/$out"
  end=$(date +%s.%N)
  python3 -c "print(f'{$frames / ($end - $start):.1f}')"
}
ff_h264=$(encode ff.mp4 -vf "$scale,format=yuv420p" -c:v libx264)
ff_hevc=$(encode ff-hevc.mp4 -vf "$scale,format=yuv420p" -c:v libx265 -x265-params log-level=error -tag:v hvc1)
ff_prores=$(encode ff.mov -vf "$scale,format=yuv422p10le" -c:v prores_ks -profile:v standard -vendor apl0)

python3 - "$work/bench.json" "$frames" "$ff_h264" "$ff_hevc" "$ff_prores" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
rates = {}
for b in data["benchmarks"]:
    rates[b.get("label") or b["name"]] = b["fps"]
frames = sys.argv[2]
ff = {"H.264": sys.argv[3], "HEVC": sys.argv[4], "ProRes 422": sys.argv[5]}
render = next(v for k, v in rates.items() if "RenderDemoFrames" in k)
print(f"demo poster, 1080x1350, {frames} frames; rendering alone: {render:.1f} fps")
print(f"{'codec':<12} {'quorl export (render+encode)':>30} {'ffmpeg CLI (encode only)':>26}")
for codec in ("H.264", "HEVC", "ProRes 422"):
    print(f"{codec:<12} {rates[codec]:>26.1f} fps {float(ff[codec]):>22.1f} fps")
PY
