#!/usr/bin/env bash
# Whole-process figures, as a user meets them: `tvrtool check` on a session
# against an ffmpeg process decoding the ZMBV video of the same screenshots,
# run alternately; tvrtool's start and its thumbnailer, what each of its
# programs loads, and the peak memory of `tvrtool info`, `check` and `voice`
# on a long recording. Called by scripts/bench.sh and scripts/bench-tool.sh;
# prints a markdown section.
#
#   bash scripts/bench-process.sh BUILD_DIR WORK_DIR SPEECH.raw REPETITIONS SHOT.bmp...
#
# TVR_BENCH_TOOL_BEFORE=PATH: another tvrtool (an older build) measured
# alternately with this one, for a before-and-after table.
#
# Sessions made in WORK_DIR from the screenshots (in order):
#   real: the first 150, one every 200 ms, a key frame every 60 (3 key frames), no voice;
#   keys: the first 60, every frame a key frame, no voice;
#   long: all of them cycled to 600 frames, every frame a key frame, with the voice.
set -euo pipefail
bin=$1
work=$2
speech=$3
reps=$4
shift 4
shots=("$@")
tool="$bin/tools/tvrtool"
make_session="$bin/bench/tvr-bench-make-session"
mkdir -p "$work/process"
cd "$work/process"

# Screenshots n.. as a numbered list ffmpeg reads, and the session of them.
make_pair() {
  local name=$1 count=$2 key=$3 voice=$4
  rm -rf "$name-shots"
  mkdir -p "$name-shots"
  local i
  for ((i = 0; i < count; i++)); do
    ln -s "${shots[i % ${#shots[@]}]}" "$name-shots/$(printf 'shot_%04d.bmp' "$i")"
  done
  mapfile -t list < <(find "$name-shots" -name 'shot_*.bmp' | sort)
  "$make_session" "$name.tvr" 200 "$key" "$voice" "${list[@]}"
  ffmpeg -hide_banner -loglevel error -y -framerate 5 -i "$name-shots/shot_%04d.bmp" \
    -c:v zmbv -pix_fmt bgr0 -g "$key" "$name.avi"
}

make_pair real 150 60 -
make_pair keys 60 1 -
make_pair long 600 1 "$speech"

# One run: wall seconds, CPU seconds (user + system), peak resident KB.
measure() {
  /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" >/dev/null 2>err.txt || {
    cat err.txt >&2
    return 1
  }
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' time.txt
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# What starting the process costs before any decoding: both load a long
# list of shared libraries.
: >start-tvr.txt
: >start-zmbv.txt
for ((r = 0; r < reps; r++)); do
  measure "$tool" --help >>start-tvr.txt
  measure ffmpeg -version >>start-zmbv.txt
done
# The thumbnailer as a file manager runs it, on the real session; and check
# on a session with voice (its voice check loads libavcodec).
: >thumb-tvr.txt
: >voiced-tvr.txt
thumb=(thumbnail real.tvr thumb.png --force)
"$tool" "${thumb[@]}" >/dev/null
for ((r = 0; r < reps; r++)); do
  measure "$tool" "${thumb[@]}" >>thumb-tvr.txt
  # A damaged long session exits 1; the figures are what count here.
  measure "$tool" check long.tvr >>voiced-tvr.txt || true
done

for name in real keys; do
  # Warm the file cache and the libraries first.
  "$tool" check "$name.tvr" >/dev/null
  ffmpeg -v error -i "$name.avi" -f null - >/dev/null
  : >"$name-tvr.txt"
  : >"$name-zmbv.txt"
  for ((r = 0; r < reps; r++)); do
    measure "$tool" check "$name.tvr" >>"$name-tvr.txt"
    measure ffmpeg -v error -threads 1 -i "$name.avi" -f null - >>"$name-zmbv.txt"
  done
done

row() {
  local name=$1 label=$2
  local tw tc zw zc tm zm
  tw=$(awk '{print $1}' "$name-tvr.txt" | median)
  tc=$(awk '{print $2}' "$name-tvr.txt" | median)
  tm=$(awk '{print $3}' "$name-tvr.txt" | median)
  zw=$(awk '{print $1}' "$name-zmbv.txt" | median)
  zc=$(awk '{print $2}' "$name-zmbv.txt" | median)
  zm=$(awk '{print $3}' "$name-zmbv.txt" | median)
  awk -v l="$label" -v tw="$tw" -v tc="$tc" -v tm="$tm" -v zw="$zw" -v zc="$zc" -v zm="$zm" 'BEGIN {
    printf "| %s | %.3f | %.3f | %.1f | %.3f | %.3f | %.1f | %.2f | %.2f |\n", l, tw, tc, tm / 1024, zw, zc, zm / 1024,
      tw / zw, tc / zc }'
  awk -v tc="$tc" -v zc="$zc" 'BEGIN { printf "%.3f\n", tc / zc }' >"$name.ratio"
}

echo "### Whole processes: tvrtool check against FFmpeg's ZMBV decoder"
echo
echo "\`tvrtool check S.tvr\` (decodes every frame up to the displayable picture, writes nothing) against"
echo "\`ffmpeg -threads 1 -i S.avi -f null -\` (decodes every ZMBV frame of the same screenshots, bgr0),"
echo "run alternately, $reps times each after one warm-up run; medians. Wall time shares the machine with"
echo "whatever else runs; CPU time (user + system) is the figure to go by."
echo
echo "| session | check wall s | check CPU s | check peak MB | ffmpeg wall s | ffmpeg CPU s | ffmpeg peak MB | wall ratio | CPU ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
row start "starting alone: \`tvrtool --help\` against \`ffmpeg -version\`"
row real "1920 x 1080, 150 frames, 3 key frames ($(stat -c %s real.tvr) bytes; ZMBV $(stat -c %s real.avi))"
row keys "1920 x 1080, 60 key frames ($(stat -c %s keys.tvr) bytes; ZMBV $(stat -c %s keys.avi))"
echo
echo "Goals: the real session at most 0.2 of ZMBV's time: $(cat real.ratio) ($(awk -v r="$(cat real.ratio)" 'BEGIN { print r <= 0.2 ? "met" : "missed" }'));"
echo "key frames only at most 0.67 of ZMBV's time: $(cat keys.ratio) ($(awk -v r="$(cat keys.ratio)" 'BEGIN { print r <= 0.67 ? "met" : "missed" }'))."
echo "Each process's start (first row: $(ldd "$tool" | wc -l) shared libraries for tvrtool) is part of every other row."
echo
echo "### tvrtool's start, its thumbnailer, and what its programs load"
echo
med() { awk -v c="$2" '{print $c}' "$1" | median; }
help_cpu=$(med start-tvr.txt 2)
thumb_wall=$(med thumb-tvr.txt 1)
echo "Medians of $reps runs: \`tvrtool --help\` $(awk -v v="$help_cpu" 'BEGIN { printf "%.0f", v * 1000 }') ms of CPU"
echo "(goal 10: $(awk -v v="$help_cpu" 'BEGIN { print v <= 0.010 ? "met" : "missed" }')); \`tvrtool thumbnail\` on the real"
echo "1920 x 1080 session $(awk -v v="$thumb_wall" 'BEGIN { printf "%.0f", v * 1000 }') ms wall, $(awk -v v="$(med thumb-tvr.txt 2)" 'BEGIN { printf "%.0f", v * 1000 }') ms CPU"
echo "(goal 60 ms wall: $(awk -v v="$thumb_wall" 'BEGIN { print v <= 0.060 ? "met" : "missed" }')); \`tvrtool check\` on the long session"
echo "(600 key frames, with voice: libavcodec is loaded at its first voice record) $(med voiced-tvr.txt 1) s wall, $(med voiced-tvr.txt 2) s CPU."
# /usr/bin/time counts in 10 ms steps: perf's task clock, when perf is there.
if command -v perf >/dev/null && perf stat -x, true 2>/dev/null; then
  task_ms() { perf stat -x, -e task-clock -r "$reps" "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { printf "%.1f", $1 }'; }
  echo
  echo "CPU by perf's task clock ($reps runs, mean): \`tvrtool --help\` $(task_ms "$tool" --help) ms,"
  echo "\`tvrtool thumbnail\` $(task_ms "$tool" "${thumb[@]}") ms, \`tvrtool check\` on the real session $(task_ms "$tool" check real.tvr) ms."
fi
echo
echo "| program | runs | shared libraries (ldd) |"
echo "|---|---|---:|"
for program in tvrtool tvrtool-thumbnail tvrtool-pictures tvrtool-voice tvrtool-export tvrtool-voicecheck.so; do
  [ -e "$bin/tools/$program" ] || continue
  case $program in
    tvrtool) runs="--help, --version, check" ;;
    tvrtool-thumbnail) runs="thumbnail" ;;
    tvrtool-pictures) runs="info, frames, still, sheet" ;;
    tvrtool-voice) runs="voice" ;;
    tvrtool-export) runs="export" ;;
    *) runs="check's voice records (loaded at the first)" ;;
  esac
  echo "| $program | $runs | $(ldd "$bin/tools/$program" | wc -l) |"
done
if [ -n "${TVR_BENCH_TOOL_BEFORE:-}" ]; then
  before=$TVR_BENCH_TOOL_BEFORE
  : >b-help.txt; : >a-help.txt; : >b-check.txt; : >a-check.txt; : >b-thumb.txt; : >a-thumb.txt; : >z-check.txt
  "$before" check real.tvr >/dev/null
  for ((r = 0; r < reps; r++)); do
    measure "$before" --help >>b-help.txt
    measure "$tool" --help >>a-help.txt
    measure "$before" check real.tvr >>b-check.txt
    measure "$tool" check real.tvr >>a-check.txt
    measure ffmpeg -v error -threads 1 -i real.avi -f null - >>z-check.txt
    measure "$before" "${thumb[@]}" >>b-thumb.txt
    measure "$tool" "${thumb[@]}" >>a-thumb.txt
  done
  echo
  echo "Before and after, alternated in this run ($reps each, medians; before: $(ldd "$before" | wc -l) shared libraries):"
  echo
  echo "| | before wall s | before CPU s | after wall s | after CPU s | ffmpeg ZMBV CPU s | before / ffmpeg | after / ffmpeg |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  zc=$(med z-check.txt 2)
  for pair in "help:\`tvrtool --help\`" "check:\`tvrtool check\`, real session" "thumb:\`tvrtool thumbnail\`, real session"; do
    key=${pair%%:*}
    label=${pair#*:}
    awk -v l="$label" -v bw="$(med "b-$key.txt" 1)" -v bc="$(med "b-$key.txt" 2)" -v aw="$(med "a-$key.txt" 1)" \
      -v ac="$(med "a-$key.txt" 2)" -v zc="$zc" -v k="$key" 'BEGIN {
      if (k == "check") printf "| %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f |\n", l, bw, bc, aw, ac, zc, bc / zc, ac / zc
      else printf "| %s | %.3f | %.3f | %.3f | %.3f | | | |\n", l, bw, bc, aw, ac }'
  done
fi
# The thumbnail in bounded work: a recording of tiny delta frames that are
# all blank (the picture at the third is reached through millions of them,
# then the search for content runs as far as it may).
tiny_mb=${TVR_BENCH_TINY_MB:-200}
tiny_frames=$("$bin/bench/tvr-bench-thumbnail" tiny tiny.tvr "$tiny_mb")
tiny_line=$(measure "$tool" thumbnail tiny.tvr tiny.png --force)
echo
echo "### The thumbnail of $tiny_mb MB of tiny delta frames"
echo
echo "$(stat -c %s tiny.tvr) bytes: a blank 1024 x 768 key frame and $tiny_frames delta frames of one"
echo "pixel each, all blank. One run each (wall s, CPU s, peak MB):"
echo
echo "| | wall s | CPU s | peak MB |"
echo "|---|---:|---:|---:|"
awk -v l="$tiny_line" 'BEGIN { split(l, v, " "); printf "| after: \`tvrtool thumbnail\` | %.2f | %.2f | %.1f |\n", v[1], v[2], v[3] / 1024 }'
if [ -n "${TVR_BENCH_TOOL_BEFORE:-}" ]; then
  limit=${TVR_BENCH_TINY_LIMIT:-60}
  if before_line=$(timeout "$limit" /usr/bin/time -f '%e %U %S %M' "$TVR_BENCH_TOOL_BEFORE" thumbnail tiny.tvr tiny.png --force 2>&1 >/dev/null | tail -1) &&
    [[ $before_line =~ ^[0-9.]+\ [0-9.]+\ [0-9.]+\ [0-9]+$ ]]; then
    awk -v l="$before_line" 'BEGIN { split(l, v, " "); printf "| before | %.2f | %.2f | %.1f |\n", v[1], v[2] + v[3], v[4] / 1024 }'
  else
    echo "| before | stopped after $limit s | | |"
  fi
fi
echo
echo "### The thumbnailer's parts on one screenshot, in process"
echo
"$bin/bench/tvr-bench-thumbnail" stages "${shots[0]}"
rm -f tiny.tvr

echo
echo "### Peak memory of tvrtool on a long recording"
echo
size_mb=$(awk -v b="$(stat -c %s long.tvr)" 'BEGIN { printf "%.1f", b / 1e6 }')
echo "$size_mb MB: 600 key frames at 1920 x 1080 with voice. Goal: under 160 MB each."
echo
echo "| command | wall s | peak MB | |"
echo "|---|---:|---:|---|"
for cmd in info check voice; do
  args=("$cmd" long.tvr)
  [ "$cmd" = voice ] && args+=(long.wav --force)
  line=$(measure "$tool" "${args[@]}")
  awk -v c="$cmd" -v l="$line" 'BEGIN { split(l, v, " "); mb = v[3] / 1024
    printf "| tvrtool %s | %.2f | %.1f | %s |\n", c, v[1], mb, mb < 160 ? "met" : "missed" }'
done
rm -f long.wav
