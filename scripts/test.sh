#!/usr/bin/env bash
# Sets up, builds and runs every test: formatting, the layers, the test suite
# under the test services (Xvfb, PulseAudio null sink), again under the
# sanitizers, and the fuzz targets for a bounded time.
#
# Which tests run under which build, and why:
#   release          every test: unit, window, tool, fault-table, equality,
#                    desktop (install tree, Debian package, manual pages) and
#                    the end-to-end programs, which are timed as a user hears
#                    them and so run only here, alone, in an optimised build
#   asan-ubsan       every test that runs our code in-process or runs our
#                    programs on hostile input (memory and undefined behaviour
#                    are found where the code runs, whatever the label), but
#                    not the desktop tests, which check files and packaging and
#                    run no code of ours that the others do not; the fuzz
#                    targets are built in the same tree (same sanitizers) and
#                    run for TVR_FUZZ_SECONDS each
#   tsan             the threaded tests (the hand-offs between threads)
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time, printed together at the end (also when a stage fails),
# so the whole run can be kept well inside CI's time on two cores.
stage_names=()
stage_times=()
stage_started=$SECONDS
run_started=$SECONDS
took() {
  stage_names+=("$1")
  stage_times+=($((SECONDS - stage_started)))
  stage_started=$SECONDS
}
summary() {
  local status=$?
  echo
  echo "== stage times"
  local i
  for i in "${!stage_names[@]}"; do printf '   %-34s %5d s\n' "${stage_names[$i]}" "${stage_times[$i]}"; done
  ((status == 0)) || printf '   %-34s %5d s\n' "(failed in the next stage)" $((SECONDS - stage_started))
  printf '   %-34s %5d s\n' "total" $((SECONDS - run_started))
  bash scripts/test-services.sh stop || true
  return "$status"
}
trap summary EXIT

bash scripts/setup.sh
took "setup"

echo "== formatting"
git ls-files '*.cpp' '*.h' '*.c' | xargs -r clang-format --dry-run --Werror
echo "== layers"
bash scripts/check-layers.sh
took "formatting and layers"

echo "== build"
bash scripts/build.sh
took "release build"

eval "$(bash scripts/test-services.sh start)"

# The sanitizer builds run behind the release tests and the end-to-end tests
# at the lowest priority: those mostly wait (on real time, the sound server,
# a desktop), and the builds take the cores they leave idle, as a compile on
# a user's desktop would (the players' voice must hold beside one). Only the
# programs whose tests carry the threaded label are built for ThreadSanitizer.
mapfile -t threaded < <(ctest --test-dir build -N -V -L threaded |
  sed -n 's/^.*Test command: *\([^ ]*\).*$/\1/p' | xargs -r -n1 basename | sort -u)
cmake --preset asan-ubsan >/dev/null
cmake --preset tsan >/dev/null
(
  nice -n 19 cmake --build --preset asan-ubsan
  if ((${#threaded[@]})); then nice -n 19 cmake --build --preset tsan --target "${threaded[@]}"; fi
) >build-sanitizers.log 2>&1 &
sanitizer_builds=$!

echo "== tests (the sanitizer builds behind them, at nice 19)"
tests_status=0
ctest --test-dir build --output-on-failure -j2 -LE e2e || tests_status=$?
took "release tests"
# The programs on a desktop of their own, heard on the one null sink, one
# test at a time, so what they play is timed as a user hears it.
echo "== end-to-end tests (the sanitizer builds behind them, at nice 19)"
ctest --test-dir build --output-on-failure -L e2e || tests_status=$?
took "end-to-end tests"
builds_status=0
wait "$sanitizer_builds" || builds_status=$?
if ((builds_status != 0)); then tail -n 60 build-sanitizers.log; fi
took "rest of the sanitizer builds"
((tests_status == 0 && builds_status == 0))

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ctest --preset asan-ubsan -LE 'e2e|desktop'
took "asan-ubsan tests"

echo "== fuzz smoke runs"
bash fuzz/smoke.sh build-asan "${TVR_FUZZ_SECONDS:-30}"
took "fuzz"

echo "== threaded tests under ThreadSanitizer"
# The preset runs them on Qt's offscreen platform: Qt itself is not built for
# ThreadSanitizer, and the shutdown of its X event reader thread shows as a
# race inside Qt alone. Our hand-off between threads is the same either way.
if ((${#threaded[@]})); then
  ctest --preset tsan
else
  echo "no threaded tests"
fi
took "tsan tests"
