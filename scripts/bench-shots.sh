#!/usr/bin/env bash
# Takes screenshots of a private Xvfb desktop of any size while a terminal is
# typed into (a few characters a screenshot, commands run and scroll), for the
# benchmarks that need real screens of a size other than the session's.
#
#   bash scripts/bench-shots.sh OUT_DIR COUNT WIDTHxHEIGHT [DISPLAY_NUMBER]
#
# Writes OUT_DIR/shot_0000.bmp ... (24-bit BMP).
set -euo pipefail
out=$1
count=$2
size=$3
display_no=${4:-151}
width=${size%x*}
height=${size#*x}
mkdir -p "$out"
rm -f "$out"/shot_*.bmp

started=()
cleanup() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null || true
    wait "${started[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

if [ -e "/tmp/.X11-unix/X$display_no" ] || [ -e "/tmp/.X$display_no-lock" ]; then
  echo "display :$display_no is taken; give another number" >&2
  exit 1
fi
Xvfb ":$display_no" -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
started+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display_no" ] && break; sleep 0.05; done
export DISPLAY=":$display_no"

convert -size "${width}x${height}" gradient:'#16324f-#3f7cac' "$out/wallpaper.png"
openbox >/dev/null 2>&1 &
started+=($!)
sleep 1
timeout 10 display -window root "$out/wallpaper.png" >/dev/null 2>&1 || true
# The terminal fills most of the screen whatever its size.
cols=$((width * 3 / 4 / 9))
rows=$((height * 3 / 4 / 18))
xterm -geometry 64x6+$((width - 700))+40 -fa 'DejaVu Sans Mono' -fs 11 -bg '#202020' -fg '#c8c8c8' -T clock \
  -e bash -c 'while :; do clear; date; sleep 1; done' >/dev/null 2>&1 &
started+=($!)
xterm -geometry "${cols}x${rows}+40+40" -fa 'DejaVu Sans Mono' -fs 11 -bg '#1e1e1e' -fg '#d4d4d4' -T session \
  -e bash --norc --noprofile >/dev/null 2>&1 &
started+=($!)
term=""
for _ in $(seq 100); do
  term=$(xdotool search --name '^session$' 2>/dev/null | head -1 || true)
  [ -n "$term" ] && break
  sleep 0.1
done
[ -n "$term" ] || { echo "the terminal did not appear" >&2; exit 1; }
sleep 1
xdotool windowactivate --sync "$term" >/dev/null 2>&1 || xdotool windowfocus "$term"

text='ls -la /usr/share/doc | head -30
cat /etc/os-release
seq 1 40
echo "The quick brown fox jumps over the lazy dog, 1234567890."
head -60 /usr/share/common-licenses/GPL-3
wc -l /usr/share/common-licenses/*
uname -a; date'
n=0
shot() {
  import -window root BMP3:"$out/$(printf 'shot_%04d.bmp' "$n")"
  n=$((n + 1))
}
while [ "$n" -lt "$count" ]; do
  while IFS= read -r line && [ "$n" -lt "$count" ]; do
    for ((i = 0; i < ${#line} && n < count; i += 3)); do
      xdotool type --delay 15 -- "${line:i:3}"
      shot
    done
    [ "$n" -lt "$count" ] || break
    xdotool key Return
    sleep 0.2
    shot
  done <<<"$text"
done
rm -f "$out/wallpaper.png"
