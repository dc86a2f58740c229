#!/usr/bin/env bash
# tvrtool as a user meets it, alone and quickly: the whole-process figures of
# scripts/bench-process.sh (check against FFmpeg's ZMBV decoder, --help, the
# thumbnailer, what each program loads, peak memory) on 1920 x 1080
# screenshots of a terminal session, without the rest of scripts/bench.sh.
#
#   bash scripts/bench-tool.sh [BUILD_DIR]       # default: build
#
# The screenshots are scripts/bench.sh's when it has taken them (in
# build-bench/bench-session/shots), else 150 taken here under a private Xvfb.
# TVR_BENCH_REPETITIONS (7); TVR_BENCH_TOOL_BEFORE as for bench-process.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
BUILD_DIR=${1:-build}
bin="$here/$BUILD_DIR"
reps=${TVR_BENCH_REPETITIONS:-7}
work="$bin/bench-tool"
mkdir -p "$work"
cmake --build "$BUILD_DIR" --target tvrtool tvr-bench-make-session tvr-bench-thumbnail >/dev/null

shots="$here/build-bench/bench-session/shots"
if [ "$(find "$shots" -name 'shot_*.bmp' 2>/dev/null | wc -l)" -lt 150 ]; then
  shots="$work/shots"
  if [ "$(find "$shots" -name 'shot_*.bmp' 2>/dev/null | wc -l)" -lt 150 ]; then
    echo "== taking 150 screenshots of a terminal session under a private Xvfb" >&2
    rm -rf "$shots"
    mkdir -p "$shots"
    display=:$((170 + RANDOM % 50))
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true' EXIT
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
    export DISPLAY=$display
    xterm -geometry 150x48+40+40 -fa 'DejaVu Sans Mono' -fs 11 -bg '#1e1e1e' -fg '#d4d4d4' -T session \
      -e bash --norc --noprofile >/dev/null 2>&1 &
    # A loaded machine maps the terminal late: wait for it, then for focus.
    term=
    for _ in $(seq 100); do
      term=$(xdotool search --onlyvisible --name '^session$' 2>/dev/null | head -1) && [ -n "$term" ] && break
      sleep 0.2
    done
    sleep 1
    xdotool windowfocus --sync "$term" || xdotool windowfocus "$term"
    text='ls -la /usr/share/doc | head -30; cat /etc/os-release; seq 1 40; uname -a; date; wc -l /usr/share/common-licenses/*'
    n=0
    while [ "$n" -lt 150 ]; do
      for ((i = 0; i < ${#text} && n < 150; i += 3)); do
        xdotool type --delay 15 -- "${text:i:3}"
        import -window root BMP3:"$shots/$(printf 'shot_%04d.bmp' "$n")"
        n=$((n + 1))
      done
      xdotool key Return
      sleep 0.2
    done
    kill "$xvfb" 2>/dev/null || true
    trap - EXIT
  fi
fi
mapfile -t shotFiles < <(find "$shots" -name 'shot_*.bmp' | sort)

speech="$work/speech.raw"
if [ ! -s "$speech" ]; then
  espeak-ng -v en-us -s 150 -w "$work/speech.wav" \
    "A recorded terminal session. Commands are typed one letter at a time, and their output scrolls by." >/dev/null
  sox "$work/speech.wav" -t raw -r 8000 -c 1 -b 16 -e signed-integer -L "$speech" norm -3
fi
bash scripts/bench-process.sh "$bin" "$work" "$speech" "$reps" "${shotFiles[@]}"
