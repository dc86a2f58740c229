#!/usr/bin/env bash
# Sets up, builds and starts the player on the given recording, or on the
# bundled demo recording when none is given. Only what playing needs is
# installed and built; scripts/test.sh turns the tests back on in the same
# tree. TVR_PLAY_DRY_RUN=1 prints the player's command instead of running it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
file="${1:-}"
if [ -n "$file" ]; then file="$(realpath -m "$file")"; fi
bash "$here/scripts/setup.sh" play
cd "$here"
# Configured once: later runs go straight to the build, which configures
# again by itself when a CMakeLists.txt changed (and keeps the tests on when
# scripts/test.sh turned them on), so a second start costs about a second.
if [ ! -f build/CMakeCache.txt ] || [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVR_TESTS=OFF >/dev/null
fi
cmake --build build --target tevrin-player tevrin-player-r3 demo player-docs
if [ -z "$file" ]; then file="$here/build/app/demo.tvr"; fi
if [ -n "${TVR_PLAY_DRY_RUN:-}" ]; then
  printf '%q ' "$here/build/app/tevrin-player" "$file"
  echo
  exit 0
fi
exec "$here/build/app/tevrin-player" "$file"
