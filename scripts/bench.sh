#!/usr/bin/env bash
# Benchmarks. Makes a 1920 x 1080 session recording from real screenshots
# (xterm typing under a private Xvfb, captured with ImageMagick's import),
# the same screenshots as a ZMBV video (ffmpeg -c:v zmbv), then measures:
#   - decoding to a displayable picture: the player's path, the
#     straightforward path and FFmpeg's ZMBV decoder, side by side;
#   - the R4 player playing the session in real time: CPU and peak memory;
#   - pacing: per record the scheduled and the actual start, and the whole
#     playback against the sum of Delay (R4 and R3);
#   - voice against pictures: when each voice record is heard on the sink's
#     monitor against when it was handed on (R4 and R3);
#   - seeking in an hour cycled from the screenshots: the index, checkpoints
#     and random seeks (tvr-bench-seek);
#   - whole processes: tvrtool check against an ffmpeg process decoding the
#     ZMBV video of the same screenshots, and tvrtool's peak memory on a long
#     recording (scripts/bench-process.sh);
#   - a 3840 x 2160 session of real screenshots played by R4 in a 1920 x 1080
#     window (scripts/bench-shots.sh takes them, once);
# checks that the player's path gives the straightforward path's pictures on
# the session, and writes bench/results.md.
#
#   bash scripts/bench.sh
#
# Environment: BUILD_DIR (build-bench), TVR_BENCH_FRAMES (300 screenshots),
# TVR_BENCH_FRAME_MS (200), TVR_BENCH_KEY_EVERY (40 frames),
# TVR_BENCH_DISPLAY (150), TVR_BENCH_RESHOOT=1 to take the screenshots again,
# TVR_BENCH_REPETITIONS (5), TVR_BENCH_REPORT_ONLY=1 to write the results again
# from the last run's measurements.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build-bench}
FRAMES=${TVR_BENCH_FRAMES:-300}
FRAME_MS=${TVR_BENCH_FRAME_MS:-200}
KEY_EVERY=${TVR_BENCH_KEY_EVERY:-40}
DISPLAY_NO=${TVR_BENCH_DISPLAY:-150}
REPETITIONS=${TVR_BENCH_REPETITIONS:-5}
work="$here/$BUILD_DIR/bench-session"
shots="$work/shots"
results="$here/bench/results.md"

echo "== building (Release, $BUILD_DIR)"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVR_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target tvr-bench-decode tvr-bench-make-session tvr-bench-thumbnail tvr-bench-play tvr-bench-voice-sync demo tevrin-player \
  equality_tests tvr-bench-seek tvrtool tvr-bench-key-inflate tvr-bench-preview tvr-bench-shrink
bin="$here/$BUILD_DIR"

# ---- private X server, window manager, sound server -------------------------
started=()
cleanup() {
  local pid
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  started=()
}
trap cleanup EXIT

start_display() {
  if [ -e "/tmp/.X11-unix/X$DISPLAY_NO" ] || [ -e "/tmp/.X$DISPLAY_NO-lock" ]; then
    echo "display :$DISPLAY_NO is taken; set TVR_BENCH_DISPLAY" >&2
    exit 1
  fi
  Xvfb ":$DISPLAY_NO" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  started+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$DISPLAY_NO" ] && break; sleep 0.05; done
  export DISPLAY=":$DISPLAY_NO"
}

# The test services' sound server when it answers, else one of our own with a
# null sink, so the player's voice goes somewhere.
start_sound() {
  if [ -n "${PULSE_SERVER:-}" ] && pactl info >/dev/null 2>&1; then return; fi
  local runtime="$work/pulse-runtime"
  mkdir -p "$runtime"
  chmod 700 "$runtime"
  XDG_RUNTIME_DIR="$runtime" HOME="$work" pulseaudio --daemonize=no --exit-idle-time=-1 -n \
    --log-target=file:"$work/pulse.log" \
    --load="module-native-protocol-unix socket=$runtime/native auth-anonymous=1" \
    --load="module-null-sink sink_name=tvr_bench_null" >/dev/null 2>&1 &
  started+=($!)
  export PULSE_SERVER="unix:$runtime/native"
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl set-default-sink tvr_bench_null >/dev/null 2>&1 || true
}

mkdir -p "$work"
if [ "${TVR_BENCH_REPORT_ONLY:-0}" != 1 ]; then
start_display
start_sound

# ---- the session: typing in a terminal, one screenshot per frame ------------
shoot() {
  rm -rf "$shots"
  mkdir -p "$shots"
  convert -size 1920x1080 gradient:'#16324f-#3f7cac' "$work/wallpaper.png"
  openbox >/dev/null 2>&1 &
  started+=($!)
  sleep 1
  timeout 10 display -window root "$work/wallpaper.png" >/dev/null 2>&1 || true
  xterm -geometry 64x6+1300+40 -fa 'DejaVu Sans Mono' -fs 11 -bg '#202020' -fg '#c8c8c8' -T clock \
    -e bash -c 'while :; do clear; date; sleep 1; done' >/dev/null 2>&1 &
  started+=($!)
  xterm -geometry 150x48+40+40 -fa 'DejaVu Sans Mono' -fs 11 -bg '#1e1e1e' -fg '#d4d4d4' -T session \
    -e bash --norc --noprofile >/dev/null 2>&1 &
  started+=($!)
  local term=""
  for _ in $(seq 100); do
    term=$(xdotool search --name '^session$' 2>/dev/null | head -1 || true)
    [ -n "$term" ] && break
    sleep 0.1
  done
  [ -n "$term" ] || { echo "the terminal did not appear" >&2; exit 1; }
  sleep 1
  xdotool windowactivate --sync "$term" >/dev/null 2>&1 || xdotool windowfocus "$term"

  # What the user types: commands, a few characters per frame; Return runs
  # the line (output, scrolling).
  local text
  text=$(
    cat <<'EOF'
cd /usr/share/doc
ls | head -20
cat /etc/os-release
echo "Screen recordings are mostly still: a typed character changes a few hundred bytes."
seq 1 30
uname -a
ls -la /usr/share/doc/zlib1g /usr/share/doc/xterm
echo 'The quick brown fox jumps over the lazy dog, 1234567890.'
date; uptime
for i in 1 2 3; do echo "line $i of a small loop"; done
head -40 /usr/share/common-licenses/GPL-3
wc -l /usr/share/common-licenses/*
history | tail -8
clear
echo "And the session goes on, one keystroke at a time."
EOF
  )
  local n=0 line chunk i
  while [ "$n" -lt "$FRAMES" ]; do
    while IFS= read -r line && [ "$n" -lt "$FRAMES" ]; do
      for ((i = 0; i < ${#line} && n < FRAMES; i += 3)); do
        chunk=${line:i:3}
        xdotool type --delay 15 -- "$chunk"
        import -window root BMP3:"$shots/$(printf 'shot_%04d.bmp' "$n")"
        n=$((n + 1))
      done
      [ "$n" -lt "$FRAMES" ] || break
      xdotool key Return
      sleep 0.2
      import -window root BMP3:"$shots/$(printf 'shot_%04d.bmp' "$n")"
      n=$((n + 1))
      # A pause to read the output: a frame or two without typing.
      if [ "$n" -lt "$FRAMES" ]; then
        import -window root BMP3:"$shots/$(printf 'shot_%04d.bmp' "$n")"
        n=$((n + 1))
      fi
    done <<<"$text"
  done
  cleanup
  start_display
  start_sound
}

have=0
if [ -d "$shots" ]; then have=$(find "$shots" -name 'shot_*.bmp' | wc -l); fi
if [ "${TVR_BENCH_RESHOOT:-0}" = 1 ] || [ "$have" -ne "$FRAMES" ]; then
  echo "== taking $FRAMES screenshots under Xvfb $DISPLAY (about a second each)"
  shoot
fi

echo "== making the session recording and the ZMBV video"
speech="$work/speech.raw"
espeak-ng -v en-us -s 150 -w "$work/speech.wav" \
  "This is a recorded terminal session. Commands are typed one letter at a time, and their output scrolls by.
   The recording carries a key frame every few seconds and delta frames in between, which change only the bytes
   of the screen that moved. The player should spend its time in proportion to what changed, not to the size of
   the screen. We list a folder, print a licence, count some lines, and run a small loop, while a clock in the
   corner ticks once a second." >/dev/null
sox "$work/speech.wav" -t raw -r 8000 -c 1 -b 16 -e signed-integer -L "$speech" norm -3
mapfile -t shotFiles < <(find "$shots" -name 'shot_*.bmp' | sort)
"$bin/bench/tvr-bench-make-session" "$work/session.tvr" "$FRAME_MS" "$KEY_EVERY" "$speech" "${shotFiles[@]}"
ffmpeg -hide_banner -loglevel error -y -framerate $((1000 / FRAME_MS)) -i "$shots/shot_%04d.bmp" \
  -c:v zmbv -pix_fmt bgr0 -g "$KEY_EVERY" "$work/session.avi"

echo "== the player's path against the straightforward one on the session"
TVR_EQUALITY_RECORDINGS="$work/session.tvr" QT_QPA_PLATFORM=offscreen "$bin/tests/equality/equality_tests" \
  --gtest_filter='RecordingFiles.*Environment*' | tail -3

{
  echo "measured_at=$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "load_before=$(cut -d' ' -f1-3 /proc/loadavg)"
} >"$work/run.values"

echo "== decoding: player path, straightforward path, FFmpeg ZMBV (interleaved, $REPETITIONS repetitions)"
nice -n 5 "$bin/bench/tvr-bench-decode" --session="$work/session.tvr" --zmbv="$work/session.avi" \
  --markdown="$work/decode.md" --values="$work/decode.values" \
  --benchmark_repetitions="$REPETITIONS" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.5 --benchmark_out="$work/decode.json" --benchmark_out_format=json

echo "== key frames: zlib streaming against libdeflate's whole-buffer decoder"
"$bin/bench/tvr-bench-key-inflate" "$work/session.tvr" >"$work/key-inflate.md"
cat "$work/key-inflate.md"

# ---- the R4 player in real time ---------------------------------------------
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Plays the session in the real program for its whole length and reports the
# CPU it used between two samples taken inside the playback, and its peak
# resident memory over the whole run.
play_real() {
  local label=$1 size=$2
  "$bin/app/tevrin-player" "$work/session.tvr" >"$work/player-$label.log" 2>&1 &
  local pid=$!
  started+=($pid)
  local length_s
  length_s=$(awk -v f="$FRAMES" -v ms="$FRAME_MS" 'BEGIN { printf "%.1f", f * ms / 1000 }')
  sleep 1.5
  if [ "$size" != default ]; then
    local w
    w=$(xdotool search --pid "$pid" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && xdotool windowsize "$w" "${size%x*}" "${size#*x}" >/dev/null 2>&1 || true
  fi
  sleep 0.5
  local t0 c0 t1 c1
  t0=$(date +%s.%N)
  c0=$(cpu_ticks "$pid")
  sleep "$(awk -v l="$length_s" 'BEGIN { printf "%.1f", l - 3 }')"
  t1=$(date +%s.%N)
  c1=$(cpu_ticks "$pid")
  local geometry
  geometry=$(xdotool search --pid "$pid" 2>/dev/null | head -1 | xargs -r xdotool getwindowgeometry 2>/dev/null |
    awk '/Geometry/ {print $2}')
  sleep 2
  local hwm
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" -v hwm="$hwm" \
    -v label="$label" -v geometry="${geometry:-?}" 'BEGIN {
      cpu = (c1 - c0) / hz; wall = t1 - t0
      printf "%s_cpu_pct=%.2f\n%s_cpu_s=%.2f\n%s_wall_s=%.1f\n%s_peak_mb=%.1f\n%s_window=%s\n",
        label, cpu / wall * 100, label, cpu, label, wall, label, hwm / 1024, label, geometry }' \
    >"$work/player-$label.values"
  cat "$work/player-$label.values"
}

echo "== the R4 player playing the session in real time"
play_real default default
play_real full 1920x1080

echo "== pacing, R4 and R3 (real controller, worker and view)"
for rev in R4 R3; do
  "$bin/bench/tvr-bench-play" "$work/session.tvr" --revision=$rev --size=1280x720 \
    --records="$work/timing-$rev.csv" --values="$work/timing-$rev.values"
done
echo "== voice against pictures, R4 and R3 (the demo, and its voice at 1920 x 1080)"
"$bin/bench/tvr-bench-voice-sync" --make-1080p="$work/voice-1080p.tvr" "$bin/app/demo.tvr"
for file in "$bin/app/demo.tvr" "$work/voice-1080p.tvr"; do
  for rev in R4 R3; do
    "$bin/bench/tvr-bench-voice-sync" "$file" --revision=$rev --records="$work/voice-$(basename "$file" .tvr)-$rev.csv"
  done
done >"$work/voice-sync.txt"
cat "$work/voice-sync.txt"
echo "== whole processes: tvrtool check against ffmpeg on ZMBV; tvrtool's memory on a long recording"
bash scripts/bench-process.sh "$bin" "$work" "$speech" "$REPETITIONS" "${shotFiles[@]}" >"$work/process.md"
cat "$work/process.md"
echo "== 4K: 3840 x 2160 screenshots played by R4 in a 1920 x 1080 window"
shots4k="$work/shots-4k"
if [ "$(find "$shots4k" -name 'shot_*.bmp' 2>/dev/null | wc -l)" -ne 100 ]; then
  bash scripts/bench-shots.sh "$shots4k" 100 3840x2160 $((DISPLAY_NO + 1))
fi
mapfile -t shots4kFiles < <(find "$shots4k" -name 'shot_*.bmp' | sort)
"$bin/bench/tvr-bench-make-session" "$work/session-4k.tvr" "$FRAME_MS" "$KEY_EVERY" "$speech" "${shots4kFiles[@]}"
"$bin/bench/tvr-bench-play" "$work/session-4k.tvr" --revision=R4 --size=1920x1080 --values="$work/timing-4k.values"
echo "== seeking in an hour made of the screenshots (key frame once, and a minute)"
"$bin/bench/tvr-bench-seek" "$work" "${shotFiles[@]}" >"$work/seek.md"
echo "== the seek bar's preview on those hours; shrinking a large screen"
"$bin/bench/tvr-bench-preview" "$work/seek-hour-key-once.tvr" "$work/seek-hour-key-minute.tvr" >"$work/preview.md"
QT_QPA_PLATFORM=offscreen "$bin/bench/tvr-bench-shrink" "$work" >"$work/shrink.md"
echo "load_after=$(cut -d' ' -f1-3 /proc/loadavg)" >>"$work/run.values"
cleanup
fi

# ---- results ------------------------------------------------------------------
value() { awk -F= -v k="$2" '$1 == k {print $2}' "$work/$1"; }
late_per_record() {
  awk -v d="$(value "timing-$1.values" duration_ms)" -v s="$(value "timing-$1.values" delay_sum_ms)" \
    -v n="$(value "timing-$1.values" records)" 'BEGIN { printf "%.2f", (d - s) / n }'
}
verdict() { awk -v v="$1" -v op="$2" -v g="$3" 'BEGIN {
  ok = (op == ">=") ? v >= g : v < g; print ok ? "met" : "missed" }'; }

cpu_model=$(awk -F': *' '/model name/ {print $2; exit}' /proc/cpuinfo)
qt_version=$(pkg-config --modversion Qt6Core 2>/dev/null || echo "?")
zlib_version=$(pkg-config --modversion zlib 2>/dev/null || echo "?")
avcodec_version=$(pkg-config --modversion libavcodec 2>/dev/null || echo "?")
session_bytes=$(stat -c %s "$work/session.tvr")
avi_bytes=$(stat -c %s "$work/session.avi")

{
  echo "# Benchmark results"
  echo
  echo "Written by \`bash scripts/bench.sh\`; measured $(value run.values measured_at)."
  echo
  echo "Machine: $cpu_model, $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo) RAM,"
  echo "Linux $(uname -r); Qt $qt_version, zlib $zlib_version, libavcodec $avcodec_version. Load average"
  echo "$(value run.values load_before) before and $(value run.values load_after) after the run (other work shared the machine: ratios measured"
  echo "side by side in one run are the figures to go by; decoding is timed in process CPU time)."
  echo
  echo "Session: $FRAMES screenshots of a 1920 x 1080 Xvfb desktop (xterm typing, a clock), one frame every"
  echo "$FRAME_MS ms, a key frame every $KEY_EVERY frames, spoken voice (GSM 6.10): $session_bytes bytes."
  echo "ZMBV video of the same screenshots (bgr0, key frame every $KEY_EVERY): $avi_bytes bytes."
  echo "The player's pictures equal the straightforward path's on every frame of the session (checked before"
  echo "measuring; the run stops otherwise)."
  echo
  cat "$work/decode.md"
  echo "### Inflating key frames"
  echo
  echo "The session's key frames inflated only (no picture), process CPU time (tvr-bench-key-inflate):"
  echo
  cat "$work/key-inflate.md"
  echo
  echo "### The R4 player playing the session in real time"
  echo
  echo "CPU between two samples inside the playback (per cent of one core), peak resident memory of the run."
  echo
  echo "| window | CPU % of one core | CPU s over | peak memory MB |"
  echo "|---|---:|---:|---:|"
  for label in default full; do
    echo "| $(value player-$label.values ${label}_window) | $(value player-$label.values ${label}_cpu_pct) |" \
      "$(value player-$label.values ${label}_cpu_s) s / $(value player-$label.values ${label}_wall_s) s |" \
      "$(value player-$label.values ${label}_peak_mb) |"
  done
  echo
  echo "### Pacing"
  echo
  echo "Controller, worker and screen view (1280 x 720) in a program of their own, timing each record's start."
  echo "Start error: actual start minus (previous start + previous Delay). Per-record figures:"
  echo "\`$BUILD_DIR/bench-session/timing-R4.csv\`, \`timing-R3.csv\`."
  echo
  echo "| revision | records | sum of Delay ms | duration ms | duration error | start error median ms | median abs | p95 abs | max abs | CPU % | peak MB |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for rev in R4 R3; do
    f=timing-$rev.values
    echo "| $rev | $(value $f records) | $(value $f delay_sum_ms) | $(value $f duration_ms) |" \
      "$(value $f duration_error_pct) % | $(value $f start_error_median_ms) | $(value $f start_error_abs_median_ms) |" \
      "$(value $f start_error_p95_ms) | $(value $f start_error_max_ms) | $(value $f cpu_pct) | $(value $f peak_rss_mb) |"
  done
  echo
  echo "### Goals"
  echo
  echo "| goal | measured | |"
  echo "|---|---:|---|"
  d_s=$(value decode.values delta_vs_straight)
  d_z=$(value decode.values delta_vs_zmbv)
  echo "| delta frames at least 10x the straightforward path | ${d_s}x | $(verdict "$d_s" ">=" 10) |"
  echo "| delta frames at least 5x FFmpeg's ZMBV | ${d_z}x | $(verdict "$d_z" ">=" 5) |"
  for label in default full; do
    cpu=$(value player-$label.values ${label}_cpu_pct)
    mem=$(value player-$label.values ${label}_peak_mb)
    win=$(value player-$label.values ${label}_window)
    echo "| real-time playback under 5% of one core ($win window) | ${cpu} % | $(verdict "$cpu" "<" 5) |"
    echo "| peak memory under 150 MB ($win window) | ${mem} MB | $(verdict "$mem" "<" 150) |"
  done
  err=$(value timing-R3.values duration_error_pct)
  abs=$(awk -v e="$err" 'BEGIN { print e < 0 ? -e : e }')
  echo "| R3 total duration within 0.5% of the sum of Delay | ${err} % | $(verdict "$abs" "<" 0.5) |"
  echo "| R4 total duration (R4 does not make up late records; for information) |" \
    "$(value timing-R4.values duration_error_pct) % | |"
  for rev in R4 R3; do
    med=$(value timing-$rev.values start_error_abs_median_ms)
    echo "| $rev per-record start error under 2 ms at the median | ${med} ms | $(verdict "$med" "<" 2) |"
  done
  echo
  echo "### What bounds the pacing"
  echo
  echo "- Both revisions end each wait on the tick it is due: the step timer fires 12 ms early and the rest is"
  echo "  slept on the steady clock, the last half millisecond awake (a sleeping thread wakes late on a busy"
  echo "  machine, and a yield there gives the core away for a whole 4 ms scheduler tick). Before, the"
  echo "  millisecond timer fired late whenever the event loop was busy as it came due, and R3 lost that time"
  echo "  for good (its reference time is taken after the wait)."
  echo "- R4 never makes up lateness: $(late_per_record R4) ms a record on average in this run, over"
  echo "  $(value timing-R4.values records) records. R3 makes up a record's own handling by shortening later waits;"
  echo "  what is left, $(late_per_record R3) ms a record, is the window thread not getting a core in time on a"
  echo "  loaded machine."
  echo
  echo "### 4K"
  echo
  echo "100 screenshots of a 3840 x 2160 Xvfb desktop (xterm typing), one frame every $FRAME_MS ms, a key frame every"
  echo "$KEY_EVERY frames, with the voice ($(stat -c %s "$work/session-4k.tvr") bytes), played by R4's controller, worker and"
  echo "view in a 1920 x 1080 window (tvr-bench-play)."
  echo
  echo "| records | duration error | start error median abs ms | CPU % of one core | peak MB | goal: under 10 % |"
  echo "|---:|---:|---:|---:|---:|---|"
  f=timing-4k.values
  echo "| $(value $f records) | $(value $f duration_error_pct) % | $(value $f start_error_abs_median_ms) |" \
    "$(value $f cpu_pct) | $(value $f peak_rss_mb) | $(verdict "$(value $f cpu_pct)" "<" 10) |"
  echo
  cat "$work/process.md"
} >"$results"
cat "$work/seek.md" >>"$results"
{
  echo
  echo "### The seek bar's preview"
  echo
  echo "From asking for the picture of a moment to having it shrunk to 192 x 108, on the preview's own thread and"
  echo "seek engine (\`tvr-bench-preview\`). Goal: within 100 ms once checkpoints cover the place."
  echo
  cat "$work/preview.md"
  echo
  echo "### Shrinking a large screen"
  echo
  cat "$work/shrink.md"
} >>"$results"
{
  echo
  echo "### Voice against pictures"
  echo
  echo "For every voice record, when its first voiced 50 ms were heard on the sink's monitor less when the"
  echo "controller handed the record on (and showed the pictures beside it). Goal: median within +-45 ms, none"
  echo "later than +125 ms or earlier than -45 ms."
  echo
  echo '```'
  cat "$work/voice-sync.txt"
  echo '```'
} >>"$results"

echo "== export: the session to MP4 beside ffmpeg encoding the same screenshots"
cmake --build "$BUILD_DIR" --target tvrtool >/dev/null
bash "$here/bench/export-bench.sh" "$bin" "$work/session.tvr" "$shots" "$FRAME_MS" 3 >"$work/export.md"
# The voice's time-stretch against its rivals, where their packages are installed.
if cmake --build "$BUILD_DIR" --target tvr-bench-stretch >/dev/null 2>&1; then
  "$bin/bench/tvr-bench-stretch" 20 >"$work/stretch.md"
fi
{
  echo
  echo "## Export"
  echo
  echo "\`tvrtool export\` of the session to MP4 (H.264 preset veryfast, tune stillimage, CRF 18, no reordered"
  echo "pictures, 4:2:0), by turns with \`ffmpeg\` encoding the session's screenshots (the BMP files) with the same"
  echo "x264 settings (bench/export-bench.sh). Goals: 10 x real time or more, at most 1.2 x ffmpeg's time, at"
  echo "most 300 MB."
  echo
  cat "$work/export.md"
  if [ -s "$work/stretch.md" ]; then
    echo
    echo "### Voice at other speeds"
    echo
    echo "\`tvr-bench-stretch 20\`: 20 s of a voice-like signal in 20 ms slices at 8000 Hz; a 440 Hz tone for the pitch."
    echo
    cat "$work/stretch.md"
  fi
} >>"$results"
echo "== wrote $results"
cat "$results"
