#!/usr/bin/env bash
# Installs the Debian packages a profile needs:
#   setup.sh play   building and running the player (the README's play command)
#   setup.sh package  that, and making the Debian package (scripts/package.sh)
#   setup.sh [all]  that, and everything the tests, sanitizers, fuzzing and
#                   benchmarks need
# Idempotent: installs only what is missing, and updates the package lists
# only when something is.
set -euo pipefail

profile=${1:-all}

# The play profile is kept to what the player's own targets and the demo
# recording's build use, so the first picture comes after a short install.
PLAY_PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev
  zlib1g-dev libzstd-dev libdeflate-dev libavcodec-dev libavutil-dev
  # tvrtool's thumbnails are written as PNG without Qt
  libpng-dev
  # the voice is queued in the sound server through its own client library
  libpulse-dev
  # export and the voice's time-stretch at other speeds
  libavformat-dev libswscale-dev libswresample-dev libavfilter-dev
  # Find: the text on the screen read by Tesseract (English and Korean) and
  # kept in SQLite's full-text index (its forms on ICU)
  libtesseract-dev tesseract-ocr-eng tesseract-ocr-kor libsqlite3-dev libicu-dev
  # the demo recording's voice is spoken and resampled at build time
  espeak-ng sox
  # running: Qt's platform plugins and multimedia runtime, the sound server's
  # client library (the server is the desktop's own), fonts for the Korean
  # captions
  qt6-qpa-plugins libqt6multimedia6 libpulse0 fonts-nanum-coding
)
# dpkg-shlibdeps works out the Debian package's dependencies. The package
# carries the GStreamer plugin, built with GStreamer's development files.
PACKAGE_PACKAGES=("${PLAY_PACKAGES[@]}" dpkg-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev)
ALL_PACKAGES=(
  "${PACKAGE_PACKAGES[@]}"
  git ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  # the seek benchmark weighs LZ4 against Zstandard for the checkpoints
  liblz4-dev
  # the thumbnail benchmark weighs libpng against libspng
  libspng-dev
  # the voice stretch benchmark weighs atempo against Rubber Band and Sonic
  librubberband-dev libsonic-dev
  clang clang-format libclang-rt-14-dev
  # tests and benchmarks: a sound server for the null sink, a headless X
  # display and its tools, sound and picture converters
  pulseaudio pulseaudio-utils
  xvfb xauth xdotool openbox x11-utils xterm imagemagick
  # real X sessions recorded for the text tests and benchmarks
  # (scripts/record-screen-session.py): tmux tells what the terminals show,
  # xclock ticks, the tesseract program is the oracle, fonts of the sessions
  tmux x11-apps tesseract-ocr python3 fonts-dejavu-core fonts-nanum-coding
  libsox-fmt-all ffmpeg
  # the desktop tests: the validators of desktop entries and metainfo, the
  # MIME database and GIO to ask it, groff to read the manual pages
  desktop-file-utils appstream shared-mime-info libglib2.0-bin groff-base
  # the package test: Debian's checker of packages
  lintian
  # the GStreamer plugin (gst/, built only when these are there) and its
  # tests: gst-inspect, gst-launch, gst-play and gst-discoverer, decodebin
  # and the converters and sinks of a player
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad
  # the tevrin Python module's tests (Debian's python3, not another on the
  # PATH), its build backend for pip, and the call-overhead benchmark's
  # pybind11
  python3-numpy python3-cffi python3-pytest python3-mesonpy meson python3-venv pybind11-dev python3-pybind11
)

case "$profile" in
  play) PACKAGES=("${PLAY_PACKAGES[@]}") ;;
  package) PACKAGES=("${PACKAGE_PACKAGES[@]}") ;;
  all) PACKAGES=("${ALL_PACKAGES[@]}") ;;
  *)
    echo "usage: $0 [play|package|all]" >&2
    exit 2
    ;;
esac

# One question to dpkg for every package (one each took seconds): the
# packages it names as installed, and the rest are missing. A package dpkg
# has never heard of is left out of its answer, so it counts as missing too.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[${name%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
