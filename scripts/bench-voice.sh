#!/usr/bin/env bash
# The voice on a busy desktop: plays recordings through the real controller
# and voice output of each revision on a null sink (tvr-bench-voice-sync) and
# prints, per recording, revision, sound output and condition, the share of
# voiced 50 ms segments heard and the voice's offset against the pictures:
#   quiet      nothing else running
#   busy       two processes keeping both cores busy (yes > /dev/null)
#   stalled    the window thread held up 300 ms every 2 s (TVR_TEST_STALL)
#   export     a tvrtool export running beside it (the player's checkpoint
#              builder runs in every condition)
# "qt" is the sound output of before (Qt Multimedia's sink fed every 5 ms),
# "server" the one of now (the voice queued in the sound server); both in
# one run. Then the CPU the whole player uses on a still screen with voice.
#
#   bash scripts/bench-voice.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bin=${1:-build}
work="$bin/bench-voice"
mkdir -p "$work"
cmake --build "$bin" --target tvr-bench-voice-sync demo tvrtool >/dev/null

source scripts/bench-voice-services.sh

sync="$bin/bench/tvr-bench-voice-sync"
demo="$bin/app/demo.tvr"
large="$work/voice-1080p.tvr"
still="$work/voice-still.tvr"
[ -f "$large" ] || "$sync" --make-1080p="$large" "$demo"
[ -f "$still" ] || "$sync" --make-still="$still" "$demo"

start_condition() {
  case "$1" in
    busy)
      for _ in 1 2; do
        yes >/dev/null &
        busy_pids+=($!)
      done
      ;;
    export)
      (while true; do "$bin/tools/tvrtool" export "$large" "$work/background.mp4" -y >/dev/null 2>&1 || true; done) &
      busy_pids+=($!)
      ;;
  esac
}

echo "| recording | revision | output | condition | heard | offset median | offset max | beyond +125 ms |"
echo "|---|---|---|---|---:|---:|---:|---:|"
for file in "$demo" "$large"; do
  for rev in R4 R3; do
    for condition in quiet busy stalled export; do
      for output in qt server; do
        start_condition "$condition"
        stall=""
        [ "$condition" = stalled ] && stall="300/2000"
        line=$(env ${stall:+TVR_TEST_STALL=$stall} TVR_VOICE_OUTPUT=$([ $output = qt ] && echo qt || echo server) \
          "$sync" "$file" --revision=$rev 2>/dev/null | tail -1)
        stop_busy
        pkill -f "tvrtool export $large" 2>/dev/null || true
        echo "$line" >>"$work/raw.txt"
        heard=$(sed -n 's/.*segments heard \([0-9]*\) of \([0-9]*\) (\([0-9.]*\) %).*/\1 of \2 (\3 %)/p' <<<"$line")
        median=$(sed -n 's/.*median \([-+0-9]*\) ms.*/\1/p' <<<"$line")
        max=$(sed -n 's/.*max \([-+0-9]*\) ms.*/\1/p' <<<"$line")
        late=$(sed -n 's/.* \([0-9]*\) beyond +125 ms.*/\1/p' <<<"$line")
        echo "| $(basename "$file" .tvr) | $rev | $output | $condition | $heard | $median | $max | $late |"
      done
    done
  done
done

echo
echo "| still screen with voice, R4 | process CPU (share of a core) | the sound output's threads |"
echo "|---|---:|---:|"
for output in qt server; do
  line=$(TVR_VOICE_OUTPUT=$([ $output = qt ] && echo qt || echo server) "$sync" "$still" --revision=R4 2>/dev/null | tail -1)
  echo "| $output | $(sed -n 's/.*process CPU \([0-9.]*\) %.*/\1 %/p' <<<"$line") | $(sed -n 's/.*sound threads \([0-9.]*\) %.*/\1 %/p' <<<"$line") |"
done
