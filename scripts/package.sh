#!/usr/bin/env bash
# Builds the Debian package: a release build in build-package/ (or
# $BUILD_DIR) without the tests, which the package does not hold, then
# cpack. Prints the path of the .deb it made.
#   bash scripts/package.sh
#   sudo dpkg -i build-package/tevrin-player_*.deb   # or: sudo apt install ./build-package/...
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package
BUILD_DIR=${BUILD_DIR:-build-package}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVR_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR"
rm -f "$BUILD_DIR"/tevrin-player_*.deb "$BUILD_DIR"/libtvr1_*.deb "$BUILD_DIR"/libtvr-dev_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
ls "$(pwd)/$BUILD_DIR"/tevrin-player_*.deb "$(pwd)/$BUILD_DIR"/libtvr1_*.deb "$(pwd)/$BUILD_DIR"/libtvr-dev_*.deb
