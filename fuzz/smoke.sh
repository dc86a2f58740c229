#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a bounded time.
#
#   fuzz/smoke.sh BUILD_DIR SECONDS [TARGET...]
#
# Each target starts from its seed corpus and the corpus kept from earlier
# runs in BUILD_DIR/fuzz/corpus/<target>; what it finds is added there. A
# crash leaves its input in BUILD_DIR/fuzz/artifacts/<target>/; keep it in
# fuzz/reproducers/<target>/ once fixed, so the replay tests run it forever.
#
# Memory: one allocation above 320 MB is a fault (the largest the player makes
# on purpose is a frame of at most 256 MiB), and so is a resident size above
# 2 GB. A single input that runs longer than 10 s is a hang.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build directory}
seconds=${2:?seconds per target}
shift 2
bin="$build/fuzz"
targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(find "$bin" -maxdepth 1 -type f -executable -name 'fuzz_*' ! -name '*_replay' -printf '%f\n' | sort)
fi
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets in $bin" >&2
  exit 1
fi

# One target's run; prints one line, or the failure's log.
run_one() {
  local t=$1 corpus="$bin/corpus/$1" artifacts="$bin/artifacts/$1" log="$bin/$1.log" dict=() rc runs cov
  mkdir -p "$corpus" "$artifacts"
  [ -f "fuzz/dict/$t.dict" ] && dict=("-dict=fuzz/dict/$t.dict")
  "$bin/$t" "$corpus" "$bin/seeds/$t" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=320 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')
  if ((rc != 0)); then
    echo "FAIL $t (exit $rc), log $log:"
    grep -E -A30 'ERROR|==[0-9]+==|SUMMARY|Test unit written' "$log" | head -60
    return 1
  fi
  echo "ok   $t: ${runs:-?} runs in ${seconds}s, ${cov:-cov ?}"
}

# As many targets at once as there are cores: each is one process on one
# core, and their times add up otherwise.
at_once=${TVR_FUZZ_JOBS:-$(nproc)}
failed=0
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= at_once)); do wait -n || failed=1; done
  run_one "$t" &
done
while (($(jobs -rp | wc -l) > 0)); do wait -n || failed=1; done
exit $failed
