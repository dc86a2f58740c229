#!/usr/bin/env bash
# The screen's text on the 1080p benchmark session: 300 screenshots of a
# 1920 x 1080 desktop with a terminal typed into (scripts/bench-shots.sh),
# a frame every 200 ms and a key frame every 40, indexed by tvr-bench-text:
# speed as a multiple of real time, pixels handed to OCR against every
# changed frame whole, the naive way on a sample, and a recording read
# again once it has grown.
#
#   bash bench/text-session-bench.sh
#
# Environment: BUILD_DIR (build), TVR_BENCH_DISPLAY (152),
# TVR_BENCH_RESHOOT=1 to take the screenshots again.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
BUILD_DIR=${BUILD_DIR:-build}
bin="$here/$BUILD_DIR"
work="$bin/text-session"
shots="$work/shots"
cmake --build "$BUILD_DIR" --target tvr-bench-text tvr-bench-make-session >/dev/null
have=0
if [ -d "$shots" ]; then have=$(find "$shots" -name 'shot_*.bmp' | wc -l); fi
if [ "${TVR_BENCH_RESHOOT:-0}" = 1 ] || [ "$have" -ne 300 ]; then
  echo "== taking 300 screenshots of a 1920 x 1080 desktop (about a second each)"
  bash scripts/bench-shots.sh "$shots" 300 1920x1080 "${TVR_BENCH_DISPLAY:-152}"
fi
mapfile -t shotFiles < <(find "$shots" -name 'shot_*.bmp' | sort)
"$bin/bench/tvr-bench-make-session" "$work/session.tvr" 200 40 - "${shotFiles[@]}"
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=offscreen "$bin/bench/tvr-bench-text" --recording "$work/session.tvr"
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg)"
