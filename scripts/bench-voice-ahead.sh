#!/usr/bin/env bash
# The voice read ahead of the walk: plays a recording whose voice comes in
# records of 400 ms (ten GSM blocks) between frames 50 to 150 ms apart through
# the real controller of each revision (tvr-bench-voice-sync) on a null sink,
# and prints the share of voiced 50 ms segments heard and the voice's offset
# against the pictures, under:
#   quiet      nothing else running
#   yes        two `yes > /dev/null` keeping both cores busy
#   xz         two `xz -9` compressing, as a build does
#   stalled    the window thread held up 600 ms every 1.5 s (TVR_TEST_STALL)
# OTHER, when given, is another build's tvr-bench-voice-sync (the one of
# before) run beside this one, alternated.
#
#   bash scripts/bench-voice-ahead.sh [BUILD_DIR] [OTHER] [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bin=${1:-build}
other=${2:-}
runs=${3:-1}
work="$bin/bench-voice"
mkdir -p "$work"
cmake --build "$bin" --target tvr-bench-voice-sync demo >/dev/null

source scripts/bench-voice-services.sh

sync="$bin/bench/tvr-bench-voice-sync"
file="$work/between-frames.tvr"
[ -f "$file" ] || "$sync" --make-between-frames="$file" "$bin/app/demo.tvr"

start_condition() {
  case "$1" in
    yes) for _ in 1 2; do yes >/dev/null & busy_pids+=($!); done ;;
    xz) for _ in 1 2; do xz -9 -c </dev/urandom >/dev/null & busy_pids+=($!); done ;;
  esac
}

echo "| build | revision | condition | heard | offset median | offset max | beyond +125 ms | longest gap (own) |"
echo "|---|---|---|---:|---:|---:|---:|---:|"
for rev in R4 R3; do
  for condition in quiet yes xz stalled; do
    for run in $(seq "$runs"); do
      for build in now ${other:+before}; do
        program=$sync
        [ "$build" = before ] && program=$other
        start_condition "$condition"
        stall=""
        [ "$condition" = stalled ] && stall="600/1500"
        line=$(env ${stall:+TVR_TEST_STALL=$stall} "$program" "$file" --revision=$rev 2>/dev/null | tail -1)
        stop_busy
        echo "$build $condition $line" >>"$work/ahead-raw.txt"
        heard=$(sed -n 's/.*segments heard \([0-9]*\) of \([0-9]*\) (\([0-9.]*\) %).*/\1 of \2 (\3 %)/p' <<<"$line")
        median=$(sed -n 's/.*median \([-+0-9]*\) ms.*/\1/p' <<<"$line")
        max=$(sed -n 's/.*max \([-+0-9]*\) ms.*/\1/p' <<<"$line")
        late=$(sed -n 's/.* \([0-9]*\) beyond +125 ms.*/\1/p' <<<"$line")
        gap=$(sed -n 's/.*longest gap \([0-9]*\) ms (own \([0-9]*\) ms).*/\1 (\2)/p' <<<"$line")
        echo "| $build | $rev | $condition | $heard | $median | $max | $late | $gap |"
      done
    done
  done
done
