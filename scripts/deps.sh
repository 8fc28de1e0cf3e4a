#!/usr/bin/env bash
# Installs every Debian package Quorl needs to build, run and test. Safe to run again:
# apt-get skips what is already there, and the package lists are refreshed only when stale.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build pkg-config ccache g++ clang libgtest-dev libgmock-dev libbenchmark-dev
  # Qt (QtQml holds the script engine); xcb: popovers ask the X server for a compositing manager
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-declarative-dev qcoro-qt6-dev libxcb1-dev
  # SVG pictures placed, dropped and pasted: Qt's reader of them
  libqt6svg6
  # agent server (Beast) and the stdio bridge (libcurl)
  libboost-dev libcurl4-openssl-dev
  # FFmpeg: probing and decoding media
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # sound: FFT, time-pitch, loudness (a test oracle)
  libfftw3-dev librubberband-dev libebur128-dev
  # playback and recording through PulseAudio (tests run a private server with a null sink,
  # kept awake by pacat and probed with parec)
  qt6-multimedia-dev pulseaudio pulseaudio-utils
  # PDF import: objects and filters, colour, embedded fonts, images
  libqpdf-dev liblcms2-dev libfreetype-dev libopenjp2-7-dev libjpeg-dev zlib1g-dev
  # the assistant window's terminal: screen state of the child's output
  libvterm-dev
  # fonts the model measures text with, and the shaper it measures lines with
  libfontconfig-dev libharfbuzz-dev fontconfig fonts-dejavu-core fonts-liberation2 fonts-urw-base35 fonts-inter
  # tests only: encodes media fixtures, reads PDFs back, writes the cairo pages of the PDF
  # fidelity check
  ffmpeg poppler-utils python3-cairo
  # benchmarks only: the peers the sound kernels, the agent server and PDF import are measured
  # against, and the manuals the PDF import is timed on (zlib1g-dev's is above)
  sox nginx-light mupdf-tools libtasn1-doc nettle-dev xfig-doc python-reportlab-doc
  # the desktop entry and the document type: checked after a test install
  desktop-file-utils shared-mime-info
  # the window on a real X server, for screenshots and input driven by hand; the clipboard read
  # by another program
  xvfb xauth xdotool xclip
)
# The end-to-end agent test runs a published MCP client on Node.js; any Node.js 18 or newer will
# do, so an existing installation is kept.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1 \
   || [ "$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)" -lt 18 ]; then
  packages+=(nodejs npm)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Refresh the lists only when they are missing or older than a day.
  if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mmin -1440 2>/dev/null | head -1)" ]; then
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
