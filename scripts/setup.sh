#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the player need.
# Idempotent: installs only what is missing, and updates the package lists
# only when something is.
set -euo pipefail

PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config git
  qt6-base-dev qt6-multimedia-dev libqt6multimedia6 qt6-qpa-plugins
  zlib1g-dev libavcodec-dev libavutil-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  # running: sound server, fonts for the Korean captions
  pulseaudio pulseaudio-utils fonts-nanum-coding
  # tests, demo recording and benchmarks
  xvfb xauth xdotool openbox x11-utils xterm imagemagick
  sox libsox-fmt-all espeak-ng ffmpeg
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
