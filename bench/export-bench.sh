#!/usr/bin/env bash
# Export of the 1080p benchmark session to MP4, beside ffmpeg encoding the
# same screenshots with the same encoder settings, run by turns in one run:
# wall time, multiple of real time and peak memory of each.
#
#   bash bench/export-bench.sh BUILD_DIR SESSION.tvr SHOTS_DIR FRAME_MS [REPETITIONS]
#
# SESSION.tvr is tvr-bench-make-session's recording of SHOTS_DIR/shot_NNNN.bmp
# (scripts/bench.sh makes both). Prints a Markdown table.
set -euo pipefail
build=$1
session=$2
shots=$3
frame_ms=$4
repetitions=${5:-3}
tool="$build/tools/tvrtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

frames=$(find "$shots" -name 'shot_*.bmp' | wc -l)
seconds=$(awk -v n="$frames" -v ms="$frame_ms" 'BEGIN { printf "%.1f", n * ms / 1000 }')
# The settings tvrtool export uses for .mp4 (export/MediaWriter.cpp).
x264=(-c:v libx264 -preset veryfast -tune stillimage -crf 18 -bf 0 -g 250 -pix_fmt yuv420p)

declare -A wall mem cpu
run() {  # name command...
  local name=$1
  shift
  /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    cat "$work/err" >&2
    exit 1
  }
  read -r w m u s <"$work/time"
  echo "  $name: $w s, $m KB, cpu $u + $s s" >&2
  wall[$name]+="$w "
  mem[$name]+="$m "
  cpu[$name]+="$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') "
}
# Warm the file cache for both.
cat "$shots"/shot_*.bmp "$session" >/dev/null
for ((i = 0; i < repetitions; i++)); do
  echo "round $((i + 1)) of $repetitions" >&2
  run export "$tool" export "$session" "$work/export.mp4" --no-voice -y
  run ffmpeg ffmpeg -hide_banner -nostdin -y -framerate $((1000 / frame_ms)) -i "$shots/shot_%04d.bmp" \
    "${x264[@]}" -an "$work/ffmpeg.mp4"
  run voice "$tool" export "$session" "$work/voice.mp4" -y
done
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
e=$(median <<<"${wall[export]}")
f=$(median <<<"${wall[ffmpeg]}")
ec=$(median <<<"${cpu[export]}")
fc=$(median <<<"${cpu[ffmpeg]}")
echo "| run | wall s (median of $repetitions) | x real time ($seconds s) | CPU s (user + system) | peak memory MB |"
echo "|---|---:|---:|---:|---:|"
for name in export voice ffmpeg; do
  w=$(median <<<"${wall[$name]}")
  m=$(tr ' ' '\n' <<<"${mem[$name]}" | grep -v '^$' | sort -g | tail -1)
  label=$name
  [ "$name" = export ] && label="tvrtool export, pictures only"
  [ "$name" = voice ] && label="tvrtool export, with voice (AAC)"
  [ "$name" = ffmpeg ] && label="ffmpeg, the screenshots (BMP files), same x264 settings"
  c=$(median <<<"${cpu[$name]}")
  awk -v l="$label" -v w="$w" -v s="$seconds" -v m="$m" -v c="$c" \
    'BEGIN { printf "| %s | %.2f | %.1f | %.2f | %.0f |\n", l, w, s / w, c, m / 1024 }'
done
awk -v e="$e" -v f="$f" -v ec="$ec" -v fc="$fc" \
  'BEGIN { printf "\ntvrtool export / ffmpeg: %.2f x its wall time, %.2f x its CPU time\n", e / f, ec / fc }'
echo "file sizes: export $(stat -c %s "$work/export.mp4") bytes, ffmpeg $(stat -c %s "$work/ffmpeg.mp4") bytes"
