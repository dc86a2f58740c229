#!/usr/bin/env bash
# The GStreamer demuxer's speed on the 1080p benchmark session: a
# gst-launch-1.0 process that decodes every picture (filesrc ! tvrdemux !
# fakesink) against `tvrtool check` on the same file, which makes no pictures,
# and against the core making every picture (tvr-bench-picture-walk), run
# alternately, one warm-up each, then REPETITIONS runs each; medians. CPU time
# is perf's task clock (milliseconds, not the 10 ms steps of time's user and
# system times) when perf is there (of the program and the time program
# around it, which takes a fraction of a millisecond). Prints a markdown
# section.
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
# One key frame: what the process and the plugin cost before decoding.
"$bin/bench/tvr-bench-make-session" one.tvr 200 60 - "${shots[0]}" >/dev/null

export GST_PLUGIN_PATH="$bin/gst-plugins"
export GST_REGISTRY="$work/gst/registry.bin"
tool=("$bin/tools/tvrtool" check real.tvr)
walk=("$bin/bench/tvr-bench-picture-walk" real.tvr)
demux=(gst-launch-1.0 -q filesrc location=real.tvr ! tvrdemux ! fakesink)
empty=(gst-launch-1.0 -q fakesrc num-buffers=1 ! fakesink)
one=(gst-launch-1.0 -q filesrc location=one.tvr ! tvrdemux ! fakesink)
# A sink that keeps no last picture lets the demuxer update the one it
# pushed in place; fakesink keeps one by default, as display sinks do.
nolast=(gst-launch-1.0 -q filesrc location=real.tvr ! tvrdemux ! fakesink enable-last-sample=false)

have_perf=$(perf stat -x, -e task-clock true >/dev/null 2>&1 && echo 1 || echo 0)
# Prints wall seconds, CPU seconds, peak kB.
measure() {
  if ((have_perf)); then
    perf stat -x, -o perf.txt -e task-clock -- /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" >/dev/null 2>err.txt || {
      cat err.txt >&2
      return 1
    }
    cpu=$(awk -F, '$3 == "task-clock" { printf "%.4f", $1 / 1000 }' perf.txt)
    awk -v cpu="$cpu" '{ printf "%s %s %s\n", $1, cpu, $4 }' time.txt
  else
    /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" >/dev/null 2>err.txt || {
      cat err.txt >&2
      return 1
    }
    awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' time.txt
  fi
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure "${tool[@]}" >/dev/null
measure "${walk[@]}" >/dev/null
measure "${demux[@]}" >/dev/null
: >tool.txt
: >walk.txt
: >demux.txt
: >empty.txt
: >one.txt
: >nolast.txt
for ((r = 0; r < reps; r++)); do
  measure "${tool[@]}" >>tool.txt
  measure "${walk[@]}" >>walk.txt
  measure "${demux[@]}" >>demux.txt
  measure "${empty[@]}" >>empty.txt
  measure "${one[@]}" >>one.txt
  measure "${nolast[@]}" >>nolast.txt
done

col() { awk -v c="$1" '{ print $c }' "$2" | median; }
tw=$(col 1 tool.txt) tc=$(col 2 tool.txt) tm=$(col 3 tool.txt)
ww=$(col 1 walk.txt) wc=$(col 2 walk.txt) wm=$(col 3 walk.txt)
dw=$(col 1 demux.txt) dc=$(col 2 demux.txt) dm=$(col 3 demux.txt)
ew=$(col 1 empty.txt) ec=$(col 2 empty.txt) em=$(col 3 empty.txt)
ow=$(col 1 one.txt) oc=$(col 2 one.txt) om=$(col 3 one.txt)
nw=$(col 1 nolast.txt) nc=$(col 2 nolast.txt) nm=$(col 3 nolast.txt)
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "—"), a / b }'; }
frames=$("$bin/tools/tvrtool" info real.tvr | awk '/key frames/ { k = $3 } /delta frames/ { d = $3 } END { print k + d }')

echo "| process (1920 x 1080, $frames frames, $(stat -c %s real.tvr) bytes) | wall s | CPU s | peak MB |"
echo "|---|---:|---:|---:|"
echo "| \`tvrtool check\` (no pictures) | $tw | $tc | $(mb "$tm") |"
echo "| the core making every picture: \`tvr-bench-picture-walk\` | $ww | $wc | $(mb "$wm") |"
echo "| \`gst-launch-1.0 filesrc ! tvrdemux ! fakesink\` | $dw | $dc | $(mb "$dm") |"
echo "| the same, \`fakesink enable-last-sample=false\` (pictures updated in place) | $nw | $nc | $(mb "$nm") |"
echo "| GStreamer's start alone: \`gst-launch-1.0 fakesrc num-buffers=1 ! fakesink\` | $ew | $ec | $(mb "$em") |"
echo "| the plugin loaded, one key frame: \`filesrc location=one.tvr ! tvrdemux ! fakesink\` | $ow | $oc | $(mb "$om") |"
echo
echo "Ratio demuxer / check: wall $(ratio "$dw" "$tw"), CPU $(ratio "$dc" "$tc") (goal 1.2)."
echo "Ratio demuxer / the core making every picture: wall $(ratio "$dw" "$ww"), CPU $(ratio "$dc" "$wc")."
echo "$reps runs each, alternated, medians; CPU by $( ((have_perf)) && echo "perf's task clock" || echo "time's user + system")."
