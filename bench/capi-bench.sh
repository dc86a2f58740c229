#!/usr/bin/env bash
# Frames through libtvr's C API and the tevrin Python module against the C++
# core on a 1080p session, and the cost of a call from Python through cffi and
# pybind11. Debian's python3 (with its NumPy, cffi and pybind11), not whatever
# python3 comes first on the PATH.
#   bash bench/capi-bench.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
frames=${2:-6000}
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target tvr-bench-capi tvr >/dev/null

echo "| way | frames | CPU s | frames/s | of the core's rate | of the core's with pixels |"
echo "|---|---:|---:|---:|---:|---:|"
"$build/bench/tvr-bench-capi" "$work/session.tvr" --make "$frames"
PYTHONPATH="$here/python" TEVRIN_LIBTVR="$build/capi/libtvr.so.1" "$py" "$here/bench/capi_frames.py" "$work/session.tvr" "$build/bench/tvr-bench-capi"

echo
echo "| call from Python | cffi (ns) | pybind11 (ns) |"
echo "|---|---:|---:|"
PYTHONPATH="$here/python" "$py" "$here/bench/python_call_overhead.py" "$build/capi" "$here/capi" "$work/session.tvr"
