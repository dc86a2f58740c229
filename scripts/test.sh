#!/usr/bin/env bash
# Sets up, builds and runs every test: formatting, the test suite under the
# test services (Xvfb, PulseAudio null sink).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage says how long it took: the whole run has to stay well inside
# CI's time on two cores.
stage_started=$SECONDS
took() { echo "   ($1: $((SECONDS - stage_started)) s)"; stage_started=$SECONDS; }

bash scripts/setup.sh
took "setup"

echo "== formatting"
git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

echo "== layers"
bash scripts/check-layers.sh

echo "== build"
bash scripts/build.sh

services_env=$(bash scripts/test-services.sh start)
trap 'bash scripts/test-services.sh stop' EXIT
eval "$services_env"

echo "== tests"
ctest --test-dir build --output-on-failure -j2 -LE e2e
# The programs on a desktop of their own, heard on the one null sink: alone,
# so what they play is timed as a user hears it, not against other tests.
echo "== end-to-end tests"
ctest --test-dir build --output-on-failure -L e2e

# ---- Sanitizers and fuzzing ------------------------------------------------
# After the release run, so that its summary comes first.
took "release build and tests"

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan
ctest --preset asan-ubsan -LE e2e
ctest --preset asan-ubsan -L e2e -j1
took "asan-ubsan"

echo "== threaded tests under ThreadSanitizer"
# The preset runs them on Qt's offscreen platform: Qt itself is not built for
# ThreadSanitizer, and the shutdown of its X event reader thread shows as a
# race inside Qt alone. Our hand-off between threads is the same either way.
# Only the programs whose tests carry the threaded label are built.
mapfile -t threaded < <(ctest --test-dir build -N -V -L threaded |
  sed -n 's/^.*Test command: *\([^ ]*\).*$/\1/p' | xargs -r -n1 basename | sort -u)
cmake --preset tsan >/dev/null
if ((${#threaded[@]})); then
  cmake --build --preset tsan --target "${threaded[@]}"
  ctest --preset tsan
else
  echo "no threaded tests"
fi
took "tsan"

echo "== fuzz smoke runs"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bash fuzz/smoke.sh build-fuzz "${TVR_FUZZ_SECONDS:-30}"
took "fuzz"
