#!/usr/bin/env bash
# The GStreamer demuxer's speed on the 1080p benchmark session: a
# gst-launch-1.0 process that decodes every picture (filesrc ! tvrdemux !
# fakesink) against `tvrtool check` on the same file, run alternately, one
# warm-up each, then REPETITIONS runs each; medians. Prints a markdown section.
#
#   bash scripts/bench-gst.sh BUILD_DIR WORK_DIR REPETITIONS SHOT.bmp...
#
# The session is bench-process.sh's "real" one: the first 150 screenshots,
# one every 200 ms, a key frame every 60, no voice.
set -euo pipefail
bin=$1
work=$2
reps=$3
shift 3
shots=("$@")
mkdir -p "$work/gst"
cd "$work/gst"

"$bin/bench/tvr-bench-make-session" real.tvr 200 60 - "${shots[@]:0:150}" >/dev/null

export GST_PLUGIN_PATH="$bin/gst-plugins"
export GST_REGISTRY="$work/gst/registry.bin"
tool=("$bin/tools/tvrtool" check real.tvr)
demux=(gst-launch-1.0 -q filesrc location=real.tvr ! tvrdemux ! fakesink)

measure() {
  /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" >/dev/null 2>err.txt || {
    cat err.txt >&2
    return 1
  }
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' time.txt
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure "${tool[@]}" >/dev/null
measure "${demux[@]}" >/dev/null
: >tool.txt
: >demux.txt
for ((r = 0; r < reps; r++)); do
  measure "${tool[@]}" >>tool.txt
  measure "${demux[@]}" >>demux.txt
done

col() { awk -v c="$1" '{ print $c }' "$2" | median; }
tw=$(col 1 tool.txt) tc=$(col 2 tool.txt) tm=$(col 3 tool.txt)
dw=$(col 1 demux.txt) dc=$(col 2 demux.txt) dm=$(col 3 demux.txt)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "—"), a / b }'; }
frames=$("$bin/tools/tvrtool" info real.tvr | awk '/key frames/ { k = $3 } /delta frames/ { d = $3 } END { print k + d }')

echo "| process (1920 x 1080, $frames frames, $(stat -c %s real.tvr) bytes) | wall s | CPU s | peak MB |"
echo "|---|---:|---:|---:|"
printf '| `tvrtool check` | %s | %s | %.1f |\n' "$tw" "$tc" "$(awk -v k="$tm" 'BEGIN { print k / 1024 }')"
printf '| `gst-launch-1.0 filesrc ! tvrdemux ! fakesink` | %s | %s | %.1f |\n' "$dw" "$dc" "$(awk -v k="$dm" 'BEGIN { print k / 1024 }')"
echo
echo "Ratio demuxer / check: wall $(ratio "$dw" "$tw"), CPU $(ratio "$dc" "$tc") (goal 1.2); $reps runs each, alternated, medians."
