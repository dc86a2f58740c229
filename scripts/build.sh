#!/usr/bin/env bash
# Configures and builds the release tree in build/ (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# Tests on explicitly: play.sh configures the same tree with them off, and the
# cache would keep that.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVR_TESTS=ON "$@" >/dev/null
cmake --build "$BUILD_DIR"
