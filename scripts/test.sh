#!/usr/bin/env bash
# Sets up, builds and runs every test: formatting, the test suite under the
# test services (Xvfb, PulseAudio null sink).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "== formatting"
git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

echo "== build"
bash scripts/build.sh

services_env=$(bash scripts/test-services.sh start)
trap 'bash scripts/test-services.sh stop' EXIT
eval "$services_env"

echo "== tests"
ctest --test-dir build --output-on-failure -j2
