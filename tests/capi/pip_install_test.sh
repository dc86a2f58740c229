#!/usr/bin/env bash
# The tevrin module installs with pip from the source tree, offline, with the
# build backend Debian packages (python3-mesonpy), as the README says; then
# imports and reads a recording through the built libtvr.
#   pip_install_test.sh PYTHON SOURCE_DIR LIBTVR RECORDING
set -euo pipefail
python=$1
source=$2
libtvr=$3
recording=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy: the build backend leaves a file of its own in the folder it builds.
cp -r "$source/python" "$work/src"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-build-isolation --no-index --no-deps --quiet "$work/src"
cd "$work"  # not beside the source: the installed module is the one imported
where=$("$work/venv/bin/python" -c "import tevrin; print(tevrin.__file__)")
case $where in
  "$work/venv/"*) ;;
  *)
    echo "FAIL: tevrin imported from $where, not the venv"
    exit 1
    ;;
esac
TEVRIN_LIBTVR=$libtvr "$work/venv/bin/python" -c "import sys, tevrin; assert tevrin.open(sys.argv[1]).duration == 0.5" "$recording"
echo "pip install: tevrin installed into a venv and reads a recording"
