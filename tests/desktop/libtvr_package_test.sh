#!/usr/bin/env bash
# libtvr's Debian packages, libtvr1 and libtvr-dev, made from the build tree:
#   libtvr_package_test.sh BUILD_DIR VERSION CAPI_TEST_SOURCE RECORDING_MAKER README
# their fields and contents as dpkg-deb shows them and Debian's checker; then,
# both unpacked under a root as dpkg would install them, pkg-config --cflags
# --libs libtvr there builds the C API's test program (C99, warnings as
# errors), which passes on its recording against the packaged library, and
# the README's C example, which runs as it says.
set -euo pipefail
build=$1
version=$2
test_source=$3
make_recording=$4
readme=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" -D "CPACK_COMPONENTS_ALL=libtvr;libtvr_dev" \
  >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
lib=$(ls "$work"/libtvr1_*.deb)
dev=$(ls "$work"/libtvr-dev_*.deb)
echo "packages: $(basename "$lib") $(basename "$dev")"

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$lib" Version)" = "$version" ] || fail "libtvr1's Version: $(field "$lib" Version)"
[ "$(field "$lib" Section)" = libs ] || fail "libtvr1's Section: $(field "$lib" Section)"
[ "$(field "$dev" Section)" = libdevel ] || fail "libtvr-dev's Section: $(field "$dev" Section)"
[ "$(field "$dev" Depends)" = "libtvr1 (= $version)" ] || fail "libtvr-dev's Depends: $(field "$dev" Depends)"
grep -qE '(^|, )libavcodec[0-9]+' <<<"$(field "$lib" Depends)" || fail "libtvr1's Depends lack libavcodec"
dpkg-deb -e "$lib" "$work/control"
grep -qx "libtvr 1 libtvr1 (>= $version)" "$work/control/shlibs" || fail "libtvr1's shlibs: $(cat "$work/control/shlibs")"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
root=$work/root
dpkg-deb -x "$lib" "$root"
dpkg-deb -x "$dev" "$root"
libdir=$root/usr/lib/$multiarch
for file in "$libdir/libtvr.so.1" "$libdir/libtvr.so" "$libdir/pkgconfig/libtvr.pc" "$root/usr/include/tvr.h"; do
  [ -e "$file" ] || fail "the packages lack ${file#"$root"}"
done
# (Read whole before grep: grep -q would end the pipe early, which pipefail counts.)
dynamic=$(objdump -p "$libdir/libtvr.so.1")
grep -qE 'SONAME +libtvr\.so\.1$' <<<"$dynamic" || fail "libtvr.so.1 lacks its SONAME"
# Only the C API is exported, each function at the version node LIBTVR_1 or
# LIBTVR_1.1 (the text index's, added in 1.1).
exported=$(nm -D --defined-only "$libdir/libtvr.so.1" | awk '$2 == "T" {print $3}')
others=$(grep -vE '^tvr_[a-z_]*@@LIBTVR_1(\.1)?$' <<<"$exported" || true)
[ -z "$others" ] || fail "exported beyond the C API: $others"
grep -qx 'tvr_open@@LIBTVR_1' <<<"$exported" || fail "tvr_open is not exported at LIBTVR_1"
grep -qx 'tvr_search@@LIBTVR_1.1' <<<"$exported" || fail "tvr_search is not exported at LIBTVR_1.1"

echo "== pkg-config --cflags --libs libtvr"
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs libtvr) || fail "pkg-config cannot find libtvr"
echo "$flags"
# shellcheck disable=SC2086 # the flags are words
cc -std=c99 -Wall -Wextra -Werror -pedantic -D_POSIX_C_SOURCE=200809L "$test_source" $flags -o "$work/capi_test" ||
  fail "the C API's test does not build against the packages"
"$make_recording" "$work/capi.tvr"
LD_LIBRARY_PATH=$libdir "$work/capi_test" "$work/capi.tvr" || fail "the C API's test fails against the packaged library"
loaded=$(LD_LIBRARY_PATH=$libdir ldd "$work/capi_test")
grep -qF "$libdir/libtvr.so.1" <<<"$loaded" || fail "the test did not load the packaged library"

# The README's example, built as it says.
sed -n '/^```c$/,/^```$/p' "$readme" | sed '1d;$d' >"$work/still.c"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Werror "$work/still.c" $flags -o "$work/still" || fail "the README's C example does not build"
said=$(LD_LIBRARY_PATH=$libdir "$work/still" "$work/capi.tvr") || fail "the README's C example fails"
[ "$said" = "frame 3, 8 x 4" ] || fail "the README's C example says \"$said\""

echo "== lintian"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh)"
lintian --display-info --tag-display-limit 0 "$lib" "$dev" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -qE '^(E|W): ' "$work/lintian.txt"; then fail "lintian reports errors or warnings"; fi

if ((failed)); then exit 1; fi
echo "libtvr's packages: fields, contents, pkg-config and the C API's test as they should be"
