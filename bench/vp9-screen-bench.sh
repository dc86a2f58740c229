#!/usr/bin/env bash
# VP9's settings for screen content, weighed on a terminal with dark text on
# white (screenshots of an xterm typed into under a private Xvfb): for each
# setting, ffmpeg encodes the pictures of the recording's lossless export
# (every pixel as recorded) through the conversion tvrtool uses (BT.709,
# limited range, 4:2:0); then the file's size, the encoding's CPU time, and
# its PSNR against the lossless pictures in RGB (mean, and the worst
# picture's). Last, tvrtool export itself with its settings. Prints a
# Markdown table.
#
#   bash bench/vp9-screen-bench.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR must hold tvrtool and tvr-bench-make-session (-DTVR_BENCH=ON).
# WORK_DIR keeps the screenshots between runs (default BUILD_DIR/vp9-bench).
# Environment: TVR_BENCH_DISPLAY (151), TVR_VP9_FRAMES (150 screenshots, a
# frame every 200 ms).
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-$build/vp9-bench}
display_no=${TVR_BENCH_DISPLAY:-151}
frames=${TVR_VP9_FRAMES:-150}
mkdir -p "$work"
shots="$work/shots"

started=()
cleanup() {
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null || true
    wait "${started[i]}" 2>/dev/null || true
  done
  started=()
}
trap cleanup EXIT

shoot() {
  rm -rf "$shots"
  mkdir -p "$shots"
  if [ -e "/tmp/.X11-unix/X$display_no" ]; then
    echo "display :$display_no is taken; set TVR_BENCH_DISPLAY" >&2
    exit 1
  fi
  Xvfb ":$display_no" -screen 0 1280x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  started+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display_no" ] && break; sleep 0.05; done
  export DISPLAY=":$display_no"
  xterm -geometry 142x44+0+0 -fa 'DejaVu Sans Mono' -fs 11 -bg white -fg black -T session \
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
  xdotool windowfocus "$term" 2>/dev/null || true
  local n=0 line i
  while [ "$n" -lt "$frames" ]; do
    while IFS= read -r line && [ "$n" -lt "$frames" ]; do
      for ((i = 0; i < ${#line} && n < frames; i += 4)); do
        xdotool type --delay 10 -- "${line:i:4}"
        import -window root BMP3:"$shots/$(printf 'shot_%04d.bmp' "$n")"
        n=$((n + 1))
      done
      xdotool key Return
      sleep 0.2
      [ "$n" -lt "$frames" ] && import -window root BMP3:"$shots/$(printf 'shot_%04d.bmp' "$n")" && n=$((n + 1))
    done <<'EOF'
ls -l /usr/share/doc | head -30
printf '\e[31mred\e[0m \e[34mblue\e[0m \e[32mgreen\e[0m text\n'
head -50 /usr/share/common-licenses/GPL-3
seq 1 40 | paste - - - - -
clear
cat /etc/os-release; uname -a
EOF
  done
  cleanup
}

have=0
[ -d "$shots" ] && have=$(find "$shots" -name 'shot_*.bmp' | wc -l)
if [ "$have" -ne "$frames" ]; then
  echo "== taking $frames screenshots of a white terminal" >&2
  shoot
fi
mapfile -t files < <(find "$shots" -name 'shot_*.bmp' | sort)
"$build/bench/tvr-bench-make-session" "$work/terminal.tvr" 200 40 - "${files[@]}" >/dev/null
"$build/tools/tvrtool" export "$work/terminal.tvr" "$work/lossless.mkv" --lossless --no-voice -y >/dev/null

convert=(-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -colorspace bt709 -color_range tv
  -color_primaries bt709 -color_trc iec61966-2-1 -fps_mode passthrough -an)
# PSNR in RGB against the lossless pictures: "mean worst".
quality() {
  ffmpeg -hide_banner -nostdin -loglevel error -i "$1" -i "$work/lossless.mkv" -lavfi \
    "[0:v]scale=in_color_matrix=bt709:in_range=tv,format=gbrp[a];[1:v]format=gbrp[b];[a][b]psnr=stats_file=$work/psnr.log" \
    -f null - 
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^psnr_avg:/) { split($i, v, ":"); s += v[2]; n++; if (n == 1 || v[2] < m) m = v[2] } }
    END { printf "%.2f %.2f", s / n, m }' "$work/psnr.log"
}
row() {  # label file cpu-seconds
  local size q
  size=$(stat -c %s "$2")
  q=$(quality "$2")
  awk -v l="$1" -v s="$size" -v c="$3" -v q="$q" \
    'BEGIN { split(q, p, " "); printf "| %s | %.0f | %.2f | %.2f | %.2f |\n", l, s / 1024, c, p[1], p[2] }'
}
cpu_of() { awk '{ print $1 + $2 }' "$work/time"; }

echo "$frames pictures of 1280 x 720, a frame every 200 ms ($(awk -v n="$frames" 'BEGIN { print n / 5 }') s); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| VP9 setting | KiB | CPU s | PSNR mean dB | PSNR worst dB |"
echo "|---|---:|---:|---:|---:|"
while IFS='|' read -r label options; do
  [ -n "$label" ] || continue
  # shellcheck disable=SC2086
  /usr/bin/time -f '%U %S' -o "$work/time" ffmpeg -hide_banner -nostdin -loglevel error -y \
    -i "$work/lossless.mkv" "${convert[@]}" -c:v libvpx-vp9 -b:v 0 -row-mt 1 $options "$work/try.webm"
  row "$label" "$work/try.webm" "$(cpu_of)"
done <<'EOF'
realtime, speed 8, CRF 30, screen, key 250 (before)|-deadline realtime -cpu-used 8 -crf 30 -tune-content screen -g 250
realtime, speed 8, CRF 30, default content, key 250|-deadline realtime -cpu-used 8 -crf 30 -g 250
realtime, speed 8, CRF 24, screen, key 250|-deadline realtime -cpu-used 8 -crf 24 -tune-content screen -g 250
realtime, speed 8, CRF 36, screen, key 250|-deadline realtime -cpu-used 8 -crf 36 -tune-content screen -g 250
realtime, speed 7, CRF 24, screen, key 250|-deadline realtime -cpu-used 7 -crf 24 -tune-content screen -g 250
realtime, speed 6, CRF 30, screen, key 250|-deadline realtime -cpu-used 6 -crf 30 -tune-content screen -g 250
realtime, speed 6, CRF 27, screen, key 250|-deadline realtime -cpu-used 6 -crf 27 -tune-content screen -g 250
realtime, speed 6, CRF 24, screen, key 250 (chosen)|-deadline realtime -cpu-used 6 -crf 24 -tune-content screen -g 250
realtime, speed 6, CRF 24, default content, key 250|-deadline realtime -cpu-used 6 -crf 24 -g 250
realtime, speed 6, CRF 20, screen, key 250|-deadline realtime -cpu-used 6 -crf 20 -tune-content screen -g 250
realtime, speed 6, CRF 24, screen, key 50|-deadline realtime -cpu-used 6 -crf 24 -tune-content screen -g 50
realtime, speed 6, CRF 24, screen, lag 25, key 250|-deadline realtime -cpu-used 6 -crf 24 -tune-content screen -lag-in-frames 25 -auto-alt-ref 1 -g 250
realtime, speed 5, CRF 24, screen, key 250|-deadline realtime -cpu-used 5 -crf 24 -tune-content screen -g 250
good, speed 4, CRF 30, screen, lag 0, key 250|-deadline good -cpu-used 4 -crf 30 -tune-content screen -lag-in-frames 0 -g 250
good, speed 4, CRF 30, screen, lag 25, key 250|-deadline good -cpu-used 4 -crf 30 -tune-content screen -lag-in-frames 25 -auto-alt-ref 1 -g 250
good, speed 4, CRF 24, screen, lag 25, key 250|-deadline good -cpu-used 4 -crf 24 -tune-content screen -lag-in-frames 25 -auto-alt-ref 1 -g 250
good, speed 2, CRF 30, screen, lag 25, key 250|-deadline good -cpu-used 2 -crf 30 -tune-content screen -lag-in-frames 25 -auto-alt-ref 1 -g 250
EOF
# For comparison: H.264 with the .mp4 settings.
/usr/bin/time -f '%U %S' -o "$work/time" ffmpeg -hide_banner -nostdin -loglevel error -y -i "$work/lossless.mkv" \
  "${convert[@]}" -c:v libx264 -preset veryfast -tune stillimage -crf 18 -bf 0 -g 250 "$work/try.mp4"
row "H.264 as .mp4 (preset veryfast, tune stillimage, CRF 18), for comparison" "$work/try.mp4" "$(cpu_of)"
/usr/bin/time -f '%U %S' -o "$work/time" "$build/tools/tvrtool" export "$work/terminal.tvr" "$work/tvrtool.webm" \
  --no-voice -y >/dev/null
row "tvrtool export (its settings)" "$work/tvrtool.webm" "$(cpu_of)"
/usr/bin/time -f '%U %S' -o "$work/time" "$build/tools/tvrtool" export "$work/terminal.tvr" "$work/tvrtool444.webm" \
  --no-voice --chroma 444 -y >/dev/null
row "tvrtool export --chroma 444 (VP9 profile 1)" "$work/tvrtool444.webm" "$(cpu_of)"
/usr/bin/time -f '%U %S' -o "$work/time" "$build/tools/tvrtool" export "$work/terminal.tvr" "$work/tvrtool.mp4" \
  --no-voice -y >/dev/null
row "tvrtool export to .mp4 (H.264 4:2:0)" "$work/tvrtool.mp4" "$(cpu_of)"
/usr/bin/time -f '%U %S' -o "$work/time" "$build/tools/tvrtool" export "$work/terminal.tvr" "$work/tvrtool444.mp4" \
  --no-voice --chroma 444 -y >/dev/null
row "tvrtool export to .mp4 --chroma 444 (H.264 High 4:4:4)" "$work/tvrtool444.mp4" "$(cpu_of)"
