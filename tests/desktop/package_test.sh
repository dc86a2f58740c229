#!/usr/bin/env bash
# The player's Debian package made from the build tree's own programs (the
# packages of libtvr have libtvr_package_test.sh):
#   package_test.sh BUILD_DIR VERSION
# cpack with the build's configuration, into a folder of its own; then the
# package's fields and contents as dpkg-deb shows them.
set -euo pipefail
build=$1
version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" -D CPACK_COMPONENTS_ALL=player >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
debs=("$work"/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || {
  cat "$work/cpack.log"
  fail "cpack made no single .deb"
  exit 1
}
deb=${debs[0]}
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tevrin-player ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Section)" = video ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
# Worked out from the programs: Qt's libraries, libav's and PNG's, each as a package.
for wanted in 'libqt6core6' 'libqt6widgets6' 'libqt6multimedia6' 'libavcodec[0-9]+' 'libavutil[0-9]+' 'libpng16-16' 'libc6' 'qt6-qpa-plugins'; do
  grep -qE "(^|, )${wanted}( |,|$)" <<<"$depends" || fail "Depends lacks $wanted"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
helpers=(tvrtool-pictures tvrtool-thumbnail tvrtool-voice tvrtool-export tvrtool-voicecheck.so)
for file in ./usr/bin/tevrin-player ./usr/bin/tevrin-player-r3 ./usr/bin/tvrtool \
  "${helpers[@]/#/./usr/libexec/tevrin-player/}" \
  ./usr/share/applications/org.tevrin.Player.desktop ./usr/share/metainfo/org.tevrin.Player.metainfo.xml \
  ./usr/share/mime/packages/tevrin-player.xml ./usr/share/thumbnailers/tevrin-player.thumbnailer \
  ./usr/share/man/man1/tvrtool.1.gz ./usr/share/doc/tevrin-player/README.md \
  ./usr/share/doc/tevrin-player/copyright ./usr/share/doc/tevrin-player/changelog.gz; do
  grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
# Everything under /usr: a package owns nothing in /usr/local or beside it.
outside=$(grep -vE '^\./(usr(/.*)?)?$' <<<"$contents" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
# The programs are stripped: the build's debugging information stays behind.
dpkg-deb -x "$deb" "$work/root"
for program in bin/tevrin-player bin/tevrin-player-r3 bin/tvrtool "${helpers[@]/#/libexec/tevrin-player/}"; do
  if readelf -S "$work/root/usr/$program" | grep -q '\.debug_info'; then fail "usr/$program is not stripped"; fi
done

# The GStreamer plugin, when the build has it: in GStreamer's folder,
# stripped, its libraries among the dependencies, and found by GStreamer.
if [ -f "$build/gst-plugins/libgsttvr.so" ]; then
  plugin=$(cd "$work/root" && find usr/lib -name libgsttvr.so -path '*/gstreamer-1.0/*')
  if [ -z "$plugin" ]; then
    fail "the package lacks the GStreamer plugin"
  else
    if readelf -S "$work/root/$plugin" | grep -q '\.debug_info'; then fail "$plugin is not stripped"; fi
    grep -qE "(^|, )libgstreamer1\.0-0( |,|$)" <<<"$depends" || fail "Depends lacks libgstreamer1.0-0"
    inspect=$(GST_REGISTRY="$work/registry.bin" GST_PLUGIN_PATH="$(dirname "$work/root/$plugin")" \
      gst-inspect-1.0 tvr 2>&1) || true
    grep -q tvrdemux <<<"$inspect" || fail "gst-inspect-1.0 does not find the packaged plugin: $inspect"
    [ -f "$work/root/usr/libexec/tevrin-player/tvrgst-voice.so" ] || fail "the package lacks the plugin's tvrgst-voice.so"
  fi
fi

# The newest release in the changelog is the package's.
top=$(zcat "$work/root/usr/share/doc/tevrin-player/changelog.gz" | sed -n '1s/^tevrin-player (\([^)]*\)).*/\1/p')
[ "$top" = "$version" ] || fail "the changelog's newest entry is \"$top\", not $version"

# Debian's own checker: no errors and no warnings. What it only notes (I:,
# shown with --display-info) is printed for whoever reads the log.
echo "== lintian"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh)"
lintian --display-info --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -qE '^(E|W): ' "$work/lintian.txt"; then fail "lintian reports errors or warnings"; fi

if ((failed)); then exit 1; fi
echo "package: fields, dependencies and contents as they should be"
