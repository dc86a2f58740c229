#!/usr/bin/env bash
# Time and peak memory of tvrtool's commands and both players on recordings
# whose frames claim far more than a picture, for two builds side by side:
#   bench/bomb-bench.sh BEFORE_DIR AFTER_DIR
#   BOMB_SET=walk bench/bomb-bench.sh BEFORE_DIR AFTER_DIR
# Each DIR holds tvrtool (with its helpers beside it), tevrin-player and
# tevrin-player-r3. The players run on a private Xvfb: each opens the file
# paused, jumps to the end (End) and is asked to close (q); the time is from
# the close request to the process's end (killed after 40 s).
# BOMB_SET=walk times the recordings that are cheap to make and costly to
# walk instead (tvr-bench-make-bombs DIR walk: 1 GB of empty delta frames,
# 200 MB of one-pixel delta frames, a 2 GB voice record over a hole):
# info, check, still, sheet and index, each killed after 60 s (seconds of
# wall and user time, peak memory), and each player's open: from its start
# to its window shown, and its peak memory over 5 s of playing, then q.
set -uo pipefail
BEFORE=$1 AFTER=$2
HERE=$(cd "$(dirname "$0")/.." && pwd)
MAKE=${MAKE_BOMBS:-$HERE/build/bench/tvr-bench-make-bombs}
WORK=$(mktemp -d /tmp/tvr-bombs-XXXXXX)
trap 'kill $WM $XVFB 2>/dev/null; rm -rf "$WORK"' EXIT
SET=${BOMB_SET:-bombs}
"$MAKE" "$WORK" "$SET"
Xvfb :177 -screen 0 1280x1024x24 >/dev/null 2>&1 &
XVFB=$!
sleep 1
export DISPLAY=:177
openbox >/dev/null 2>&1 &
WM=$!
sleep 1

# seconds and peak KiB of a command, killed after 20 s
measure() {
  /usr/bin/time -f "%e %M" -o "$WORK/time" timeout -s KILL 20 "$@" >/dev/null 2>&1
  local rc=$?
  local secs kib
  read -r secs kib < <(tail -1 "$WORK/time")
  [ $rc -eq 137 ] && secs=">20"
  echo "$secs s, $((${kib:-0} / 1024)) MB (exit $rc)"
}

# open paused, End, q: ms from the request to the end, and the peak
player() {
  local program=$1 file=$2
  HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home "$program" --pause "$file" >/dev/null 2>&1 &
  local pid=$!
  local win=""
  for _ in $(seq 100); do
    win=$(xdotool search --pid $pid --onlyvisible --name "Tevrin" 2>/dev/null | head -1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  sleep 1
  xdotool windowactivate --sync "$win" key --clearmodifiers End 2>/dev/null
  local start=$(date +%s%N)
  xdotool key --clearmodifiers q 2>/dev/null
  local peak=0
  while kill -0 $pid 2>/dev/null; do
    local now=$(awk '/VmHWM/ {print $2}' /proc/$pid/status 2>/dev/null)
    [ -n "$now" ] && peak=$now
    if [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 40000 ]; then kill -9 $pid; echo -n "(killed) "; break; fi
    sleep 0.02
  done
  wait $pid 2>/dev/null
  echo "close $(( ($(date +%s%N) - start) / 1000000 )) ms, $((peak / 1024)) MB"
}

# seconds (wall, user) and peak MB of a command, killed after 60 s
walkmeasure() {
  /usr/bin/time -f "%e %U %M" -o "$WORK/time" timeout -s KILL "${WALK_LIMIT:-60}" "$@" >/dev/null 2>&1
  local rc=$?
  local secs user kib
  read -r secs user kib < <(tail -1 "$WORK/time")
  [ $rc -eq 137 ] && secs=">${WALK_LIMIT:-60}"
  echo "$secs s (user $user s), $((${kib:-0} / 1024)) MB (exit $rc)"
}

# start to window shown, peak over 5 s of playing, then q
walkplayer() {
  local program=$1 file=$2
  local start=$(date +%s%N)
  HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home "$program" "$file" >/dev/null 2>&1 &
  local pid=$!
  local win="" shown=""
  for _ in $(seq 600); do
    win=$(xdotool search --pid $pid --onlyvisible --name "Tevrin" 2>/dev/null | head -1)
    [ -n "$win" ] && { shown=$(( ($(date +%s%N) - start) / 1000000 )); break; }
    sleep 0.05
  done
  local peak=0 until=$(( $(date +%s) + 5 ))
  while [ $(date +%s) -lt $until ] && kill -0 $pid 2>/dev/null; do
    local now=$(awk '/VmHWM/ {print $2}' /proc/$pid/status 2>/dev/null)
    [ -n "$now" ] && peak=$now
    sleep 0.1
  done
  [ -n "$win" ] && xdotool windowactivate --sync "$win" key --clearmodifiers q 2>/dev/null
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -9 $pid 2>/dev/null
  wait $pid 2>/dev/null
  echo "window shown ${shown:-never} ms, peak $((peak / 1024)) MB"
}

if [ "$SET" = walk ]; then
  for file in ${BOMB_FILES:-empty tiny voice}; do
    f=$WORK/$file.tvr
    echo "## $file.tvr ($(du -h --apparent-size "$f" | cut -f1) apparent, $(du -h "$f" | cut -f1) on disk)"
    for side in before after; do
      dir=$BEFORE; [ $side = after ] && dir=$AFTER
      for cmd in info check still sheet index; do
        rm -rf "$WORK/out" "$WORK/cache"; mkdir -p "$WORK/out" "$WORK/cache"
        case $cmd in
          still) args=(still "$f" --at 3000 "$WORK/out/s.png") ;;
          sheet) args=(sheet "$f" "$WORK/out/s.png") ;;
          *) args=($cmd "$f") ;;
        esac
        echo "$side tvrtool $cmd: $(XDG_CACHE_HOME=$WORK/cache walkmeasure "$dir/tvrtool" "${args[@]}")"
      done
      for p in tevrin-player tevrin-player-r3; do
        echo "$side $p: $(walkplayer "$dir/$p" "$f")"
      done
    done
  done
  exit 0
fi

for file in ${BOMB_FILES:-keys deltas emptyops hugesize zerokeys garbagekeys}; do
  f=$WORK/$file.tvr
  echo "## $file.tvr ($(du -h --apparent-size "$f" | cut -f1) apparent, $(du -h "$f" | cut -f1) on disk)"
  for side in before after; do
    dir=$BEFORE; [ $side = after ] && dir=$AFTER
    for cmd in info check frames still sheet thumbnail export; do
      rm -rf "$WORK/out"; mkdir -p "$WORK/out"
      case $cmd in
        frames) args=(frames "$f" "$WORK/out/frames") ;;
        still) args=(still "$f" --at 2 "$WORK/out/s.png") ;;
        sheet) args=(sheet "$f" "$WORK/out/s.png") ;;
        thumbnail) args=(thumbnail "$f" "$WORK/out/t.png") ;;
        export) args=(export "$f" "$WORK/out/e.mp4") ;;
        *) args=($cmd "$f") ;;
      esac
      echo "$side tvrtool $cmd: $(measure "$dir/tvrtool" "${args[@]}")"
    done
    for p in tevrin-player tevrin-player-r3; do
      echo "$side $p: $(player "$dir/$p" "$f")"
    done
  done
done
